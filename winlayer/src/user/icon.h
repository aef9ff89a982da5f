// Icons and cursors: the objects behind HICON and HCURSOR. LoadIconA gives the program's icon
// resources (through the resource tables) and the system's icons, LoadCursorA the system's
// cursors; whoever draws an icon (the static control, a window's frame) looks it up here.
#ifndef WINLAYER_USER_ICON_H
#define WINLAYER_USER_ICON_H

#include <windows.h>
#include <winlayer/resources.h>

namespace winlayer {

struct Icon {
    enum class Kind { SystemIcon, SystemCursor, Resource };
    Kind kind = Kind::SystemIcon;
    int systemId = 0;  // IDI_* or IDC_* number of a system icon or cursor, else 0
    const res::IconTemplate* resource = nullptr;  // the program's icon resource, else null
    int width = 32;
    int height = 32;
    // Loaded icons are shared and live as long as the process; copies are the caller's, to
    // be destroyed with DestroyIcon.
    bool shared = true;
};

// The icon behind a handle; null for a handle that is no live icon or cursor.
const Icon* IconFromHandle(HICON icon);

}  // namespace winlayer

#endif  // WINLAYER_USER_ICON_H
