// A QR code (error correction M, smallest version) drawn as a standalone SVG.
#pragma once

#include <string>
#include <string_view>

#include "core/result.h"

namespace zevo {

// text must be 1 to 1000 bytes. The image has a quiet zone of 4 modules and
// square modules of ceil(200 / (n + 8)) pixels, n modules per side, so it is
// at least 200 pixels wide. The error is a short reason (tests only).
Result<std::string> render_qr_svg(std::string_view text);

}  // namespace zevo
