#include "net/qr_svg.h"

#include <qrencode.h>

#include <memory>

#include <fmt/format.h>

namespace zevo {

Result<std::string> render_qr_svg(std::string_view text) {
  if (text.empty() || text.size() > 1000) return fail("length");
  // The string form picks the most compact modes (and so the smallest
  // version); a text with a NUL byte has to go in as raw bytes.
  QRcode* raw = text.find('\0') == std::string_view::npos
                    ? QRcode_encodeString(std::string(text).c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1)
                    : QRcode_encodeData(static_cast<int>(text.size()),
                                        reinterpret_cast<const unsigned char*>(text.data()), 0, QR_ECLEVEL_M);
  if (!raw) return fail("encode");
  std::unique_ptr<QRcode, decltype(&QRcode_free)> code(raw, &QRcode_free);
  const int n = code->width;
  const int module = (200 + n + 8 - 1) / (n + 8);
  const int size = (n + 8) * module;
  std::string path;
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n;) {
      if (!(code->data[y * n + x] & 1)) {
        ++x;
        continue;
      }
      int run = 1;
      while (x + run < n && (code->data[y * n + x + run] & 1)) ++run;
      path += fmt::format("M{} {}h{}v{}h-{}z", (x + 4) * module, (y + 4) * module, run * module, module, run * module);
      x += run;
    }
  }
  return fmt::format(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"{0}\" height=\"{0}\" viewBox=\"0 0 {0} {0}\">"
      "<rect width=\"{0}\" height=\"{0}\" fill=\"#fff\"/>"
      "<path fill=\"#000\" shape-rendering=\"crispEdges\" d=\"{1}\"/></svg>",
      size, path);
}

}  // namespace zevo
