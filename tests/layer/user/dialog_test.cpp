// The dialog manager with a real user-interface thread: a template dialog opened modally over a
// captioned main window, driven by headless keys and clicks.
#include <windows.h>
#include <winlayer/headless.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "modal_host.h"

namespace {

using modal_test::kIdFind;
using modal_test::kIdList;
using modal_test::kIdName;
using modal_test::ModalHost;
namespace headless = winlayer::headless;

RECT WindowRectOf(HWND hwnd) {
    RECT rect{};
    GetWindowRect(hwnd, &rect);
    return rect;
}

bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

UINT DialogCodeOf(HWND dlg, int id) {
    return static_cast<UINT>(SendMessageA(GetDlgItem(dlg, id), WM_GETDLGCODE, 0, 0));
}

TEST(DialogManager, UnknownTemplateFailsWithMinusOne) {
    ModalHost host;
    INT_PTR result = 0;
    host.OnHostThread([&] {
        result =
            DialogBoxParamA(GetModuleHandleA(nullptr), "NOSUCHDIALOG", host.window(), nullptr, 0);
    });
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(IsWindowEnabled(host.window()));
}

// Two dialogs the size of the program's lookup dialog and About box. Registered beside the test
// dialogs they are the largest, and hold the host's 80x25 screen at the smallest scale, 4
// horizontal and 11 vertical units a cell, at which the test dialogs' cells are given. The wide
// one has a name field, a button and a list that is no tab stop, as the lookup dialog has: at
// that scale the list shows 4 rows of 56 columns.
const winlayer::res::DialogItemTemplate kWideItems[] = {
    {"EDIT", "", kIdName, modal_test::kChild | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 0, 11, 19,
     139, 12, 1},
    {"BUTTON", "&Find", kIdFind, modal_test::kChild | BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 11, 48, 50,
     14, 2},
    {"LISTBOX", "", kIdList, modal_test::kChild | WS_BORDER | WS_VSCROLL | WS_HSCROLL | LBS_NOTIFY,
     0, 9, 82, 236, 70, 3},
};
const winlayer::res::DialogTemplate kProgramSizedDialogs[] = {
    {{"WIDEDIALOG", 0},
     modal_test::kDialogStyle,
     0,
     42,
     54,
     259,
     185,
     "Wide",
     nullptr,
     0,
     kWideItems,
     3},
    {{"TALLDIALOG", 0},
     modal_test::kDialogStyle,
     0,
     115,
     30,
     194,
     211,
     "Tall",
     nullptr,
     0,
     nullptr,
     0},
};
const winlayer::res::ResourceTable kProgramSizedTable = {nullptr, 0,       kProgramSizedDialogs,
                                                         2,       nullptr, 0};

void RegisterProgramSizedDialogs() {
    winlayer::res::RegisterResources(&kProgramSizedTable);
}

std::string Describe(const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) +
           "," + std::to_string(r.bottom);
}

// The cells of `units` in the dialog's own mapping; all -1 when MapDialogRect fails.
RECT Mapped(HWND dlg, RECT units) {
    return MapDialogRect(dlg, &units) ? units : RECT{-1, -1, -1, -1};
}

