// The 3-D control library's bookkeeping and control colours, the same on both platforms: who
// registered and how often, who asked for automatic subclassing, and the colours that
// Ctl3dCtlColorEx gives each kind of control. Only the switch of the look itself differs per
// platform (ctl3d_platform.h).
//
// Like the library it stands in for, it expects its calls from the program's main thread: the
// table has no lock.
#include "ctl3d.h"

#include "ctl3d_platform.h"

namespace ctl3d {
namespace {

struct Registration {
    HANDLE module;
    int count;  // Ctl3dRegister calls not yet undone; 0 marks a free slot
    bool autoSubclass;
};

// A process registers itself once; a few slots leave room for a module or two besides.
constexpr int kMaxModules = 8;
Registration registrations[kMaxModules];

Registration* FindRegistration(HANDLE module) {
    for (Registration& entry : registrations) {
        if (entry.count > 0 && entry.module == module) {
            return &entry;
        }
    }
    return nullptr;
}

Registration* FreeSlot() {
    for (Registration& entry : registrations) {
        if (entry.count == 0) {
            return &entry;
        }
    }
    return nullptr;
}

bool AnyAutoSubclass() {
    for (const Registration& entry : registrations) {
        if (entry.count > 0 && entry.autoSubclass) {
            return true;
        }
    }
    return false;
}

// Edit fields and lists show their text on the window colour; everything else in a dialog
// (the dialog itself, static text, buttons, group boxes, scroll bars, message boxes) sits on
// the button face, which is what gives the dialog its 3-D look.
bool PaintsOnWindowColor(UINT message) {
    return message == WM_CTLCOLOREDIT || message == WM_CTLCOLORLISTBOX;
}

}  // namespace
}  // namespace ctl3d

extern "C" BOOL WINAPI Ctl3dRegister(HANDLE module) {
    using namespace ctl3d;
    Registration* entry = FindRegistration(module);
    if (entry == nullptr) {
        entry = FreeSlot();
        if (entry == nullptr) {
            return FALSE;
        }
        *entry = Registration{module, 0, false};
    }
    ++entry->count;
    return TRUE;
}

extern "C" BOOL WINAPI Ctl3dAutoSubclass(HANDLE module) {
    using namespace ctl3d;
    Registration* entry = FindRegistration(module);
    if (entry == nullptr) {
        return FALSE;
    }
    if (!entry->autoSubclass) {
        bool wasOn = AnyAutoSubclass();
        entry->autoSubclass = true;
        if (!wasOn) {
            SetDialogLook3D(true);
        }
    }
    return TRUE;
}

extern "C" BOOL WINAPI Ctl3dUnregister(HANDLE module) {
    using namespace ctl3d;
    Registration* entry = FindRegistration(module);
    if (entry == nullptr) {
        return FALSE;
    }
    // At zero the slot is free, and its module no longer counts as auto-subclassing.
    if (--entry->count == 0 && entry->autoSubclass && !AnyAutoSubclass()) {
        SetDialogLook3D(false);
    }
    return TRUE;
}

extern "C" HBRUSH WINAPI Ctl3dCtlColorEx(UINT message, WPARAM wParam, LPARAM) {
    if (message < WM_CTLCOLORMSGBOX || message > WM_CTLCOLORSTATIC) {
        return NULL;
    }
    bool onWindowColor = ctl3d::PaintsOnWindowColor(message);
    int textColor = onWindowColor ? COLOR_WINDOWTEXT : COLOR_BTNTEXT;
    int backColor = onWindowColor ? COLOR_WINDOW : COLOR_BTNFACE;

    HDC dc = (HDC)wParam;
    if (dc != NULL) {
        SetTextColor(dc, GetSysColor(textColor));
        SetBkColor(dc, GetSysColor(backColor));
    }
    return GetSysColorBrush(backColor);
}
