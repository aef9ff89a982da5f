// Menus: the objects behind HMENU (built from the resource tables by LoadMenuA), the Win32 menu
// calls, and the menu loop that runs a top-level window's menu bar from the keyboard and the
// mouse, with a popup window ("#32768") for the open bar item.
#include <windows.h>
#include <winlayer/paint.h>
#include <winlayer/resources.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "user/controls.h"
#include "user/menu.h"
#include "user/queue.h"

namespace winlayer {
namespace {

constexpr const char* kMenuClassName = "#32768";
constexpr LRESULT kMouseActivateNoActivate = 3;  // MA_NOACTIVATE
constexpr UINT kWmNcMouseMove = 0x00A0;
constexpr UINT kWmNcRButtonDown = 0x00A4;

// Never destroyed: a thread still running at exit may use them, and the menus that windows
// still hold stay reachable.
struct MenuTables {
    // It is not recursive, so code that holds it must not call MenuFromHandle or MenuBarHighlight,
    // which take it themselves.
    std::mutex lock;                    // guards both tables
    std::unordered_set<Menu*> menus;    // every menu not yet destroyed
    std::map<HWND, int> barHighlights;  // the highlighted bar item of windows in a menu loop
};

MenuTables& Tables() {
    static MenuTables* tables = new MenuTables;
    return *tables;
}

// A handle is the menu's address; MenuFromHandle is the way back and checks it against the table
// first.
HMENU Handle(Menu* menu) {
    return reinterpret_cast<HMENU>(menu);
}

// Registering the menu is what makes its handle valid for the other calls. It belongs to the table
// from here on, until DestroyMenu takes it out and deletes it.
Menu* NewMenu() {
    Menu* menu = new Menu;
    std::lock_guard<std::mutex> lock(Tables().lock);
    Tables().menus.insert(menu);
    return menu;
}

// Builds the tree depth first: a popup's own menu is finished and registered before the item that
// opens it is added. A count of zero gives an empty menu, not null.
Menu* BuildMenu(const res::MenuItemTemplate* items, int count) {
    Menu* menu = NewMenu();
    for (int i = 0; i < count; ++i) {
        const res::MenuItemTemplate& source = items[i];
        MenuItem item;
        item.flags = source.flags;
        // A separator keeps its flags alone; text, id and popup stay at their defaults.
        if (source.flags & MF_SEPARATOR) {
            menu->items.push_back(item);
            continue;
        }
        item.text = source.text ? source.text : "";
        if (source.flags & MF_POPUP) {
            item.popup = Handle(BuildMenu(source.items, source.itemCount));
        } else {
            item.id = source.id;
        }
        menu->items.push_back(std::move(item));
    }
    return menu;
}

// Every menu reachable from `menu`, itself first.
void CollectTree(Menu* menu, std::vector<Menu*>* out) {
    out->push_back(menu);
    for (const MenuItem& item : menu->items) {
        // A popup already destroyed through its own handle is no longer in the table, so it is
        // skipped here and not deleted twice.
        if (Menu* popup = MenuFromHandle(item.popup))
            CollectTree(popup, out);
    }
}

// The item named by command (searching popups too) or by position, and the menu holding it.
MenuItem* FindItem(Menu* menu, UINT idOrPosition, UINT flags) {
    // Lets callers pass the result of MenuFromHandle straight in, with a bad handle ending as "not
    // found".
    if (!menu)
        return nullptr;
    // A position counts in this menu alone and does not reach into popups. It is unsigned, so a
    // caller's -1 arrives as a huge number and fails the range check.
    if (flags & MF_BYPOSITION) {
        if (idOrPosition >= menu->items.size())
            return nullptr;
        return &menu->items[idOrPosition];
    }
    // Depth first in item order, so with duplicate ids the first one met wins. An item that opens
    // a popup is searched through but does not match by id itself.
    for (MenuItem& item : menu->items) {
        if (item.flags & MF_POPUP) {
            if (MenuItem* inner = FindItem(MenuFromHandle(item.popup), idOrPosition, flags)) {
                return inner;
            }
        } else if (!(item.flags & MF_SEPARATOR) && item.id == idOrPosition) {
            return &item;
        }
    }
    return nullptr;
}

// A negative item removes the window's entry, after which MenuBarHighlight answers -1 for it.
void SetBarHighlight(HWND hwnd, int item) {
    NoteMenuChange();
    {
        // The inner block lets the lock go before DrawMenuBar: drawing that asks for the highlight
        // or looks up a menu takes the same lock and would hang.
        std::lock_guard<std::mutex> lock(Tables().lock);
        if (item < 0) {
            Tables().barHighlights.erase(hwnd);
        } else {
            Tables().barHighlights[hwnd] = item;
        }
    }
    DrawMenuBar(hwnd);
}

// ---- The menu loop ------------------------------------------------------------------------

struct Tracker {
    HWND hwnd = nullptr;
    Menu* bar = nullptr;
    int item = 0;          // the highlighted bar item
    HWND popup = nullptr;  // the open popup window, or null
    // Set by OpenItem and cleared by ClosePopup; the key handlers test it to choose between acting
    // on the popup and on the bar.
    Menu* popupMenu = nullptr;
    int selected = -1;  // the highlighted popup item
    // Ends the loop in TrackMenuBar once the current message is handled, with or without a
    // command.
    bool done = false;
    // A flag of its own, so that a command of 0 is not mistaken for no choice.
    bool haveCommand = false;
    UINT command = 0;
};

bool IsInactive(const MenuItem& item) {
    return (item.flags & (MF_GRAYED | MF_DISABLED)) != 0;
}

// An item that opens a further popup passes this test, so code about to choose a command also
// checks for MF_POPUP.
bool IsSelectable(const MenuItem& item) {
    return !(item.flags & MF_SEPARATOR) && !IsInactive(item) && !item.text.empty();
}

// The next selectable popup item from `from` in direction `step` (wrapping), or -1.
int NextSelectable(const Menu& menu, int from, int step) {
    // The last step, n == count, comes back to `from`, so a lone selectable item is found again.
    // An empty menu skips the loop and gives -1.
    int count = static_cast<int>(menu.items.size());
    for (int n = 1; n <= count; ++n) {
        // C++ remainders keep the sign, hence the second addition. With 5 items, going up from 0
        // gives -1 % 5 = -1, then 4, the last item. Starting at -1 and going down gives 0.
        int i = ((from + step * n) % count + count) % count;
        if (IsSelectable(menu.items[i]))
            return i;
    }
    return -1;
}

// The menu bar row and the start of its first column, in screen cells: the row just above
// the client area.
POINT BarOrigin(HWND hwnd) {
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    origin.y -= 1;
    return origin;
}

int BarItemAt(const Tracker& t, POINT screen) {
    POINT origin = BarOrigin(t.hwnd);
    if (screen.y != origin.y)
        return -1;
    for (int i = 0; i < static_cast<int>(t.bar->items.size()); ++i) {
        int offset, width;
        // Spans include their first column and exclude the one after their last, so neighbours
        // never both match. With texts 4 and 6 cells wide the first item covers offsets 0 to 5 and
        // the second 6 to 13.
        if (MenuBarItemSpan(Handle(t.bar), i, &offset, &width) && screen.x >= origin.x + offset &&
            screen.x < origin.x + offset + width) {
            return i;
        }
    }
    return -1;
}

void InvalidatePopup(const Tracker& t) {
    // No erase is asked for, as PaintPopup fills the whole client area itself.
    if (t.popup)
        InvalidateRect(t.popup, nullptr, FALSE);
}

// With no popup open this just resets the fields, so callers need not check first.
void ClosePopup(Tracker& t) {
    if (t.popup)
        DestroyWindow(t.popup);
    t.popup = nullptr;
    t.popupMenu = nullptr;
    t.selected = -1;
}

// Records the choice and nothing more. TrackMenuBar posts the WM_COMMAND after the popup is closed
// and the window has been told that the loop is over.
void Choose(Tracker& t, UINT command) {
    t.command = command;
    t.haveCommand = true;
    t.done = true;
}

// Opens the popup of the highlighted bar item; a bar item that is a command is chosen instead.
void OpenItem(Tracker& t) {
    // Closing first keeps one popup at most per menu loop.
    ClosePopup(t);
    const MenuItem& barItem = t.bar->items[t.item];
    if (IsInactive(barItem))
        return;
    if (!(barItem.flags & MF_POPUP)) {
        Choose(t, barItem.id);
        return;
    }
    // Copied before the message is sent, because the window's handler may change or destroy menus
    // and leave `barItem` dangling.
    HMENU popupHandle = barItem.popup;
    // Gives the window its chance to grey or enable items, so it must come before the popup is
    // measured and its first item selected.
    SendMessageA(t.hwnd, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popupHandle),
                 MAKELPARAM(t.item, FALSE));
    // The handler may have destroyed the popup menu or the window itself, so both are checked
    // again before use.
    Menu* menu = MenuFromHandle(popupHandle);
    if (!menu || menu->items.empty() || !IsWindow(t.hwnd))
        return;

