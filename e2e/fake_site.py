"""A tiny stand-in for the service web site on 127.0.0.1: fixed pages, and a
record of every request so tests can see what the views asked for."""
import http.server
import threading
import urllib.parse


class FakeSite:
    def __init__(self, pages):
        self.pages = pages  # path -> (content type, body text[, {header: value}])
        self.requests = []
        site = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                path = urllib.parse.urlsplit(self.path).path
                site.requests.append(urllib.parse.unquote(self.path))
                page = site.pages.get(path)
                if page is None:
                    self.send_response(404)
                    self.end_headers()
                    return
                body = page[1].encode()
                self.send_response(200)
                self.send_header("Content-Type", page[0])
                self.send_header("Content-Length", str(len(body)))
                for name, value in (page[2] if len(page) > 2 else {}).items():
                    self.send_header(name, value)
                self.end_headers()
                try:
                    self.wfile.write(body)
                except (BrokenPipeError, ConnectionResetError):
                    pass  # a view that stopped reading, such as a refused download

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.origin = f"http://127.0.0.1:{self.server.server_address[1]}"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def reports(self):
        return [r.split("?", 1)[1] for r in list(self.requests) if r.startswith("/report?")]

    def close(self):
        self.server.shutdown()
        self.server.server_close()
