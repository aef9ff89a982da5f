// The dialog manager: the dialog class "#32770", dialogs built from resource templates (modal
// and modeless) at a size that follows the screen's, DefDlgProcA, and the keyboard interface of
// a dialog: Tab order, the default push button, Esc, arrow keys within a group, mnemonics and
// the paging keys that scroll the dialog's list from anywhere in it.
#include <windows.h>
#include <winlayer/paint.h>
#include <winlayer/resources.h>

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "user/controls.h"
#include "user/dialog_internal.h"
#include "user/frame.h"
#include "user/queue.h"

namespace winlayer {
namespace {

// Dialog units in cells. A screen's font sets how large a dialog is in pixels; here the
// terminal's size plays that part. Horizontal units make `columns` cells every 16 units and
// vertical units `rows` cells every 88. The smallest scale is 4 horizontal and 11 vertical
// units a cell: a column is a character of the dialog's font, 4 units, and a row 11 units rather
// than a character's 8, as a terminal cell is much taller for its width than a screen's
// character; at 11 a dialog of up to about 220 units fits whole on an 80x24 screen, with its
// caption and bottom frame, below a main window's caption and menu bar.
struct DialogScale {
    int columns = 4;  // cells per 16 horizontal units
    int rows = 8;     // cells per 88 vertical units
};
constexpr int kHorizontalUnitsStep = 16;
constexpr int kVerticalUnitsStep = 88;
constexpr DialogScale kSmallestScale{4, 8};
// The rows of a main window that fills the screen above its client area: its caption and menu
// bar, which a dialog centred over it leaves clear.
constexpr int kMainWindowTopRows = 2;

// What the manager keeps for each dialog besides the window's extra bytes.
struct DialogState {
    std::vector<HWND> controls;  // template order, which is the tab order
    int defaultId = 0;           // the template's default push button, or DM_SETDEFID's
    HWND savedFocus = nullptr;   // control to give the focus back to on activation
    HWND lastSeenFocus = nullptr;
    // Its dialog units in cells, chosen when it was created; a message box's are the smallest,
    // as its controls are laid out in cells.
    DialogScale scale;
    std::atomic<bool> ended{false};
    std::atomic<INT_PTR> result{0};
};

// Never destroyed, so that a thread still running at exit may use it.
struct DialogTable {
    std::mutex lock;  // guards `dialogs` and every DialogState::controls
    std::map<HWND, std::shared_ptr<DialogState>> dialogs;
};

DialogTable& Dialogs() {
    static DialogTable* table = new DialogTable;
    return *table;
}

std::shared_ptr<DialogState> StateOf(HWND dlg) {
    std::lock_guard<std::mutex> lock(Dialogs().lock);
    auto it = Dialogs().dialogs.find(dlg);
    return it == Dialogs().dialogs.end() ? nullptr : it->second;
}

void ForgetDialog(HWND dlg) {
    std::shared_ptr<DialogState> state;  // released after the lock
    std::lock_guard<std::mutex> lock(Dialogs().lock);
    auto it = Dialogs().dialogs.find(dlg);
    if (it != Dialogs().dialogs.end()) {
        state = std::move(it->second);
        Dialogs().dialogs.erase(it);
    }
}

// Messages whose result is the dialog procedure's return value itself rather than
// DWLP_MSGRESULT.
constexpr UINT kWmVKeyToItem = 0x002E;
constexpr UINT kWmCharToItem = 0x002F;
constexpr UINT kWmQueryDragIcon = 0x0037;
constexpr UINT kWmCompareItem = 0x0039;

bool ReturnsValueDirectly(UINT message) {
    return message == WM_INITDIALOG ||
           (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) ||
           message == kWmVKeyToItem || message == kWmCharToItem || message == kWmQueryDragIcon ||
           message == kWmCompareItem;
}

LONG StyleOf(HWND window) {
    return GetWindowLongA(window, GWL_STYLE);
}

// Visible by its own style bit (the dialog itself may still be hidden) and enabled.
bool IsUsable(HWND control) {
    return IsWindow(control) && ((StyleOf(control) & WS_VISIBLE) || IsWindowVisible(control)) &&
           IsWindowEnabled(control);
}

UINT DialogCode(HWND control, const MSG* msg) {
    return static_cast<UINT>(
        SendMessageA(control, WM_GETDLGCODE, msg ? msg->wParam : 0, reinterpret_cast<LPARAM>(msg)));
}

bool IsPushButton(UINT code) {
    return (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) != 0;
}

bool IsClass(HWND control, const char* className) {
    char name[16] = "";
    GetClassNameA(control, name, sizeof name);
    return strcasecmp(name, className) == 0;
}

bool IsGroupBox(HWND control) {
    return IsClass(control, "BUTTON") && (StyleOf(control) & BS_TYPEMASK) == BS_GROUPBOX;
}

// Labels (static text, group boxes) never take the focus; their mnemonic moves it onwards.
bool IsLabel(HWND control) {
    return (DialogCode(control, nullptr) & DLGC_STATIC) || IsClass(control, "STATIC") ||
           IsGroupBox(control);
}

bool TakesFocus(HWND control) {
    return IsUsable(control) && !IsLabel(control);
}

// The dialog's controls in tab order: those the manager created, then any child added later.
std::vector<HWND> DialogControls(HWND dlg) {
    std::vector<HWND> list;
    if (auto state = StateOf(dlg)) {
        std::lock_guard<std::mutex> lock(Dialogs().lock);
        list = state->controls;
    }
    list.erase(std::remove_if(list.begin(), list.end(),
                              [dlg](HWND c) { return !IsWindow(c) || GetParent(c) != dlg; }),
               list.end());
    for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        if (std::find(list.begin(), list.end(), c) == list.end())
            list.push_back(c);
    }
    return list;
}

int IndexOf(const std::vector<HWND>& list, HWND window) {
    auto it = std::find(list.begin(), list.end(), window);
    return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

// The control of `dlg` that holds the focus (or contains the window that does), or null.
HWND FocusedControl(HWND dlg) {
    HWND focus = GetFocus();
    if (!focus || !IsChild(dlg, focus))
        return nullptr;
    while (focus && GetParent(focus) != dlg)
        focus = GetParent(focus);
    return focus;
}

HWND TopLevelOf(HWND window) {
    while (window && (StyleOf(window) & WS_CHILD))
        window = GetParent(window);
    return window;
}

// The template default comes back when the focus is not on a push button; a focused push
// button is the default meanwhile, as Enter presses it.
void ShowDefaultButton(HWND dlg, HWND focus) {
    auto state = StateOf(dlg);
    if (!state)
        return;
    HWND target = nullptr;
    if (focus && IsPushButton(DialogCode(focus, nullptr))) {
        target = focus;
    } else if (state->defaultId) {
        HWND button = GetDlgItem(dlg, state->defaultId);
        if (button && IsPushButton(DialogCode(button, nullptr)))
            target = button;
    }
    for (HWND c : DialogControls(dlg)) {
        UINT code = DialogCode(c, nullptr);
        if (!IsPushButton(code))
            continue;
        bool isDefault = (code & DLGC_DEFPUSHBUTTON) != 0;
        bool wanted = c == target;
        if (isDefault != wanted) {
            SendMessageA(c, BM_SETSTYLE, wanted ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
        }
    }
}

// Notices focus moves that the manager did not make itself (a click on a control).
void NoteFocus(HWND dlg) {
    auto state = StateOf(dlg);
    if (!state)
        return;
    HWND focus = FocusedControl(dlg);
    if (!focus || focus == state->lastSeenFocus)
        return;
    state->lastSeenFocus = focus;
    state->savedFocus = focus;
    ShowDefaultButton(dlg, focus);
}

void RestoreFocus(HWND dlg) {
    auto state = StateOf(dlg);
    HWND target = state ? state->savedFocus : nullptr;
    if (!target || !IsChild(dlg, target) || !TakesFocus(target)) {
        target = GetNextDlgTabItem(dlg, nullptr, FALSE);
    }
    if (target)
        SetDialogFocus(dlg, target);
}

void PressDefaultButton(HWND dlg) {
    HWND focus = FocusedControl(dlg);
    HWND button = nullptr;
    int id = IDOK;
    if (focus && IsPushButton(DialogCode(focus, nullptr))) {
        button = focus;
        id = GetDlgCtrlID(focus);
    } else {
        LRESULT defId = SendMessageA(dlg, DM_GETDEFID, 0, 0);
        if (HIWORD(defId) == DC_HASDEFID)
            id = LOWORD(defId);
        button = GetDlgItem(dlg, id);
    }
    if (button && !IsWindowEnabled(button))
        return;
    SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

void PressCancel(HWND dlg) {
    HWND cancel = GetDlgItem(dlg, IDCANCEL);
    if (cancel && !IsWindowEnabled(cancel))
        return;
    SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                 reinterpret_cast<LPARAM>(cancel));
}

void MoveInGroup(HWND dlg, bool previous) {
    HWND focus = FocusedControl(dlg);
    if (!focus)
        return;
    HWND candidate = focus;
    for (size_t tries = DialogControls(dlg).size(); tries > 0; --tries) {
        candidate = GetNextDlgGroupItem(dlg, candidate, previous);
        if (!candidate || candidate == focus)
            return;
        if (TakesFocus(candidate)) {
            SetDialogFocus(dlg, candidate);
            return;
        }
    }
}

// Alt+letter, or a plain letter when the focused control does not take characters: the
// button whose caption carries the mnemonic is pressed, a label gives the focus to the
// control after it.
bool ActivateMnemonic(HWND dlg, unsigned char typed) {
    char wanted = static_cast<char>(std::toupper(typed));
    if (!std::isalnum(typed))
        return false;
    std::vector<HWND> controls = DialogControls(dlg);
    int count = static_cast<int>(controls.size());
    int start = IndexOf(controls, FocusedControl(dlg));
    for (int step = 1; step <= count; ++step) {
        int i = (start + step) % count;
        if (start < 0)
            i = step - 1;
        HWND c = controls[i];
        if (!IsUsable(c))
            continue;
        UINT code = DialogCode(c, nullptr);
        bool label = IsLabel(c);
        if (!label && !(code & DLGC_BUTTON))
            continue;  // an edit's text is content, not a label
        if ((code & DLGC_STATIC) && (StyleOf(c) & SS_NOPREFIX))
            continue;
        char text[256] = "";
        GetWindowTextA(c, text, sizeof text);
        if (MnemonicOf(text) != wanted)
            continue;
        if (label) {
            for (int j = i + 1; j < count; ++j) {
                if (TakesFocus(controls[j])) {
                    SetDialogFocus(dlg, controls[j]);
                    break;
                }
            }
        } else if (IsPushButton(code)) {
            SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(c), BN_CLICKED),
                         reinterpret_cast<LPARAM>(c));
        } else {
            SetDialogFocus(dlg, c);
            SendMessageA(c, BM_CLICK, 0, 0);
        }
        return true;
    }
    return false;
}

// A key that scrolls the dialog's list box from anywhere in the dialog, and how: a list
// without WS_TABSTOP is out of the keyboard's reach, and a terminal's user has no mouse to
// spare, so these keys scroll it as a click on its scroll bars would, selecting nothing.
struct PagingKey {
    UINT keyMessage;  // WM_KEYDOWN, or WM_SYSKEYDOWN for a key with Alt
    int vk;
    bool ctrl;  // taken only with Ctrl held
    UINT scrollMessage;
    int action;
};
constexpr PagingKey kPagingKeys[] = {
    {WM_KEYDOWN, VK_PRIOR, false, WM_VSCROLL, SB_PAGEUP},
    {WM_KEYDOWN, VK_NEXT, false, WM_VSCROLL, SB_PAGEDOWN},
    {WM_KEYDOWN, VK_HOME, true, WM_VSCROLL, SB_TOP},
    {WM_KEYDOWN, VK_END, true, WM_VSCROLL, SB_BOTTOM},
    {WM_KEYDOWN, VK_UP, true, WM_VSCROLL, SB_LINEUP},
    {WM_KEYDOWN, VK_DOWN, true, WM_VSCROLL, SB_LINEDOWN},
    {WM_SYSKEYDOWN, VK_LEFT, false, WM_HSCROLL, SB_PAGELEFT},
    {WM_SYSKEYDOWN, VK_RIGHT, false, WM_HSCROLL, SB_PAGERIGHT},
};

const PagingKey* PagingKeyOf(const MSG* msg) {
    bool ctrl = GetKeyState(VK_CONTROL) < 0;
    for (const PagingKey& key : kPagingKeys) {
        if (key.keyMessage == msg->message && static_cast<WPARAM>(key.vk) == msg->wParam &&
            (!key.ctrl || ctrl)) {
            return &key;
        }
    }
    return nullptr;
}

// Scrolls the dialog's list with a paging key that the focused control has no use for: a
// control that wants every key keeps them all, and a focused list box its keys without Alt,
// which move its selection. The list is the focused one, else the dialog's first.
bool ScrollListByKey(HWND dlg, const MSG* msg, UINT code) {
    const PagingKey* key = PagingKeyOf(msg);
    if (!key || (code & (DLGC_WANTALLKEYS | DLGC_WANTMESSAGE)))
        return false;
    HWND list = nullptr;
    HWND focus = FocusedControl(dlg);
    if (focus && IsClass(focus, "LISTBOX")) {
        if (key->keyMessage == WM_KEYDOWN)
            return false;
        list = focus;
    } else {
        for (HWND c : DialogControls(dlg)) {
            if (IsClass(c, "LISTBOX") && IsUsable(c)) {
                list = c;
                break;
            }
        }
    }
    if (!list)
        return false;
    SendMessageA(list, key->scrollMessage, MAKEWPARAM(key->action, 0), 0);
    return true;
}

// The keys the manager answers itself; false lets the message go to its window.
bool HandleDialogKey(HWND dlg, const MSG* msg) {
    switch (msg->message) {
        case WM_KEYDOWN: {
            UINT code = DialogCode(msg->hwnd, msg);
            if (code & DLGC_WANTALLKEYS)
                return false;
            if (ScrollListByKey(dlg, msg, code))
                return true;
            switch (msg->wParam) {
                case VK_TAB: {
                    if (code & DLGC_WANTTAB)
                        return false;
                    bool back = GetKeyState(VK_SHIFT) < 0;
                    HWND next = GetNextDlgTabItem(dlg, FocusedControl(dlg), back);
                    if (next)
                        SetDialogFocus(dlg, next);
                    return true;
                }
                case VK_LEFT:
                case VK_UP:
                case VK_RIGHT:
                case VK_DOWN:
                    if (code & DLGC_WANTARROWS)
                        return false;
                    MoveInGroup(dlg, msg->wParam == VK_LEFT || msg->wParam == VK_UP);
                    return true;
                case VK_RETURN:
                    PressDefaultButton(dlg);
                    return true;
                case VK_ESCAPE:
                    PressCancel(dlg);
                    return true;
                default:
                    return false;
            }
        }
        case WM_SYSKEYDOWN:
            if (msg->wParam == VK_F4) {  // Alt+F4 closes the dialog as its close box does
                PostMessageA(dlg, WM_SYSCOMMAND, SC_CLOSE, 0);
                return true;
            }
            return ScrollListByKey(dlg, msg, DialogCode(msg->hwnd, msg));
        case WM_CHAR: {
            UINT code = DialogCode(msg->hwnd, msg);
            if (code & (DLGC_WANTCHARS | DLGC_WANTALLKEYS))
                return false;
            return ActivateMnemonic(dlg, static_cast<unsigned char>(msg->wParam));
        }
        case WM_SYSCHAR:
            return ActivateMnemonic(dlg, static_cast<unsigned char>(msg->wParam));
        default:
            return false;
    }
}

int DivideOutward(int value, int divisor, bool up) {
    int quotient = value / divisor;
    int rest = value % divisor;
    if (rest != 0 && (rest > 0) == up)
        quotient += up ? 1 : -1;
    return quotient;
}

int ColumnOf(int units, const DialogScale& scale) {
    return DivideRounded(units * scale.columns, kHorizontalUnitsStep);
}

int RowOf(int units, const DialogScale& scale) {
    return DivideRounded(units * scale.rows, kVerticalUnitsStep);
}

void MapUnits(RECT* rect, const DialogScale& scale) {
    rect->left = ColumnOf(rect->left, scale);
    rect->right = ColumnOf(rect->right, scale);
    rect->top = RowOf(rect->top, scale);
    rect->bottom = RowOf(rect->bottom, scale);
}

// A template rectangle in cells. Its four edges are mapped each on its own, so that a control
// that lies inside another in dialog units (a text inside its frame, a list inside its group)
// still lies inside it in cells; mapping the position and the size instead can make the inner
// one a cell larger than the room it has.
RECT MapTemplateRect(short x, short y, short cx, short cy, const DialogScale& scale) {
    RECT at{x, y, x + cx, y + cy};
    MapUnits(&at, scale);
    return at;
}

// Group boxes and frames draw their lines on the cells that hold their edges, so they are mapped
// outwards: whatever lies inside them in dialog units keeps a cell clear of the line.
bool IsContainer(const res::DialogItemTemplate& item) {
    if (strcasecmp(item.className, "BUTTON") == 0)
        return (item.style & BS_TYPEMASK) == BS_GROUPBOX;
    if (strcasecmp(item.className, "STATIC") != 0)
        return false;
    switch (item.style & SS_TYPEMASK) {
        case SS_BLACKFRAME:
        case SS_GRAYFRAME:
        case SS_WHITEFRAME:
            return true;
        default:
            return false;
    }
}

bool LiesInside(const res::DialogItemTemplate& inner, const res::DialogItemTemplate& outer) {
    return inner.x > outer.x && inner.y > outer.y && inner.x + inner.cx < outer.x + outer.cx &&
           inner.y + inner.cy < outer.y + outer.cy;
}

bool IsTextControl(const res::DialogItemTemplate& item) {
    if (strcasecmp(item.className, "STATIC") != 0)
        return true;
    switch (item.style & SS_TYPEMASK) {
        case SS_LEFT:
        case SS_CENTER:
        case SS_RIGHT:
        case SS_SIMPLE:
        case SS_LEFTNOWORDWRAP:
            return true;
        default:
            return false;
    }
}

// The cells of every control of a template, in template order. Containers are mapped outwards;
// a control inside a container in dialog units is then kept off the container's lines, by
// taking cells from its own edges where rounding put it on them; text controls keep one row.
std::vector<RECT> LayOutControls(const res::DialogTemplate& dialog, const DialogScale& scale) {
    std::vector<RECT> cells(static_cast<size_t>(dialog.itemCount));
    auto across = [&scale](int units, bool up) {
        return DivideOutward(units * scale.columns, kHorizontalUnitsStep, up);
    };
    auto down = [&scale](int units, bool up) {
        return DivideOutward(units * scale.rows, kVerticalUnitsStep, up);
    };
    for (int i = 0; i < dialog.itemCount; ++i) {
        const res::DialogItemTemplate& item = dialog.items[i];
        if (IsContainer(item)) {
            cells[i] = RECT{across(item.x, false), down(item.y, false),
                            across(item.x + item.cx, true), down(item.y + item.cy, true)};
        } else {
            cells[i] = MapTemplateRect(item.x, item.y, item.cx, item.cy, scale);
        }
    }
    for (int i = 0; i < dialog.itemCount; ++i) {
        RECT& r = cells[i];
        for (int j = 0; j < dialog.itemCount; ++j) {
            if (j == i || !IsContainer(dialog.items[j]) ||
                !LiesInside(dialog.items[i], dialog.items[j])) {
                continue;
            }
            const RECT& frame = cells[j];
            r.left = std::max<LONG>(r.left, frame.left + 1);
            r.top = std::max<LONG>(r.top, frame.top + 1);
            r.right = std::min<LONG>(r.right, frame.right - 1);
            r.bottom = std::min<LONG>(r.bottom, frame.bottom - 1);
        }
        if (r.right <= r.left)
            r.right = r.left + 1;
        if (r.bottom <= r.top && IsTextControl(dialog.items[i]))
            r.bottom = r.top + 1;
    }
    return cells;
}

DWORD TemplateExStyle(const res::DialogTemplate& dialog) {
    DWORD exStyle = dialog.exStyle;
    if (dialog.style & DS_MODALFRAME)
        exStyle |= WS_EX_DLGMODALFRAME;
    return exStyle;
}

// The cells that the window of a top-level template takes at `scale`: its client area and frame.
SIZE WindowCells(const res::DialogTemplate& dialog, const DialogScale& scale) {
    RECT client = MapTemplateRect(dialog.x, dialog.y, dialog.cx, dialog.cy, scale);
    Insets frame = TopLevelInsets(dialog.style, TemplateExStyle(dialog));
    return SIZE{client.right - client.left + frame.left + frame.right,
                client.bottom - client.top + frame.top + frame.bottom};
}

// Whether a window of `length` cells, centred over the whole screen's `screen` cells as the
// program centres its dialogs over its main window, lies whole from cell `first` on.
bool FitsCentred(int length, int screen, int first) {
    int at = screen / 2 - length / 2;
    return at >= first && at + length <= screen;
}

// The largest count of cells per `step` units, `least` or more, at which `fits` holds. A
// template of `span` units takes about span * count / step cells, so none beyond a count at
// which the widest (tallest) one would outgrow the screen needs trying.
template <typename Fits>
int LargestFitting(int least, int step, int span, int screen, Fits&& fits) {
    int best = least;
    int last = step * (screen + 2) / std::max(span, 1) + 1;
    for (int count = least + 1; count <= last; ++count) {
        if (fits(count))
            best = count;
    }
    return best;
}

// The scale of a dialog created now: the largest at which every top-level dialog template of
// the program lies whole on the screen, centred over a main window that fills it, below that
// window's caption and menu bar.
DialogScale ScaleForScreen() {
    int cols = GetSystemMetrics(SM_CXSCREEN);
    int rows = GetSystemMetrics(SM_CYSCREEN);
    std::vector<const res::DialogTemplate*> dialogs;
    int widest = 0, tallest = 0;
    for (const res::DialogTemplate* dialog : res::AllDialogs()) {
        if (dialog->style & WS_CHILD)
            continue;  // lies inside its parent, whatever the screen
        dialogs.push_back(dialog);
        widest = std::max<int>(widest, dialog->cx);
        tallest = std::max<int>(tallest, dialog->cy);
    }
    DialogScale scale = kSmallestScale;
    if (dialogs.empty())
        return scale;
    scale.columns = LargestFitting(
        kSmallestScale.columns, kHorizontalUnitsStep, widest, cols, [&](int columns) {
            DialogScale tried{columns, kSmallestScale.rows};
            return std::all_of(dialogs.begin(), dialogs.end(), [&](const auto* dialog) {
                return FitsCentred(WindowCells(*dialog, tried).cx, cols, 0);
            });
        });
    scale.rows =
        LargestFitting(kSmallestScale.rows, kVerticalUnitsStep, tallest, rows, [&](int count) {
            DialogScale tried{kSmallestScale.columns, count};
            return std::all_of(dialogs.begin(), dialogs.end(), [&](const auto* dialog) {
                return FitsCentred(WindowCells(*dialog, tried).cy, rows, kMainWindowTopRows);
            });
        });
    return scale;
}

int TemplateDefaultId(const res::DialogTemplate& dialog) {
    for (int i = 0; i < dialog.itemCount; ++i) {
        const res::DialogItemTemplate& item = dialog.items[i];
        if (strcasecmp(item.className, "BUTTON") == 0 &&
            (item.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
            return item.id;
        }
    }
    return 0;
}

// Sizes the dialog so that its client area is `client` and puts that client area where the
// template says: relative to the owner's client area (to the screen with DS_ABSALIGN or no
// owner), centred on the screen with DS_CENTER; a top-level dialog that fits the screen is
// kept on it.
void PlaceDialog(HWND dlg, HWND owner, DWORD style, const RECT& client) {
    RECT window{}, inside{};
    GetWindowRect(dlg, &window);
    GetClientRect(dlg, &inside);
    POINT origin{0, 0};
    ClientToScreen(dlg, &origin);
    if (style & WS_CHILD) {
        POINT parentOrigin{0, 0};
        ClientToScreen(GetParent(dlg), &parentOrigin);
        origin.x -= parentOrigin.x;
        origin.y -= parentOrigin.y;
        window.left -= parentOrigin.x;
        window.top -= parentOrigin.y;
    }
    int frameLeft = origin.x - window.left;
    int frameTop = origin.y - window.top;
    int width = (client.right - client.left) + (window.right - window.left) - inside.right;
    int height = (client.bottom - client.top) + (window.bottom - window.top) - inside.bottom;

    POINT at{client.left, client.top};
    int x, y;
    if (style & WS_CHILD) {
        x = at.x - frameLeft;
        y = at.y - frameTop;
    } else {
        int screenCols = GetSystemMetrics(SM_CXSCREEN);
        int screenRows = GetSystemMetrics(SM_CYSCREEN);
        if (style & DS_CENTER) {
            x = (screenCols - width) / 2;
            y = (screenRows - height) / 2;
        } else {
            if (owner && !(style & DS_ABSALIGN))
                ClientToScreen(owner, &at);
            x = at.x - frameLeft;
            y = at.y - frameTop;
        }
        x = std::max(0, std::min(x, screenCols - width));
        y = std::max(0, std::min(y, screenRows - height));
    }
    SetWindowPos(dlg, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

HWND CreateControl(HWND dlg, HINSTANCE instance, const res::DialogItemTemplate& item,
                   const RECT& r) {
    HWND control =
        CreateWindowExA(item.exStyle, item.className, item.text ? item.text : "", item.style,
                        r.left, r.top, r.right - r.left, r.bottom - r.top, dlg,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(item.id)), instance, nullptr);
    if (control)
        AddDialogControl(dlg, control);
    return control;
}

// Builds the dialog of `dialog` hidden, with its controls, and runs WM_INITDIALOG. Null when the
// window or one of its controls cannot be created.
HWND CreateFromTemplate(HINSTANCE instance, const res::DialogTemplate& dialog, HWND owner,
                        DLGPROC proc, LPARAM param) {
    DialogScale scale = ScaleForScreen();
    RECT client = MapTemplateRect(dialog.x, dialog.y, dialog.cx, dialog.cy, scale);
    DWORD style = dialog.style & ~WS_VISIBLE;
    DWORD exStyle = TemplateExStyle(dialog);
    HWND dlg = CreateWindowExA(exStyle, kDialogClassName, dialog.caption ? dialog.caption : "",
                               style, 0, 0, client.right - client.left, client.bottom - client.top,
                               owner, nullptr, instance, nullptr);
    if (!dlg)
        return nullptr;
    BeginDialog(dlg, TemplateDefaultId(dialog));
    if (auto state = StateOf(dlg))
        state->scale = scale;
    SetWindowLongPtrA(dlg, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(proc));
    PlaceDialog(dlg, owner, style, client);
    std::vector<RECT> cells = LayOutControls(dialog, scale);
    for (int i = 0; i < dialog.itemCount; ++i) {
        if (!CreateControl(dlg, instance, dialog.items[i], cells[i])) {
            DestroyWindow(dlg);
            return nullptr;
        }
    }
    ShowDefaultButton(dlg, nullptr);

    HWND first = GetNextDlgTabItem(dlg, nullptr, FALSE);
    LRESULT wantsFocus = SendMessageA(dlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param);
    if (!IsWindow(dlg))
        return nullptr;
    if ((wantsFocus || !proc) && first) {
        SetDialogFocus(dlg, first);
    } else {
        NoteFocus(dlg);
    }
    return dlg;
}

void ActivateWindow(HWND window) {
    if (GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId()) {
        SetActiveWindow(window);
    } else {
        SetForegroundWindow(window);
    }
}

INT_PTR RunModal(HWND dlg, HWND owner, HWND activateAfter, const std::function<void()>& onShown) {
    auto state = StateOf(dlg);
    if (!state) {
        BeginDialog(dlg, 0);
        state = StateOf(dlg);
    }
    bool ownerWasEnabled = owner && IsWindow(owner) && IsWindowEnabled(owner);
    if (ownerWasEnabled)
        EnableWindow(owner, FALSE);
    if (!state->ended && IsWindow(dlg)) {
        ShowWindow(dlg, SW_SHOW);
        ActivateWindow(dlg);
        if (!FocusedControl(dlg))
            RestoreFocus(dlg);
        UpdateWindow(dlg);
    }
    if (onShown)
        onShown();

    MSG msg;
    bool quit = false;
    while (!state->ended && IsWindow(dlg)) {
        if (!GetModalMessage(&msg, &quit))
            break;
        if (!IsDialogMessageA(dlg, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    INT_PTR result = (state->ended && !quit) ? state->result.load() : 0;

    if (ownerWasEnabled && IsWindow(owner))
        EnableWindow(owner, TRUE);
    if (activateAfter && IsWindow(activateAfter) && IsWindowEnabled(activateAfter)) {
        ActivateWindow(activateAfter);
    }
    if (IsWindow(dlg))
        DestroyWindow(dlg);
    return result;
}

}  // namespace

int DivideRounded(int value, int divisor) {
    if (value >= 0)
        return (2 * value + divisor) / (2 * divisor);
    return -((-2 * value + divisor) / (2 * divisor));
}

void BeginDialog(HWND dlg, int defaultId) {
    auto state = std::make_shared<DialogState>();
    state->defaultId = defaultId;
    std::lock_guard<std::mutex> lock(Dialogs().lock);
    Dialogs().dialogs[dlg] = std::move(state);
}

void AddDialogControl(HWND dlg, HWND control) {
    auto state = StateOf(dlg);
    if (!state)
        return;
    std::lock_guard<std::mutex> lock(Dialogs().lock);
    state->controls.push_back(control);
}

void SetDialogFocus(HWND dlg, HWND control) {
    if (!control || !IsWindow(control))
        return;
    if (DialogCode(control, nullptr) & DLGC_HASSETSEL)
        SendMessageA(control, EM_SETSEL, 0, -1);
    SetFocus(control);
    if (auto state = StateOf(dlg)) {
        state->savedFocus = control;
        state->lastSeenFocus = control;
    }
    ShowDefaultButton(dlg, control);
}

INT_PTR RunModalDialog(HWND dlg, HWND owner, HWND activateAfter,
                       const std::function<void()>& onShown) {
    return RunModal(dlg, owner, activateAfter, onShown);
}

void RegisterDialogClass() {
    WNDCLASSA wc{};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = DefDlgProcA;
    wc.cbWndExtra = 3 * sizeof(LONG_PTR);  // DWLP_MSGRESULT, DWLP_DLGPROC, DWLP_USER
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    wc.lpszClassName = kDialogClassName;
    RegisterClassA(&wc);
}

}  // namespace winlayer

using winlayer::StateOf;

extern "C" {

LRESULT WINAPI DefDlgProcA(HWND hDlg, UINT Msg, WPARAM wParam, LPARAM lParam) {
    DLGPROC proc = reinterpret_cast<DLGPROC>(GetWindowLongPtrA(hDlg, DWLP_DLGPROC));
    if (proc) {
        INT_PTR handled = proc(hDlg, Msg, wParam, lParam);
        if (!IsWindow(hDlg))
            return handled;
        if (handled) {
            if (winlayer::ReturnsValueDirectly(Msg))
                return handled;
            return GetWindowLongPtrA(hDlg, DWLP_MSGRESULT);
        }
    }
    switch (Msg) {
        case WM_INITDIALOG:
            return TRUE;
        case WM_CLOSE: {
            HWND cancel = GetDlgItem(hDlg, IDCANCEL);
            if (cancel && !IsWindowEnabled(cancel))
                return 0;
            PostMessageA(hDlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                         reinterpret_cast<LPARAM>(cancel));
            return 0;
        }
        case WM_SYSCOMMAND:
            if ((wParam & 0xFFF0) == SC_CLOSE) {
                SendMessageA(hDlg, WM_CLOSE, 0, 0);
                return 0;
            }
            break;
        case WM_ERASEBKGND: {
            HBRUSH brush = reinterpret_cast<HBRUSH>(
                SendMessageA(hDlg, WM_CTLCOLORDLG, wParam, reinterpret_cast<LPARAM>(hDlg)));
            if (!brush)
                brush = GetSysColorBrush(COLOR_BTNFACE);
            RECT client;
            GetClientRect(hDlg, &client);
            FillRect(reinterpret_cast<HDC>(wParam), &client, brush);
            return 1;
        }
        case WM_ACTIVATE:
            if (LOWORD(wParam) == WA_INACTIVE) {
                HWND focus = winlayer::FocusedControl(hDlg);
                auto state = StateOf(hDlg);
                if (focus && state)
                    state->savedFocus = focus;
            } else {
                winlayer::RestoreFocus(hDlg);
            }
            return 0;
        case WM_SETFOCUS:
            winlayer::RestoreFocus(hDlg);
            return 0;
        case WM_NEXTDLGCTL: {
            HWND target = LOWORD(lParam) ? reinterpret_cast<HWND>(wParam)
                                         : GetNextDlgTabItem(hDlg, winlayer::FocusedControl(hDlg),
                                                             wParam != 0);
            winlayer::SetDialogFocus(hDlg, target);
            return 0;
        }
        case DM_GETDEFID: {
            auto state = StateOf(hDlg);
            if (state && state->defaultId)
                return MAKELONG(state->defaultId, DC_HASDEFID);
            return 0;
        }
        case DM_SETDEFID: {
            auto state = StateOf(hDlg);
            if (!state)
                return FALSE;
            state->defaultId = static_cast<int>(wParam);
            winlayer::ShowDefaultButton(hDlg, winlayer::FocusedControl(hDlg));
            return TRUE;
        }
        case WM_NCDESTROY:
            winlayer::ForgetDialog(hDlg);
            break;
        default:
            break;
    }
    return DefWindowProcA(hDlg, Msg, wParam, lParam);
}

INT_PTR WINAPI DialogBoxParamA(HINSTANCE hInstance, LPCSTR lpTemplateName, HWND hWndParent,
                               DLGPROC lpDialogFunc, LPARAM dwInitParam) {
    const winlayer::res::DialogTemplate* dialog = winlayer::res::FindDialog(lpTemplateName);
    if (!dialog)
        return -1;
    HWND owner = winlayer::TopLevelOf(hWndParent);
    HWND dlg = winlayer::CreateFromTemplate(hInstance, *dialog, owner, lpDialogFunc, dwInitParam);
    if (!dlg)
        return -1;
    return winlayer::RunModal(dlg, owner, owner, {});
}

HWND WINAPI CreateDialogParamA(HINSTANCE hInstance, LPCSTR lpTemplateName, HWND hWndParent,
                               DLGPROC lpDialogFunc, LPARAM dwInitParam) {
    const winlayer::res::DialogTemplate* dialog = winlayer::res::FindDialog(lpTemplateName);
    if (!dialog)
        return nullptr;
    HWND owner = (dialog->style & WS_CHILD) ? hWndParent : winlayer::TopLevelOf(hWndParent);
    HWND dlg = winlayer::CreateFromTemplate(hInstance, *dialog, owner, lpDialogFunc, dwInitParam);
    if (dlg && (dialog->style & WS_VISIBLE))
        ShowWindow(dlg, SW_SHOWNORMAL);
    return dlg;
}

BOOL WINAPI EndDialog(HWND hDlg, INT_PTR nResult) {
    auto state = StateOf(hDlg);
    if (!state)
        return FALSE;
    state->result = nResult;
    state->ended = true;
    // A modal loop waiting on another thread only looks at the flag when a message arrives.
    if (GetWindowThreadProcessId(hDlg, nullptr) != GetCurrentThreadId()) {
        PostMessageA(hDlg, WM_NULL, 0, 0);
    }
    return TRUE;
}

BOOL WINAPI IsDialogMessageA(HWND hDlg, LPMSG lpMsg) {
    if (!hDlg || !lpMsg || !IsWindow(hDlg))
        return FALSE;
    if (lpMsg->hwnd != hDlg && !IsChild(hDlg, lpMsg->hwnd))
        return FALSE;
    if (!winlayer::HandleDialogKey(hDlg, lpMsg)) {
        TranslateMessage(lpMsg);
        DispatchMessageA(lpMsg);
    }
    if (IsWindow(hDlg))
        winlayer::NoteFocus(hDlg);
    return TRUE;
}

HWND WINAPI GetNextDlgTabItem(HWND hDlg, HWND hCtl, BOOL bPrevious) {
    std::vector<HWND> controls = winlayer::DialogControls(hDlg);
    int count = static_cast<int>(controls.size());
    int start = winlayer::IndexOf(controls, hCtl);
    for (int step = 1; step <= count; ++step) {
        int i;
        if (start < 0) {
            i = bPrevious ? count - step : step - 1;
        } else {
            i = ((start + (bPrevious ? -step : step)) % count + count) % count;
        }
        HWND c = controls[i];
        if ((winlayer::StyleOf(c) & WS_TABSTOP) && winlayer::IsUsable(c))
            return c;
    }
    return hCtl;
}

HWND WINAPI GetNextDlgGroupItem(HWND hDlg, HWND hCtl, BOOL bPrevious) {
    std::vector<HWND> controls = winlayer::DialogControls(hDlg);
    int count = static_cast<int>(controls.size());
    if (count == 0)
        return nullptr;
    int at = std::max(0, winlayer::IndexOf(controls, hCtl));
    int first = at;
    while (first > 0 && !(winlayer::StyleOf(controls[first]) & WS_GROUP))
        --first;
    int end = at + 1;
    while (end < count && !(winlayer::StyleOf(controls[end]) & WS_GROUP))
        ++end;
    int size = end - first;
    for (int step = 1; step <= size; ++step) {
        int offset = ((at - first + (bPrevious ? -step : step)) % size + size) % size;
        HWND c = controls[first + offset];
        if (winlayer::IsUsable(c))
            return c;
    }
    return hCtl;
}

BOOL WINAPI MapDialogRect(HWND hDlg, LPRECT lpRect) {
    auto state = StateOf(hDlg);
    if (!state) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (!lpRect)
        return FALSE;
    winlayer::MapUnits(lpRect, state->scale);
    return TRUE;
}

// The base units of a dialog created now, in cells: a character's width is 4 horizontal units
// and its height 8 vertical ones. They are seldom whole numbers of cells; the nearest, and at
// least one cell, is given.
LONG WINAPI GetDialogBaseUnits(void) {
    winlayer::DialogScale scale = winlayer::ScaleForScreen();
    int width = winlayer::DivideRounded(scale.columns * 4, winlayer::kHorizontalUnitsStep);
    int height = winlayer::DivideRounded(scale.rows * 8, winlayer::kVerticalUnitsStep);
    return MAKELONG(std::max(width, 1), std::max(height, 1));
}

}  // extern "C"