    int textCols = 0;
    for (const MenuItem& item : menu->items) {
        textCols = std::max(textCols, MnemonicTextWidth(item.text.c_str()));
    }
    int width = textCols + 4;  // box line and a blank on each side
    // One row for each item plus the top and bottom of the frame: 5 items with a widest text of 10
    // cells give a window of 14 by 7.
    int height = static_cast<int>(menu->items.size()) + 2;
    POINT origin = BarOrigin(t.hwnd);
    int offset = 0, spanWidth = 0;
    MenuBarItemSpan(Handle(t.bar), t.item, &offset, &spanWidth);
    int x = origin.x + offset;
    int screenCols = GetSystemMetrics(SM_CXSCREEN);
    // Shifts a popup that would cross the right edge to the left: on 80 columns, x = 70 with width
    // 14 becomes 66. One wider than the screen starts at column 0.
    if (x + width > screenCols)
        x = std::max(0, screenCols - width);

    t.popupMenu = menu;
    // Starting from -1 makes item 0 the first candidate.
    t.selected = NextSelectable(*menu, -1, 1);
    t.popup = CreateWindowExA(WS_EX_TOPMOST, kMenuClassName, "", WS_POPUP, x, origin.y + 1, width,
                              height, t.hwnd, nullptr, nullptr, nullptr);
    // Without a window the popup fields go back to their closed state, so keys act on the bar
    // again.
    if (!t.popup) {
        t.popupMenu = nullptr;
        t.selected = -1;
        return;
    }
    // PopupMenuProc paints from this pointer, so it is set before the window is shown. The tracker
    // lives on TrackMenuBar's stack, which is why the popup has to be closed before that function
    // returns.
    SetWindowLongPtrA(t.popup, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&t));
    // Shown without activation, so the window that owns the menu stays the active one.
    ShowWindow(t.popup, SW_SHOWNOACTIVATE);
}

