// The 3-D control library as a program calls it: registration at start-up, automatic
// subclassing of a program's dialogs and controls, the colours of controls, and
// unregistration at shutdown. The same four calls on Linux and on Windows.
#ifndef CTL3D_H
#define CTL3D_H

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

// Registers a module (the program passes GetCurrentProcess()). A module may register more
// than once; each registration needs its own Ctl3dUnregister. FALSE when no more modules fit.
BOOL WINAPI Ctl3dRegister(HANDLE module);
// From now on every dialog of the process and its controls take the 3-D look without further
// calls. FALSE when `module` is not registered.
BOOL WINAPI Ctl3dAutoSubclass(HANDLE module);
// Undoes one Ctl3dRegister. When the last registration of the last auto-subclassing module
// goes, dialogs return to the plain look. FALSE when `module` is not registered.
BOOL WINAPI Ctl3dUnregister(HANDLE module);
// For the colour messages WM_CTLCOLORMSGBOX to WM_CTLCOLORSTATIC (wParam the control's
// device context): sets the context's text and background colours and returns the brush the
// control is painted with. NULL for any other message. A dialog procedure returns the result
// as it is.
HBRUSH WINAPI Ctl3dCtlColorEx(UINT message, WPARAM wParam, LPARAM lParam);

#ifdef __cplusplus
}
#endif

#endif  // CTL3D_H
