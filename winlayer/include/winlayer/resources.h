// Resource tables on Linux. The resource compiler (tools/rc) turns the program's resource script
// into a C++ file holding one ResourceTable and registering it at start-up; LoadMenuA,
// LoadIconA and DialogBoxParamA look resources up here.
#ifndef WINLAYER_RESOURCES_H
#define WINLAYER_RESOURCES_H

#include <windows.h>

#include <cstddef>
#include <vector>

namespace winlayer::res {

// A resource is named by a string or by a number (MAKEINTRESOURCE); `name` is null for a number.
struct ResourceName {
    const char* name;
    int id;
};

struct MenuItemTemplate {
    const char* text;               // as written, '&' included; null for a separator
    UINT id;                        // command of a plain item, 0 for a popup or separator
    UINT flags;                     // MF_POPUP, MF_SEPARATOR, MF_GRAYED, MF_DISABLED
    const MenuItemTemplate* items;  // items of a popup
    int itemCount;
};

struct MenuTemplate {
    ResourceName name;
    const MenuItemTemplate* items;  // the menu bar's popups and items
    int itemCount;
};

struct DialogItemTemplate {
    const char* className;  // "BUTTON", "EDIT", "STATIC", "LISTBOX" (upper case)
    const char* text;       // "" when none
    int id;                 // -1 for none
    DWORD style;            // complete: WS_CHILD | WS_VISIBLE | ... as the control is created
    DWORD exStyle;
    short x, y, cx, cy;  // dialog units
    int line;            // line of the script, for messages
};

struct DialogTemplate {
    ResourceName name;
    DWORD style;
    DWORD exStyle;
    short x, y, cx, cy;  // dialog units
    const char* caption;
    const char* fontName;  // null without DS_SETFONT
    int fontSize;
    const DialogItemTemplate* items;
    int itemCount;
};

struct IconTemplate {
    ResourceName name;
    int width, height;          // of the first image
    int colors;                 // 0 for 256 or more
    const unsigned char* data;  // the .ico file
    size_t size;
};

struct ResourceTable {
    const MenuTemplate* menus;
    int menuCount;
    const DialogTemplate* dialogs;
    int dialogCount;
    const IconTemplate* icons;
    int iconCount;
};

// Called by the generated file at start-up; the last table registered wins on a clash.
void RegisterResources(const ResourceTable* table);

// Look-ups by the name that Win32 calls take (string, or MAKEINTRESOURCE number; a string
// "#701" also names the number 701). Null when absent.
const MenuTemplate* FindMenu(LPCSTR name);
const DialogTemplate* FindDialog(LPCSTR name);
const IconTemplate* FindIcon(LPCSTR name);

// Every dialog template that a look-up by name can find (one of a clashing name: the one that
// wins), for the dialog manager to size its dialogs by.
std::vector<const DialogTemplate*> AllDialogs();

}  // namespace winlayer::res

#endif  // WINLAYER_RESOURCES_H