void MoveOnBar(Tracker& t, int step) {
    // Read before ClosePopup clears it; it decides whether the new item's popup opens as well.
    bool wasOpen = t.popup != nullptr;
    ClosePopup(t);
    int count = static_cast<int>(t.bar->items.size());
    // Wraps at both ends: with 3 items, left from 0 gives 2. The count cannot be zero, as
    // TrackMenuBar refuses an empty bar.
    t.item = ((t.item + step) % count + count) % count;
    SetBarHighlight(t.hwnd, t.item);
    if (wasOpen)
        OpenItem(t);
}

void Select(Tracker& t, int item) {
    // A negative item is NextSelectable finding nothing. An unchanged one returns early to spare a
    // repaint.
    if (item < 0 || item == t.selected)
        return;
    t.selected = item;
    InvalidatePopup(t);
}

// Expects `ch` in upper case: key codes for letters already are, and HandleKeyMessage converts
// characters.
void OnMnemonic(Tracker& t, char ch) {
    if (t.popupMenu) {
        for (const MenuItem& item : t.popupMenu->items) {
            if (IsSelectable(item) && !(item.flags & MF_POPUP) &&
                MnemonicOf(item.text.c_str()) == ch) {
                Choose(t, item.id);
                return;
            }
        }
        // While a popup is open a letter that matches nothing in it is dropped, and the bar is not
        // searched.
        return;
    }
    int barItem = MenuBarItemForMnemonic(Handle(t.bar), ch);
    if (barItem < 0)
        return;
    t.item = barItem;
    SetBarHighlight(t.hwnd, t.item);
    OpenItem(t);
}

