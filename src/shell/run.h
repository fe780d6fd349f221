// run: builds the application and enters the GTK main loop; ends the process.
#pragma once

namespace zevo {
[[noreturn]] void run(int argc, char** argv);
}  // namespace zevo
