// Registration of the layer's standard control classes. The window core calls
// RegisterSystemClasses once, before the first window is created or class registered.
#ifndef WINLAYER_CONTROLS_H
#define WINLAYER_CONTROLS_H

namespace winlayer {

void RegisterEditClass();     // "EDIT"       edit.cpp
void RegisterButtonClass();   // "BUTTON"     button.cpp
void RegisterStaticClass();   // "STATIC"     static.cpp
void RegisterListBoxClass();  // "LISTBOX"    listbox.cpp
void RegisterDialogClass();   // "#32770"     dialog.cpp (the dialog manager's class)
void RegisterMenuClass();     // "#32768"     menu.cpp (popup menus)

void RegisterSystemClasses();  // all of the above, once (window core)

}  // namespace winlayer

#endif  // WINLAYER_CONTROLS_H