void OnKey(Tracker& t, UINT vk) {
    switch (vk) {
        case VK_LEFT:
            MoveOnBar(t, -1);
            break;
        case VK_RIGHT:
            MoveOnBar(t, 1);
            break;
        case VK_UP:
        case VK_DOWN:
            if (t.popupMenu) {
                Select(t, NextSelectable(*t.popupMenu, t.selected, vk == VK_UP ? -1 : 1));
            } else {
                OpenItem(t);
            }
            break;
        case VK_RETURN:
            if (!t.popupMenu) {
                OpenItem(t);
            } else if (t.selected >= 0) {
                const MenuItem& item = t.popupMenu->items[t.selected];
                // Checked again because an item can be greyed after it was highlighted: other
                // messages are still dispatched while the popup is open.
                if (IsSelectable(item) && !(item.flags & MF_POPUP))
                    Choose(t, item.id);
            }
            break;
        case VK_ESCAPE:
            // Escape works in two steps: the first closes the popup and leaves the bar
            // highlighted, the next ends the loop.
            if (t.popup) {
                ClosePopup(t);
            } else {
                t.done = true;
            }
            break;
        case VK_F10:
        case VK_MENU:
            t.done = true;
            break;
        default:
            // Virtual key codes for letters and digits equal their upper-case ASCII characters, so
            // the cast below is enough.
            if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) {
                OnMnemonic(t, static_cast<char>(vk));
            }
            break;
    }
}

// Must name the same keys as OnKey. A key missing here goes to TranslateMessage and never reaches
// OnKey; one listed here but not handled there is swallowed.
bool IsMenuKey(UINT vk) {
    switch (vk) {
        case VK_LEFT:
        case VK_RIGHT:
        case VK_UP:
        case VK_DOWN:
        case VK_RETURN:
        case VK_ESCAPE:
        case VK_F10:
        case VK_MENU:
            return true;
        default:
            return (vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9');
    }
}

// Keyboard messages never reach their windows while the menu is open.
bool HandleKeyMessage(Tracker& t, MSG& msg) {
    switch (msg.message) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            // Keys handled here are not translated, so a letter does not come back as WM_CHAR and
            // act as a mnemonic twice.
            if (IsMenuKey(static_cast<UINT>(msg.wParam))) {
                OnKey(t, static_cast<UINT>(msg.wParam));
            } else {
                TranslateMessage(&msg);  // a key known only by its text comes back as WM_CHAR
            }
            return true;
        case WM_CHAR:
        case WM_SYSCHAR: {
            // Made unsigned first because isalnum and toupper are undefined for negative values.
            unsigned char ch = static_cast<unsigned char>(msg.wParam);
            if (std::isalnum(ch))
                OnMnemonic(t, static_cast<char>(std::toupper(ch)));
            return true;
        }
        case WM_KEYUP:
        // Releases are swallowed too, so a window does not see the end of a key press whose start
        // was kept from it.
        case WM_SYSKEYUP:
            return true;
        default:
            return false;
    }
}

enum class MouseAction { None, Down, Up, Move, OtherDown };

