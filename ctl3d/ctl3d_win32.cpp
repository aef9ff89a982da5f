// The 3-D control library on Windows: the system's dialogs and controls are drawn in 3-D
// already, so automatic subclassing keeps the system's look and changes nothing.
#include "ctl3d_platform.h"

namespace ctl3d {

void SetDialogLook3D(bool) {}

}  // namespace ctl3d
