// What each platform does when the 3-D look of the process's dialogs is switched: the one
// difference between the Linux and the Windows build of the 3-D control library.
#ifndef CTL3D_PLATFORM_H
#define CTL3D_PLATFORM_H

namespace ctl3d {

// Called with true when the first module asks for automatic subclassing, and with false when
// the last such module has unregistered. ctl3d_winlayer.cpp or ctl3d_win32.cpp.
void SetDialogLook3D(bool on);

}  // namespace ctl3d

#endif  // CTL3D_PLATFORM_H