TEST(DialogManager, MapDialogRectRoundsToCells) {
    ModalHost host;
    RegisterProgramSizedDialogs();
    ASSERT_TRUE(host.OpenDialog("TESTDIALOG"));
    struct Case {
        RECT units;
        RECT cells;
    } cases[] = {
        {{0, 0, 4, 11}, {0, 0, 1, 1}},  // a column is 4 units, a row 11
        {{1, 3, 3, 8}, {0, 0, 1, 1}},   // a quarter rounds down, three quarters up
        {{2, 6, 6, 17}, {1, 1, 2, 2}},  // a half and more rounds up
        {{42, 54, 301, 239}, {11, 5, 75, 22}}, {{-2, -6, -6, -17}, {-1, -1, -2, -2}},
    };
    for (const Case& c : cases) {
        RECT r = Mapped(host.dialog(), c.units);
        EXPECT_TRUE(SameRect(r, c.cells)) << Describe(c.units) << " -> " << Describe(r);
    }
    EXPECT_EQ(GetDialogBaseUnits(), MAKELONG(1, 1));

    // Only a dialog has a mapping of its own.
    RECT r{0, 0, 4, 11};
    EXPECT_FALSE(MapDialogRect(nullptr, &r));
    EXPECT_FALSE(MapDialogRect(host.window(), &r));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

// The terminal's size sets the scale as a screen's font does: the largest number of cells per
// 16 horizontal and per 88 vertical units (4 and 8 at least) at which every dialog of the
// module, centred on the screen, lies whole below the main window's caption and menu bar. A
// dialog keeps the scale it was created with; the next one takes the screen's new size.
TEST(DialogManager, TheScreensSizeSetsTheScaleOfTheNextDialog) {
    ModalHost host;
    RegisterProgramSizedDialogs();
    struct Case {
        int cols, rows;
        int columnsPer16, rowsPer88;  // worked out by hand from the two dialogs' sizes
        SIZE wide;                    // the wide dialog's window, frame included
    } cases[] = {
        {80, 24, 4, 8, {66, 19}},    {79, 23, 4, 8, {66, 19}},    // no smaller than that
        {81, 26, 4, 8, {66, 19}},    {100, 30, 6, 10, {99, 23}},  //
        {132, 43, 8, 15, {132, 34}}, {160, 50, 9, 18, {147, 40}}, {200, 60, 12, 23, {196, 50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.cols) + "x" + std::to_string(c.rows));
        headless::Resize(c.cols, c.rows);
        ASSERT_TRUE(headless::WaitIdle());
        ASSERT_TRUE(host.OpenDialog("WIDEDIALOG"));
        HWND dlg = host.dialog();
        EXPECT_TRUE(
            SameRect(Mapped(dlg, RECT{0, 0, 16, 88}), RECT{0, 0, c.columnsPer16, c.rowsPer88}));
        RECT window = WindowRectOf(dlg);
        EXPECT_EQ(window.right - window.left, c.wide.cx);
        EXPECT_EQ(window.bottom - window.top, c.wide.cy);
        LONG base = GetDialogBaseUnits();  // a character: 4 by 8 units, to the nearest cell
        EXPECT_EQ(LOWORD(base), std::max(1, (c.columnsPer16 + 2) / 4));
        EXPECT_EQ(HIWORD(base), std::max(1, (2 * 8 * c.rowsPer88 + 88) / 176));

        // Open while the screen changes, it keeps its cells.
        headless::Resize(c.cols == 200 ? 80 : 200, c.rows == 60 ? 24 : 60);
        ASSERT_TRUE(headless::WaitIdle());
        EXPECT_TRUE(
            SameRect(Mapped(dlg, RECT{0, 0, 16, 88}), RECT{0, 0, c.columnsPer16, c.rowsPer88}));
        RECT after = WindowRectOf(dlg);
        EXPECT_EQ(after.right - after.left, c.wide.cx);
        EXPECT_EQ(after.bottom - after.top, c.wide.cy);
        host.EndOn({IDCANCEL});
        host.Key(VK_ESCAPE);
        ASSERT_TRUE(host.WaitDialogClosed());
    }
}

// The answer's lines for the paging test: 30 of 80 columns, each ending in its number.
std::string PagedEntry(int n) {
    char text[96];
    std::snprintf(text, sizeof text, "entry %02d %-67s#%02d", n, "and more", n);
    return text;
}

// The list's first text row on screen: entry `n` (counted from 1), its start or, scrolled
// fully right, its end.
bool ListStartsAt(HWND list, int n, bool scrolledRight) {
    RECT r = WindowRectOf(list);
    std::string first = headless::Screen()[static_cast<size_t>(r.top + 1)];
    std::string entry = PagedEntry(n);
    std::string start = entry.substr(0, 9);
    std::string end = entry.substr(entry.size() - 4);
    bool shown = first.find(scrolledRight ? end : start) != std::string::npos;
    bool hidden = first.find(scrolledRight ? start : end) == std::string::npos;
    return shown && hidden;
}

// With the focus in the name field or on a button, the paging keys scroll the list, which is no
// tab stop, as its scroll bars would: PageUp/PageDown a page (one line kept), Ctrl+Home and
// Ctrl+End to either end, Ctrl+Up/Ctrl+Down a line, Alt+Left/Alt+Right a page sideways. The
// selection stays as it was, and the keys that the focused control uses stay its own: End
// without Ctrl in the name field, and every paging key in a focused list.
TEST(DialogManager, PagingKeysScrollTheListFromAnywhereInTheDialog) {
    ModalHost host;
    RegisterProgramSizedDialogs();
    ASSERT_TRUE(host.OpenDialog("WIDEDIALOG"));
    HWND dlg = host.dialog();
    HWND list = GetDlgItem(dlg, kIdList);
    for (int n = 1; n <= 30; ++n)
        SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(PagedEntry(n).c_str()));
    SendMessageA(list, LB_SETHORIZONTALEXTENT, 80, 0);
    host.Type("name");
    ASSERT_EQ(host.FocusId(), kIdName);
    ASSERT_TRUE(ListStartsAt(list, 1, false)) << headless::ScreenText();

    struct Step {
        int vk;
        unsigned mods;
        int top;  // the first entry shown, from 1
        bool scrolledRight;
    } steps[] = {
        {VK_NEXT, 0, 4, false},
        {VK_NEXT, 0, 7, false},
        {VK_PRIOR, 0, 4, false},
        {VK_DOWN, headless::Ctrl, 5, false},
        {VK_UP, headless::Ctrl, 4, false},
        {VK_END, headless::Ctrl, 27, false},  // the last 4 entries
        {VK_END, 0, 27, false},               // the name field's own key
        {VK_RIGHT, headless::Alt, 27, true},
        {VK_HOME, headless::Ctrl, 1, true},
        {VK_LEFT, headless::Alt, 1, false},
        {VK_TAB, 0, 1, false},  // on to Find: the keys still scroll
        {VK_NEXT, 0, 4, false},
    };
    for (const Step& step : steps) {
        host.Key(step.vk, step.mods);
        SCOPED_TRACE("key " + std::to_string(step.vk) + " mods " + std::to_string(step.mods));
        EXPECT_TRUE(ListStartsAt(list, step.top, step.scrolledRight)) << headless::ScreenText();
        EXPECT_EQ(SendMessageA(list, LB_GETTOPINDEX, 0, 0), step.top - 1);
        EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), LB_ERR);
    }
    EXPECT_EQ(host.FocusId(), kIdFind);
    EXPECT_TRUE(host.DialogCommands().empty());
    char name[16] = "";
    GetDlgItemTextA(dlg, kIdName, name, sizeof name);
    EXPECT_STREQ(name, "name");

    // In the list itself they are its own keys: they move its selection.
    RECT r = WindowRectOf(list);
    host.Click(r.left + 2, r.top + 1);
    ASSERT_EQ(host.FocusId(), kIdList);
    EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), 3);
    host.Key(VK_NEXT);
    EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), 6);
}