// Mouse messages, whichever window they were addressed to, as an action at a screen cell.
MouseAction MouseOf(const MSG& msg, POINT* screen) {
    POINT pt{GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)};
    // Client messages carry coordinates relative to their window and are converted at the end; the
    // non-client ones already carry screen coordinates.
    bool client = true;
    MouseAction action;
    switch (msg.message) {
        case WM_LBUTTONDOWN:
        // The second press of a quick pair arrives as a double click, so it must count as a press
        // for a fast second click on the open bar item to close the menu.
        case WM_LBUTTONDBLCLK:
            action = MouseAction::Down;
            break;
        case WM_LBUTTONUP:
            action = MouseAction::Up;
            break;
        case WM_MOUSEMOVE:
            action = MouseAction::Move;
            break;
        case WM_RBUTTONDOWN:
            action = MouseAction::OtherDown;
            break;
        case WM_RBUTTONUP:
        case WM_MOUSEWHEEL:
            // `screen` is left unset with None, so the caller must not use it then.
            return MouseAction::None;
        case WM_NCLBUTTONDOWN:
            action = MouseAction::Down;
            client = false;
            break;
        case WM_NCLBUTTONUP:
            action = MouseAction::Up;
            client = false;
            break;
        case kWmNcMouseMove:
            action = MouseAction::Move;
            client = false;
            break;
        case kWmNcRButtonDown:
            action = MouseAction::OtherDown;
            client = false;
            break;
        default:
            return MouseAction::None;
    }
    if (client)
        ClientToScreen(msg.hwnd, &pt);
    *screen = pt;
    return action;
}

// Covers more than MouseOf turns into actions; the rest, such as the wheel, is swallowed by the
// loop and not dispatched.
bool IsMouseMessage(UINT message) {
    return (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) ||
           (message >= kWmNcMouseMove && message <= 0x00A9);
}

// The popup item under `screen`: its index, -1 inside the popup but on no item, -2 outside.
int PopupItemAt(const Tracker& t, POINT screen) {
    if (!t.popup)
        return -2;
    RECT rect;
    GetWindowRect(t.popup, &rect);
    if (!PtInRect(&rect, screen))
        return -2;
    // The first row is the frame: with the popup's top at row 4, item 0 is at row 5, and 5 - 4 - 1
    // = 0. PaintPopup places the items by the same rule.
    int row = screen.y - rect.top - 1;
    if (row < 0 || row >= static_cast<int>(t.popupMenu->items.size()))
        return -1;
    // The frame's left and right columns are inside the popup but belong to no item.
    if (screen.x <= rect.left || screen.x >= rect.right - 1)
        return -1;
    return row;
}

void OnMouse(Tracker& t, MouseAction action, POINT screen) {
    // Both hits are worked out before acting, since an action may close or replace the popup.
    int barItem = BarItemAt(t, screen);
    int popupItem = PopupItemAt(t, screen);
    // An index of 0 or more implies an open popup, so popupMenu is not null here.
    bool onSelectable = popupItem >= 0 && IsSelectable(t.popupMenu->items[popupItem]);
    switch (action) {
        case MouseAction::Down:
            if (barItem >= 0) {
                if (barItem == t.item && t.popup) {
                    t.done = true;  // a second click on the open item closes the menu
                } else {
                    t.item = barItem;
                    SetBarHighlight(t.hwnd, t.item);
                    OpenItem(t);
                }
            } else if (onSelectable) {
                // A press only highlights; the release chooses. The user can thus slide to another
                // item before letting go.
                Select(t, popupItem);
            } else if (popupItem == -2) {
                // A press outside both bar and popup ends the menu without a command. One on the
                // frame, a separator or a disabled item (-1, or not selectable) does nothing.
                t.done = true;
            }
            break;
        case MouseAction::Up:
            // A release anywhere else is ignored, so the popup opened by a press on the bar stays
            // open when the button comes up.
            if (onSelectable && !(t.popupMenu->items[popupItem].flags & MF_POPUP)) {
                Choose(t, t.popupMenu->items[popupItem].id);
            }
            break;
        case MouseAction::Move:
            if (onSelectable) {
                Select(t, popupItem);
            } else if (barItem >= 0 && barItem != t.item && t.popup) {
                t.item = barItem;
                SetBarHighlight(t.hwnd, t.item);
                OpenItem(t);
            }
            break;
        case MouseAction::OtherDown:
            if (barItem < 0 && popupItem == -2)
                t.done = true;
            break;
        case MouseAction::None:
            break;
    }
}

