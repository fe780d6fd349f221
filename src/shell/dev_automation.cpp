#include "shell/dev_automation.h"

#include <gdk/gdkx.h>
#undef Status  // Xlib's macro; the app has its own Status type
#include <sys/stat.h>

#include <array>
#include <chrono>
#include <map>
#include <thread>

#include "app/dev_folder.h"
#include "core/file_read.h"
#include "core/text.h"
#include "shell/dev_requests.h"
#include "shell/main_thread.h"
#include "shell/views.h"

namespace zevo {
namespace {

using Clock = std::chrono::steady_clock;

// Reads a request file and removes it; none when there is no request.
std::optional<std::string> take_request(const fs::path& path) {
  auto text = read_file_or_none(path);
  if (!text) return std::nullopt;
  std::error_code ec;
  fs::remove(path, ec);
  return text;
}

// An image of one of our own windows, written 0600. Main thread only.
bool capture_window_image(std::uint32_t xid, const fs::path& file, const char* type) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display) || xid == 0) return false;
  GdkWindow* window = gdk_x11_window_lookup_for_display(GDK_X11_DISPLAY(display), xid);
  if (!window || !gdk_window_is_viewable(window)) return false;
  GdkPixbuf* image = gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window), gdk_window_get_height(window));
  if (!image) return false;
  gchar* bytes = nullptr;
  gsize size = 0;
  bool ok = gdk_pixbuf_save_to_buffer(image, &bytes, &size, type, nullptr, nullptr);
  g_object_unref(image);
  if (ok) ok = write_private_file(file, std::string_view(bytes, size)).has_value();
  g_free(bytes);
  return ok;
}

bool capture_on_main(std::uint32_t xid, const fs::path& file, const char* type) {
  return call_on_main<bool>([=] { return capture_window_image(xid, file, type); });
}

void record_frames(fs::path folder, fs::path done_file, std::string name, double seconds, std::uint32_t xid) {
  std::error_code ec;
  fs::remove_all(folder, ec);
  fs::create_directories(folder, ec);
  for (fs::path p = folder; !p.empty() && p != folder.parent_path().parent_path(); p = p.parent_path())
    ::chmod(p.c_str(), 0700);
  std::string list;
  int frame = 0;
  const auto start = Clock::now();
  for (int n = 1;; ++n) {
    double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    if (elapsed >= seconds) break;
    frame = n;
    std::string file = fmt::format("{:05}.jpg", n);
    if (capture_on_main(xid, folder / file, "jpeg")) list += fmt::format("{:.4f} {}\n", elapsed, file);
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
  }
  (void)write_private_file(folder / "frames.txt", list);
  (void)write_private_file(done_file, fmt::format("{} {}", name, frame));
}

// Clicks at (x, y) of the main window's content, y from the top, and says
// what was hit. Main thread.
void synthetic_click(double x, double y, const fs::path& hit_file) {
  auto& views = shell_views();
  if (!views.main_window) return;
  GtkWidget* top = GTK_WIDGET(views.main_window);
  GtkWidget* target = nullptr;
  int tx = 0, ty = 0;
  for (WebKitWebView* view : {views.site, views.main}) {
    if (!view || !gtk_widget_is_drawable(GTK_WIDGET(view))) continue;
    int vx = 0, vy = 0;
    if (!gtk_widget_translate_coordinates(top, GTK_WIDGET(view), static_cast<int>(x), static_cast<int>(y), &vx, &vy))
      continue;
    if (vx >= 0 && vy >= 0 && vx < gtk_widget_get_allocated_width(GTK_WIDGET(view)) &&
        vy < gtk_widget_get_allocated_height(GTK_WIDGET(view))) {
      target = GTK_WIDGET(view);
      tx = vx;
      ty = vy;
      break;
    }
  }
  if (!target) {
    (void)write_private_file(hit_file, "谁也没点到");
    return;
  }
  GdkWindow* window = gtk_widget_get_window(target);
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(target));
  int rx = 0, ry = 0;
  gdk_window_get_origin(window, &rx, &ry);
  for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->button.window = GDK_WINDOW(g_object_ref(window));
    event->button.send_event = TRUE;
    event->button.time = GDK_CURRENT_TIME;
    event->button.x = tx;
    event->button.y = ty;
    event->button.x_root = rx + tx;
    event->button.y_root = ry + ty;
    event->button.button = 1;
    if (seat) gdk_event_set_device(event, gdk_seat_get_pointer(seat));
    gtk_widget_event(target, event);
    gdk_event_free(event);
  }
  int ox = 0, oy = 0;
  gtk_widget_translate_coordinates(target, top, 0, 0, &ox, &oy);
  (void)write_private_file(hit_file, fmt::format("{} 位置({},{}) 大小{}x{} 隐藏={}", G_OBJECT_TYPE_NAME(target), ox, oy,
                                                  gtk_widget_get_allocated_width(target),
                                                  gtk_widget_get_allocated_height(target),
                                                  gtk_widget_get_visible(target) ? "false" : "true"));
}