// The template's rectangle, mapped to cells, is the client area, placed relative to the owner's
// client area; controls sit at their mapped rectangles with their complete template style.
TEST(DialogManager, TemplateGeometryAndStyles) {
    ModalHost host;
    RegisterProgramSizedDialogs();
    ASSERT_TRUE(host.OpenDialog("TESTDIALOG"));
    HWND dlg = host.dialog();

    RECT client{};
    GetClientRect(dlg, &client);
    EXPECT_EQ(client.right, 40);
    EXPECT_EQ(client.bottom, 9);
    POINT dialogOrigin{0, 0}, ownerOrigin{0, 0};
    ClientToScreen(dlg, &dialogOrigin);
    ClientToScreen(host.window(), &ownerOrigin);
    EXPECT_EQ(dialogOrigin.x - ownerOrigin.x, 5);
    EXPECT_EQ(dialogOrigin.y - ownerOrigin.y, 1);

    HWND edit = GetDlgItem(dlg, kIdName);
    RECT editRect = WindowRectOf(edit);
    MapWindowPoints(nullptr, dlg, reinterpret_cast<POINT*>(&editRect), 2);
    EXPECT_TRUE(SameRect(editRect, RECT{10, 1, 38, 2}));
    HWND units = nullptr;
    for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        char text[16] = "";
        GetWindowTextA(c, text, sizeof text);
        if (std::string(text) == "units")
            units = c;
    }
    ASSERT_NE(units, nullptr);
    RECT unitsRect = WindowRectOf(units);
    MapWindowPoints(nullptr, dlg, reinterpret_cast<POINT*>(&unitsRect), 2);
    // Edges map on their own: 2 units is half a cell (rounded up), 52 units is 13 cells; its
    // 8 units of height round to no row, and a text keeps one.
    EXPECT_TRUE(SameRect(unitsRect, RECT{1, 8, 13, 9}))
        << unitsRect.left << "," << unitsRect.top << "," << unitsRect.right << ","
        << unitsRect.bottom;
    EXPECT_EQ(
        static_cast<DWORD>(GetWindowLongA(edit, GWL_STYLE)) & ~static_cast<DWORD>(WS_DISABLED),
        modal_test::kChild | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL);
    EXPECT_EQ(GetWindow(dlg, GW_OWNER), host.window());
    EXPECT_TRUE(modal_test::ScreenShows("Test Dialog"));
}