void PaintPopup(HWND window, const Tracker& t) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    RECT client;
    GetClientRect(window, &client);
    PaintFill(dc, client, COLOR_MENU);
    PaintFrame(dc, client, FrameKind::Single, COLOR_MENUTEXT, COLOR_MENU);
    if (t.popupMenu) {
        // The last column, which holds the frame. In a client area 14 wide it is 13, and rows are
        // filled from 1 to 12.
        int right = client.right - 1;
        for (size_t i = 0; i < t.popupMenu->items.size(); ++i) {
            const MenuItem& item = t.popupMenu->items[i];
            int y = static_cast<int>(i) + 1;
            if (item.flags & MF_SEPARATOR) {
                // Separators are drawn over the frame's side cells as well, so that the line joins
                // the frame.
                PaintCell(dc, 0, y, U'├', COLOR_MENUTEXT, COLOR_MENU);
                for (int x = 1; x < right; ++x)
                    PaintCell(dc, x, y, U'─', COLOR_MENUTEXT, COLOR_MENU);
                PaintCell(dc, right, y, U'┤', COLOR_MENUTEXT, COLOR_MENU);
                continue;
            }
            bool highlighted = static_cast<int>(i) == t.selected;
            int bg = highlighted ? COLOR_HIGHLIGHT : COLOR_MENU;
            // Grey wins over the highlight colour. An item that is MF_DISABLED without MF_GRAYED
            // cannot be chosen but is drawn in the normal colour.
            int fg = (item.flags & MF_GRAYED) ? COLOR_GRAYTEXT
                     : highlighted            ? COLOR_HIGHLIGHTTEXT
                                              : COLOR_MENUTEXT;
            RECT row{1, y, right, y + 1};
            PaintFill(dc, row, bg);
            // Text starts at column 2, after the frame and one blank, matching the 4 extra cells
            // in OpenItem's width.
            PaintMnemonicText(dc, 2, y, item.text.c_str(), fg, bg);
        }
    }
    EndPaint(window, &ps);
}

