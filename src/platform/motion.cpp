#include "platform/motion.h"

#include <atomic>

namespace zevo {
namespace {
std::atomic<bool> g_reduce_motion{false};
}

bool reduce_motion_enabled() { return g_reduce_motion.load(); }
void set_reduce_motion(bool on) { g_reduce_motion.store(on); }

}  // namespace zevo