// Tab and Shift+Tab walk the enabled tab stops in template order and wrap; the label and
// nothing else is skipped. Arrow keys move among the buttons of one group.
TEST(DialogManager, TabOrderWrapsAndArrowsStayInGroup) {
    ModalHost host;
    ASSERT_TRUE(host.OpenDialog("TESTDIALOG"));
    EXPECT_EQ(host.FocusId(), kIdName);  // WM_INITDIALOG returned TRUE: the first tab stop

    struct Step {
        int vk;
        unsigned mods;
        int focus;
    } steps[] = {
        {VK_TAB, 0, kIdFind},
        {VK_TAB, 0, IDCANCEL},
        {VK_TAB, 0, kIdList},
        {VK_TAB, 0, kIdName},
        {VK_TAB, headless::Shift, kIdList},
        {VK_TAB, headless::Shift, IDCANCEL},
        {VK_LEFT, 0, kIdFind},
        {VK_RIGHT, 0, IDCANCEL},
        {VK_DOWN, 0, kIdName},  // past the group's end, back to its first control that takes focus
    };
    for (const Step& step : steps) {
        host.Key(step.vk, step.mods);
        EXPECT_EQ(host.FocusId(), step.focus) << "after key " << step.vk << " mods " << step.mods;
    }

    // A disabled control is no tab stop.
    host.OnHostThread([&] { EnableWindow(GetDlgItem(host.dialog(), IDCANCEL), FALSE); });
    host.Key(VK_TAB);
    EXPECT_EQ(host.FocusId(), kIdFind);
    host.Key(VK_TAB);
    EXPECT_EQ(host.FocusId(), kIdList);
    EXPECT_TRUE(host.DialogCommands().empty());
}

// The edit's text is selected when the dialog gives it the focus, so typing replaces it.
TEST(DialogManager, InitialFocusSelectsEditText) {
    ModalHost host;
    ASSERT_TRUE(host.OpenDialog("TESTDIALOG"));
    host.Type("abc");
    char text[32] = "";
    GetDlgItemTextA(host.dialog(), kIdName, text, sizeof text);
    EXPECT_STREQ(text, "abc");
}

