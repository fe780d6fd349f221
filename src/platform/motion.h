// The desktop's reduced-motion preference. The shell keeps it current from
// the toolkit's animation setting; without a shell it reads as false.
#pragma once

namespace zevo {

bool reduce_motion_enabled();
void set_reduce_motion(bool on);

}  // namespace zevo