LRESULT CALLBACK PopupMenuProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Null for messages that arrive while the window is being created, before OpenItem stores the
    // tracker.
    const Tracker* t = reinterpret_cast<const Tracker*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    switch (message) {
        case WM_PAINT:
            if (t) {
                PaintPopup(window, *t);
                return 0;
            }
            break;
        case WM_ERASEBKGND:
            return 1;  // WM_PAINT fills every cell
        case WM_MOUSEACTIVATE:
            return kMouseActivateNoActivate;
        default:
            break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

namespace {
std::atomic<uint64_t> g_menuChanges{0};
}  // namespace

// A count that differs from one read earlier means that a change was noted in between. Building a
// menu does not count.
void NoteMenuChange() {
    g_menuChanges.fetch_add(1, std::memory_order_release);
}

uint64_t MenuChanges() {
    return g_menuChanges.load(std::memory_order_acquire);
}

Menu* MenuFromHandle(HMENU menu) {
    // The pointer is looked up but not dereferenced, so a stale or made-up handle gives null. The
    // lock is released on return: the result is good only until the menu is destroyed.
    Menu* candidate = reinterpret_cast<Menu*>(menu);
    std::lock_guard<std::mutex> lock(Tables().lock);
    return Tables().menus.count(candidate) ? candidate : nullptr;
}

int MenuBarHighlight(HWND hwnd) {
    std::lock_guard<std::mutex> lock(Tables().lock);
    auto it = Tables().barHighlights.find(hwnd);
    return it == Tables().barHighlights.end() ? -1 : it->second;
}

// Takes either case, and the first match wins. Greyed items match too; OpenItem is what refuses to
// open them.
int MenuBarItemForMnemonic(HMENU menu, char ch) {
    Menu* m = MenuFromHandle(menu);
    if (!m)
        return -1;
    char wanted = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    for (size_t i = 0; i < m->items.size(); ++i) {
        const MenuItem& item = m->items[i];
        if (!(item.flags & MF_SEPARATOR) && MnemonicOf(item.text.c_str()) == wanted) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Adds up the widths of the items before this one, two cells of padding for each. Either output
// may be null, and on false neither is written.
bool MenuBarItemSpan(HMENU menu, int item, int* offset, int* width) {
    Menu* m = MenuFromHandle(menu);
    if (!m || item < 0 || item >= static_cast<int>(m->items.size()))
        return false;
    int column = 0;
    for (int i = 0; i < item; ++i)
        column += MnemonicTextWidth(m->items[i].text.c_str()) + 2;
    if (offset)
        *offset = column;
    if (width)
        *width = MnemonicTextWidth(m->items[item].text.c_str()) + 2;
    return true;
}

void TrackMenuBar(HWND hwnd, int item, bool open) {
    // Messages sent or dispatched from the loop can lead back here on the same thread; the flag
    // turns such a nested call into a no-op.
    static thread_local bool tracking = false;  // one menu loop per thread at a time
    if (tracking || !IsWindow(hwnd) || !IsWindowEnabled(hwnd))
        return;
    HMENU barHandle = GetMenu(hwnd);
    Menu* bar = MenuFromHandle(barHandle);
    if (!bar || bar->items.empty())
        return;
    tracking = true;

    Tracker t;
    t.hwnd = hwnd;
    t.bar = bar;
    // A number outside the bar falls back to the first item.
    t.item = (item >= 0 && item < static_cast<int>(bar->items.size())) ? item : 0;
    SendMessageA(hwnd, WM_ENTERMENULOOP, FALSE, 0);
    SendMessageA(hwnd, WM_INITMENU, reinterpret_cast<WPARAM>(barHandle), 0);
    SetCapture(hwnd);
    SetBarHighlight(hwnd, t.item);
    if (open)
        OpenItem(t);

    MSG msg;
    // Handling a message can destroy the window or its bar menu, so both are checked again before
    // each wait; `t.bar` must not be used once its handle is gone.
    while (!t.done) {
        // A message box that disables the window (from a worker, say) ends the menu.
        if (!IsWindow(hwnd) || !IsWindowEnabled(hwnd) || MenuFromHandle(barHandle) != bar)
            break;
        if (!GetModalMessage(&msg))
            break;
        if (HandleKeyMessage(t, msg))
            continue;
        if (IsMouseMessage(msg.message)) {
            POINT screen;
            MouseAction action = MouseOf(msg, &screen);
            if (action != MouseAction::None)
                OnMouse(t, action, screen);
            continue;
        }
        // Painting, timers and other messages still reach their windows, so the program keeps
        // running behind the open menu.
        DispatchMessageA(&msg);
    }

    // Needed on each way out of the loop, as the popup window holds a pointer to `t`.
    ClosePopup(t);
    // Another window may have taken the capture in the meantime; then it is left alone.
    if (GetCapture() == hwnd)
        ReleaseCapture();
    if (IsWindow(hwnd)) {
        SetBarHighlight(hwnd, -1);
        // The exit message is sent and the command posted, so the command's handler runs after
        // this function has cleaned up and may open a menu or dialog of its own.
        SendMessageA(hwnd, WM_EXITMENULOOP, FALSE, 0);
        if (t.haveCommand)
            PostMessageA(hwnd, WM_COMMAND, t.command, 0);
    } else {
        // The window is gone, so its highlight is dropped directly, without the redraw that
        // SetBarHighlight would ask for.
        NoteMenuChange();
        std::lock_guard<std::mutex> lock(Tables().lock);
        Tables().barHighlights.erase(hwnd);
    }
    tracking = false;
}

// Must run before a menu is opened: without the class, creating the popup window fails and
// OpenItem shows nothing.
void RegisterMenuClass() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = PopupMenuProc;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_MENU + 1));
    wc.lpszClassName = kMenuClassName;
    RegisterClassA(&wc);
}

}  // namespace winlayer

using winlayer::Menu;
using winlayer::MenuFromHandle;
using winlayer::MenuItem;