// Enter presses the default push button: the template's, or the focused push button, which
// takes the default look meanwhile; IDOK when there is none.
TEST(DialogManager, EnterPressesTheDefaultButton) {
    ModalHost host;
    ASSERT_TRUE(host.OpenDialog("TESTDIALOG"));
    HWND dlg = host.dialog();
    EXPECT_TRUE(DialogCodeOf(dlg, kIdFind) & DLGC_DEFPUSHBUTTON);

    host.Key(VK_RETURN);  // focus in the edit
    host.Key(VK_TAB);
    host.Key(VK_TAB);  // focus on Close
    EXPECT_TRUE(DialogCodeOf(dlg, IDCANCEL) & DLGC_DEFPUSHBUTTON);
    EXPECT_TRUE(DialogCodeOf(dlg, kIdFind) & DLGC_UNDEFPUSHBUTTON);
    host.Key(VK_RETURN);
    host.Key(VK_TAB);  // focus on the list: the template default comes back
    EXPECT_TRUE(DialogCodeOf(dlg, kIdFind) & DLGC_DEFPUSHBUTTON);
    EXPECT_TRUE(DialogCodeOf(dlg, IDCANCEL) & DLGC_UNDEFPUSHBUTTON);
    host.Key(VK_RETURN);
    EXPECT_EQ(host.DialogCommands(), (std::vector<WPARAM>{kIdFind, IDCANCEL, kIdFind}));
    EXPECT_EQ(host.dialogResult(), ModalHost::kStillOpen);

    host.EndOn({kIdFind});
    host.Key(VK_RETURN);
    ASSERT_TRUE(host.WaitDialogClosed());
    EXPECT_EQ(host.dialogResult(), kIdFind + 1000);
}

TEST(DialogManager, EnterWithoutDefaultButtonSendsIdOk) {
    ModalHost host;
    ASSERT_TRUE(host.OpenDialog("PLAINDIALOG"));
    host.Type("x");
    host.Key(VK_RETURN);
    EXPECT_EQ(host.DialogCommands(), (std::vector<WPARAM>{IDOK}));
}

// Esc, Alt+F4 and the caption's close box all reach the dialog procedure as WM_COMMAND with
// wParam exactly IDCANCEL; a procedure that ignores it keeps the dialog open.
TEST(DialogManager, CancelWaysReachTheProcedureAsIdCancel) {
    ModalHost host;
    ASSERT_TRUE(host.OpenDialog("TESTDIALOG"));
    HWND dlg = host.dialog();
    POINT closeBox = ModalHost::CloseBox(dlg);
    ASSERT_GE(closeBox.x, 0) << "no close box in the dialog's caption";

    host.Key(VK_ESCAPE);
    host.Key(VK_F4, headless::Alt);
    host.Click(closeBox.x, closeBox.y);
    EXPECT_EQ(host.DialogCommands(), (std::vector<WPARAM>{IDCANCEL, IDCANCEL, IDCANCEL}));
    EXPECT_TRUE(IsWindow(dlg));
    EXPECT_TRUE(IsWindowVisible(dlg));
    EXPECT_EQ(host.dialogResult(), ModalHost::kStillOpen);

    host.EndOn({IDCANCEL});
    host.Click(closeBox.x, closeBox.y);
    ASSERT_TRUE(host.WaitDialogClosed());
    EXPECT_EQ(host.dialogResult(), IDCANCEL + 1000);
    EXPECT_FALSE(IsWindow(dlg));
}

// Alt+mnemonic presses a button, or gives the focus to the control after a label; a plain
// letter does the same where the focused control takes no characters.
TEST(DialogManager, MnemonicsPressButtonsAndFollowLabels) {
    ModalHost host;
    ASSERT_TRUE(host.OpenDialog("TESTDIALOG"));
    host.Key(VK_TAB);  // Find
    host.Key(VK_TAB);  // Close
    host.Key('N', headless::Alt);
    EXPECT_EQ(host.FocusId(), kIdName);
    host.Key('F', headless::Alt);
    EXPECT_EQ(host.DialogCommands(), (std::vector<WPARAM>{kIdFind}));

    host.Type("f");  // typed into the edit, which wants characters
    EXPECT_EQ(host.DialogCommands().size(), 1u);
    host.Key(VK_TAB);
    host.Key(VK_TAB);  // Close, a button: a letter is a mnemonic there
    host.Type("f");
    EXPECT_EQ(host.DialogCommands(), (std::vector<WPARAM>{kIdFind, kIdFind}));
}