// Types text into the site view as key presses and releases from the
// keyboard, as a user typing into the focused field would. Main thread.
void synthetic_keys(const std::string& text) {
  WebKitWebView* site = shell_views().site;
  if (!site || !gtk_widget_get_realized(GTK_WIDGET(site)) || !g_utf8_validate(text.c_str(), -1, nullptr)) return;
  GtkWidget* target = GTK_WIDGET(site);
  gtk_widget_grab_focus(target);
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(target));
  GdkKeymap* keymap = gdk_keymap_get_for_display(gtk_widget_get_display(target));
  for (const char* c = text.c_str(); *c; c = g_utf8_next_char(c)) {
    guint keyval = gdk_unicode_to_keyval(g_utf8_get_char(c));
    GdkKeymapKey* keys = nullptr;
    gint n = 0;
    guint16 code = gdk_keymap_get_entries_for_keyval(keymap, keyval, &keys, &n) && n > 0 ? keys[0].keycode : 0;
    g_free(keys);
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
      GdkEvent* event = gdk_event_new(type);
      event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(target)));
      event->key.send_event = TRUE;
      event->key.time = GDK_CURRENT_TIME;
      event->key.keyval = keyval;
      event->key.hardware_keycode = code;
      if (seat) gdk_event_set_device(event, gdk_seat_get_keyboard(seat));
      gtk_widget_event(target, event);
      gdk_event_free(event);
    }
  }
}

class Watcher {
 public:
  explicit Watcher(fs::path dir) : dir_(std::move(dir)), shots_(dir_.parent_path() / "shots") {}

  [[noreturn]] void run() {
    for (;;) {
      run_scripts();
      snap();
      record();
      click();
      keys();
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
  }

 private:
  void run_scripts() {
    for (const char* label : {"main", "site", "bridge"}) {
      fs::path file = dir_ / fmt::format("eval-{}.js", label);
      struct stat st {};
      if (::stat(file.c_str(), &st) != 0) continue;
      std::pair<long, long> mtime{st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
      auto seen = seen_.find(label);
      if (seen != seen_.end() && seen->second == mtime) continue;
      seen_[label] = mtime;
      auto script = read_file_or_none(file);
      if (!script) continue;
      post_to_main([label = std::string(label), script = std::move(*script)] { run_in_view(label, script); });
    }
  }

  std::optional<std::uint32_t> window_number() {
    auto text = read_file_or_none(dir_ / "window-id.txt");
    if (!text) return std::nullopt;
    return parse_window_number(*text);
  }

  void snap() {
    auto request = take_request(dir_ / "snap.txt");
    if (!request) return;
    std::string name = clean_request_name(*request);
    auto xid = window_number();
    if (name.empty() || !xid) return;
    bool ok = capture_on_main(*xid, shots_ / (name + ".png"), "png");
    (void)write_private_file(dir_ / "snap-done.txt", fmt::format("{} {}", name, ok ? "true" : "false"));
  }

  void record() {
    auto request = take_request(dir_ / "rec.txt");
    if (!request) return;
    RecRequest rec = parse_rec_request(*request);
    auto xid = window_number();
    if (rec.name.empty() || !xid) return;
    std::error_code ec;
    fs::remove(dir_ / "rec-done.txt", ec);
    std::thread(record_frames, shots_ / rec.name, dir_ / "rec-done.txt", rec.name, rec.seconds, *xid).detach();
  }

  void click() {
    auto request = take_request(dir_ / "click.txt");
    if (!request) return;
    auto point = parse_click_request(*request);
    if (!point) return;
    fs::path hit = dir_ / "hit.txt";
    post_to_main([point = *point, hit] { synthetic_click(point.first, point.second, hit); });
  }

  void keys() {
    auto request = take_request(dir_ / "keys.txt");
    if (!request) return;
    post_to_main([text = std::string(trim(*request))] { synthetic_keys(text); });
  }

  fs::path dir_;
  fs::path shots_;
  std::map<std::string, std::pair<long, long>> seen_;
};

}  // namespace

void start_dev_automation(const fs::path& dev_dir) {
  std::thread([dir = dev_dir] { Watcher(dir).run(); }).detach();
}

}  // namespace zevo
