// The dialog manager with a real user-interface thread: a template dialog opened modally over a
// captioned main window, driven by headless keys and clicks.
#include <windows.h>
#include <winlayer/headless.h>

#include <gtest/gtest.h>

#include <string>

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

TEST(DialogManager, MapDialogRectRoundsToCells) {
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
        RECT r = c.units;
        EXPECT_TRUE(MapDialogRect(nullptr, &r));
        EXPECT_TRUE(SameRect(r, c.cells))
            << c.units.left << "," << c.units.top << "," << c.units.right << "," << c.units.bottom
            << " -> " << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    }
    EXPECT_EQ(GetDialogBaseUnits(), MAKELONG(1, 1));
}

// The template's rectangle, mapped to cells, is the client area, placed relative to the owner's
// client area; controls sit at their mapped rectangles with their complete template style.
TEST(DialogManager, TemplateGeometryAndStyles) {
    ModalHost host;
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