extern "C" {

// Each call builds a new tree of menus, which lasts until DestroyMenu is called on it. The
// instance is ignored.
HMENU WINAPI LoadMenuA(HINSTANCE, LPCSTR lpMenuName) {
    const winlayer::res::MenuTemplate* menu = winlayer::res::FindMenu(lpMenuName);
    if (!menu)
        return nullptr;
    return winlayer::Handle(winlayer::BuildMenu(menu->items, menu->itemCount));
}

BOOL WINAPI DestroyMenu(HMENU hMenu) {
    Menu* menu = MenuFromHandle(hMenu);
    if (!menu)
        return FALSE;
    // Collected before the lock is taken, because CollectTree looks up each popup through
    // MenuFromHandle, which locks.
    std::vector<Menu*> tree;
    winlayer::CollectTree(menu, &tree);
    winlayer::NoteMenuChange();
    {
        std::lock_guard<std::mutex> lock(winlayer::Tables().lock);
        // All handles of the tree become invalid in one step, before the first menu is deleted, so
        // no lookup can return freed memory.
        for (Menu* m : tree)
            winlayer::Tables().menus.erase(m);
    }
    for (Menu* m : tree)
        delete m;
    return TRUE;
}

HMENU WINAPI GetSubMenu(HMENU hMenu, int nPos) {
    Menu* menu = MenuFromHandle(hMenu);
    if (!menu || nPos < 0 || nPos >= static_cast<int>(menu->items.size()))
        return nullptr;
    const MenuItem& item = menu->items[nPos];
    return (item.flags & MF_POPUP) ? item.popup : nullptr;
}

int WINAPI GetMenuItemCount(HMENU hMenu) {
    Menu* menu = MenuFromHandle(hMenu);
    return menu ? static_cast<int>(menu->items.size()) : -1;
}

UINT WINAPI GetMenuItemID(HMENU hMenu, int nPos) {
    Menu* menu = MenuFromHandle(hMenu);
    if (!menu || nPos < 0 || nPos >= static_cast<int>(menu->items.size()))
        return 0xFFFFFFFFu;
    const MenuItem& item = menu->items[nPos];
    return (item.flags & MF_POPUP) ? 0xFFFFFFFFu : item.id;
}

int WINAPI GetMenuStringA(HMENU hMenu, UINT uIDItem, LPSTR lpString, int cchMax, UINT flags) {
    const MenuItem* item = winlayer::FindItem(MenuFromHandle(hMenu), uIDItem, flags);
    if (!item)
        return 0;
    int length = static_cast<int>(item->text.size());
    // With no buffer the full length is returned, which lets a caller size one.
    if (!lpString || cchMax <= 0)
        return length;
    // Leaves room for the terminator: a text of 8 characters with cchMax 5 copies 4 and returns 4.
    int copied = std::min(length, cchMax - 1);
    std::memcpy(lpString, item->text.data(), copied);
    lpString[copied] = '\0';
    return copied;
}

UINT WINAPI GetMenuState(HMENU hMenu, UINT uId, UINT uFlags) {
    const MenuItem* item = winlayer::FindItem(MenuFromHandle(hMenu), uId, uFlags);
    if (!item)
        return 0xFFFFFFFFu;
    UINT state = item->flags & (MF_GRAYED | MF_DISABLED | MF_POPUP | MF_SEPARATOR | MF_HILITE);
    if (item->flags & MF_POPUP) {
        // A popup's state carries its item count in the high byte of the low word.
        UINT count = static_cast<UINT>(GetMenuItemCount(item->popup));
        // Flags above the low byte are dropped to make room for the count: a plain popup
        // (MF_POPUP, 0x10) with 3 items gives 0x0310.
        state = (state & 0xFF) | ((count & 0xFF) << 8);
    }
    return state;
}

UINT WINAPI EnableMenuItem(HMENU hMenu, UINT uIDEnableItem, UINT uEnable) {
    // `uEnable` carries two things: MF_BYPOSITION says how to find the item, the grey and disabled
    // bits are its new state.
    MenuItem* item = winlayer::FindItem(MenuFromHandle(hMenu), uIDEnableItem, uEnable);
    if (!item)
        return 0xFFFFFFFFu;
    UINT previous = item->flags & (MF_GRAYED | MF_DISABLED);
    winlayer::NoteMenuChange();
    // Replaces just these two bits and keeps the rest, such as MF_POPUP. MF_ENABLED is 0, so
    // passing it clears both.
    item->flags =
        (item->flags & ~(MF_GRAYED | MF_DISABLED)) | (uEnable & (MF_GRAYED | MF_DISABLED));
    return previous;
}

}  // extern "C"
