// Menus: the objects behind HMENU, and the menu loop. The window core draws a top-level
// window's menu bar in its frame from these items and hands menu keys and clicks to
// TrackMenuBar; menu.cpp owns everything else (popups, keys, mouse, commands).
#ifndef WINLAYER_MENU_H
#define WINLAYER_MENU_H

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace winlayer {

struct MenuItem {
    std::string text;  // '&' marks the mnemonic; empty for a separator
    UINT id = 0;       // command of a plain item
    UINT flags = 0;    // MF_POPUP, MF_SEPARATOR, MF_GRAYED, MF_DISABLED
    HMENU popup = nullptr;
};

struct Menu {
    std::vector<MenuItem> items;
};

// The menu behind a handle, or null for a handle that is no menu.
Menu* MenuFromHandle(HMENU menu);

// A count of changes to what menu bars show (items' states, highlights, menus destroyed), so
// that a thread redraws its menu bars only when one may look different.
void NoteMenuChange();
uint64_t MenuChanges();

// Index of the bar item shown highlighted in `hwnd`'s menu bar, -1 for none.
int MenuBarHighlight(HWND hwnd);

// Runs the menu loop of `hwnd`'s menu bar on the calling thread (which owns `hwnd`) and returns
// when the menu closes. `item` is the bar item to start on; `open` opens its popup at once (a
// mnemonic or a click) rather than only highlighting it (F10, Alt). A chosen command reaches
// `hwnd` as WM_COMMAND with the item's id in wParam (high word 0) after the loop has ended.
void TrackMenuBar(HWND hwnd, int item, bool open);

// Bar item whose mnemonic is `ch` (upper case), -1 for none.
int MenuBarItemForMnemonic(HMENU menu, char ch);

// Where bar item `item` sits in the menu bar row, for drawing and hit-testing alike: `offset` is
// the column, counted from the row's first column (the client area's left edge), of the blank
// before the item's text, and `width` covers the text and one blank on each side (" File " is
// 6). Items follow each other from column 0, so the texts stand one cell in and two blanks
// apart: " File  Help ". False when the item does not exist.
bool MenuBarItemSpan(HMENU menu, int item, int* offset, int* width);

}  // namespace winlayer

#endif  // WINLAYER_MENU_H
