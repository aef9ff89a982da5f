// The layer's standard window classes, registered once before the program registers its first
// class or creates its first window.
#include "user/controls.h"

namespace winlayer {

void RegisterSystemClasses() {
    RegisterEditClass();
    RegisterButtonClass();
    RegisterStaticClass();
    RegisterListBoxClass();
    RegisterDialogClass();
    RegisterMenuClass();
}

}  // namespace winlayer
