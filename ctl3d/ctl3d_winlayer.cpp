// The 3-D control library on Linux: automatic subclassing switches the layer's dialogs to their
// 3-D look (raised buttons, sunken fields, shadows).
#include <winlayer/paint.h>

#include "ctl3d_platform.h"

namespace ctl3d {

void SetDialogLook3D(bool on) {
    winlayer::SetThreeDLook(on);
}

}  // namespace ctl3d