// While the dialog is up its owner is disabled, posted messages to the owner are still
// dispatched, and the owner's menu does not respond; afterwards the owner is enabled and
// active again.
TEST(DialogManager, OwnerDisabledWhileUpAndPostsStillDispatched) {
    ModalHost host;
    HWND main = host.window();
    ASSERT_TRUE(IsWindowEnabled(main));
    ASSERT_TRUE(host.OpenDialog("TESTDIALOG"));
    EXPECT_FALSE(IsWindowEnabled(main));
    EXPECT_EQ(GetForegroundWindow(), host.dialog());

    PostMessageA(main, ModalHost::kMarkerMessage, 7, 0);
    PostMessageA(main, ModalHost::kMarkerMessage, 8, 0);
    headless::WaitIdle();
    EXPECT_EQ(host.Markers(), (std::vector<WPARAM>{7, 8}));

    host.EndOn({IDCANCEL});
    host.Key(VK_ESCAPE);
    ASSERT_TRUE(host.WaitDialogClosed());
    headless::WaitIdle();
    EXPECT_TRUE(IsWindowEnabled(main));
    EXPECT_EQ(GetForegroundWindow(), main);
}

// WM_QUIT inside the modal loop ends the dialog with 0 and is posted again, so the thread's own
// loop ends with the code.
TEST(DialogManager, QuitEndsTheDialogAndIsReposted) {
    ModalHost host;
    ASSERT_TRUE(host.OpenDialog("TESTDIALOG"));
    HWND dlg = host.dialog();
    host.Post([] { PostQuitMessage(5); });
    ASSERT_TRUE(host.WaitDialogClosed());
    EXPECT_EQ(host.dialogResult(), 0);
    ASSERT_TRUE(host.WaitFinished());
    EXPECT_EQ(host.exitCode(), 5);
    EXPECT_FALSE(IsWindow(dlg));
}

constexpr UINT kAskResult = WM_USER + 50;
const HBRUSH kStaticBrush = reinterpret_cast<HBRUSH>(COLOR_INFOBK + 1);

// Answers kAskResult through DWLP_MSGRESULT and the static colour message with a brush.
INT_PTR CALLBACK AnsweringProc(HWND dlg, UINT message, WPARAM, LPARAM) {
    switch (message) {
        case kAskResult:
            SetWindowLongPtrA(dlg, DWLP_MSGRESULT, 42);
            return TRUE;
        case WM_CTLCOLORSTATIC:
            return reinterpret_cast<INT_PTR>(kStaticBrush);
        default:
            return FALSE;
    }
}

// A modeless dialog from the same template: shown at once, keys through IsDialogMessageA; the
// procedure's answers come back as DefDlgProcA's results.
TEST(DialogManager, ModelessDialogAndProcedureResults) {
    ModalHost host;
    HWND dlg = nullptr;
    host.OnHostThread([&] {
        dlg = CreateDialogParamA(GetModuleHandleA(nullptr), "TESTDIALOG", host.window(),
                                 AnsweringProc, 0);
    });
    ASSERT_NE(dlg, nullptr);
    headless::WaitIdle();
    EXPECT_TRUE(IsWindowVisible(dlg));
    EXPECT_TRUE(IsWindowEnabled(host.window()));  // only a modal dialog disables its owner

    EXPECT_EQ(SendMessageA(dlg, kAskResult, 0, 0), 42);
    EXPECT_EQ(SendMessageA(dlg, WM_CTLCOLORSTATIC, 0, 0), reinterpret_cast<LRESULT>(kStaticBrush));
    EXPECT_NE(SendMessageA(dlg, WM_CTLCOLOREDIT, 0, 0), 0);  // the default brush
    LRESULT defId = SendMessageA(dlg, DM_GETDEFID, 0, 0);
    EXPECT_EQ(HIWORD(defId), DC_HASDEFID);
    EXPECT_EQ(LOWORD(defId), kIdFind);

    MSG tab{dlg, WM_KEYDOWN, VK_TAB, 0, 0, {0, 0}};
    BOOL handled = FALSE;
    host.OnHostThread([&] {
        tab.hwnd = GetFocus();
        handled = IsDialogMessageA(dlg, &tab);
    });
    EXPECT_TRUE(handled);
    EXPECT_EQ(host.FocusId(), kIdFind);
    MSG other{host.window(), WM_KEYDOWN, VK_TAB, 0, 0, {0, 0}};
    EXPECT_FALSE(IsDialogMessageA(dlg, &other));  // not a message of the dialog's windows
    host.OnHostThread([&] { DestroyWindow(dlg); });
}

}  // namespace
