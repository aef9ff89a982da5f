// The layer's standard window classes, registered once before the program registers its first
// class or creates its first window.
#include "user/controls.h"

#include "user/input.h"

namespace winlayer {

void RegisterSystemClasses() {
    // The screen's size comes from the driver, so it is in place before the first window.
    EnsureDriver();
    RegisterEditClass();
    RegisterButtonClass();
    RegisterStaticClass();
    RegisterListBoxClass();
    RegisterDialogClass();
    RegisterMenuClass();
}

}  // namespace winlayer
