// Push buttons and group boxes: how they look (default, focused, pressed, 3-D), how they are
// clicked (mouse, Space, BM_CLICK) and what the parent hears, and the group box that never
// takes the focus and shows what it surrounds.
#include <gtest/gtest.h>
#include <winlayer/paint.h>

#include <string>
#include <vector>

#include "control_host.h"

namespace {

using controls_test::ControlHost;
using controls_test::Notification;

// Control id given to the buttons whose clicks are checked; it comes back as the first field of
// each expected Notification.
constexpr int kFind = 14;

TEST(PushButton, ShowsItsCaptionCentredBetweenBrackets) {
    ControlHost host;
    // The brackets take two of the 10 cells, so a four-letter caption has two blanks on each side
    // of it; the ampersand is not drawn and takes no cell.
    HWND plain = host.Create("BUTTON", "&Find", BS_PUSHBUTTON | WS_TABSTOP, 0, 0, 10, 1, 1);
    HWND byDefault = host.Create("BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 2, 10, 1, 2);
    HWND tall = host.Create("BUTTON", "Close", BS_PUSHBUTTON, 0, 4, 9, 3, 3);

    EXPECT_EQ("[  Find  ]", host.Cells(plain)[0]);
    // Column 3 is the bracket plus two blanks; only the letter after the ampersand is underlined.
    EXPECT_TRUE(host.StyleOf(plain, 3, 0).flags & winlayer::CellUnderline);  // the F
    EXPECT_FALSE(host.StyleOf(plain, 4, 0).flags & winlayer::CellUnderline);
    EXPECT_EQ("<   OK   >", host.Cells(byDefault)[0]);
    EXPECT_EQ((std::vector<std::string>{"         ", "[ Close ]", "         "}), host.Cells(tall));
    EXPECT_EQ(COLOR_BTNFACE, host.StyleOf(plain, 0, 0).bg);
    EXPECT_EQ(COLOR_BTNTEXT, host.StyleOf(plain, 4, 0).fg);

    // Focus shows in the caption's background. Column 4 falls inside the caption of both buttons,
    // so the same cell can be compared.
    host.Focus(plain);
    EXPECT_EQ(COLOR_HIGHLIGHT, host.StyleOf(plain, 4, 0).bg);
    EXPECT_NE(COLOR_HIGHLIGHT, host.StyleOf(byDefault, 4, 0).bg);

    host.AnswerColor(WM_CTLCOLORBTN, GetSysColorBrush(COLOR_INFOBK));
    // The colour is asked for while painting, so a button that is already drawn needs a repaint
    // before the new brush can show.
    InvalidateRect(byDefault, nullptr, FALSE);
    EXPECT_EQ(COLOR_INFOBK, host.StyleOf(byDefault, 0, 0).bg);

    // The plain button has the focus here and still reports itself as not the default: the code
    // follows the style, not the focus.
    EXPECT_EQ(DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON, host.Send(plain, WM_GETDLGCODE));
    EXPECT_EQ(DLGC_BUTTON | DLGC_DEFPUSHBUTTON, host.Send(byDefault, WM_GETDLGCODE));
}

TEST(PushButton, SetStyleMovesTheDefaultLook) {
    ControlHost host;
    HWND button = host.Create("BUTTON", "Find", BS_PUSHBUTTON, 0, 0, 10, 1, kFind);
    // The last argument, TRUE, asks for a redraw, which is why no InvalidateRect is needed before
    // the cells are read.
    host.Send(button, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
    EXPECT_EQ("<  Find  >", host.Cells(button)[0]);
    EXPECT_EQ(DLGC_BUTTON | DLGC_DEFPUSHBUTTON, host.Send(button, WM_GETDLGCODE));
    host.Send(button, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
    EXPECT_EQ("[  Find  ]", host.Cells(button)[0]);
    EXPECT_EQ(BS_PUSHBUTTON, GetWindowLongA(button, GWL_STYLE) & BS_TYPEMASK);
    EXPECT_TRUE(GetWindowLongA(button, GWL_STYLE) & WS_VISIBLE);  // only the type changes
}

TEST(PushButton, TheThreeDLookRaisesItWithAShadow) {
    // The look is set before the host exists and reset only after the inner block has destroyed
    // it, so the button lives wholly under one look. The EXPECT checks go on after a failure, so
    // the reset is still reached.
    winlayer::SetThreeDLook(true);
    {
        ControlHost host;
        HWND button = host.Create("BUTTON", "OK", BS_PUSHBUTTON, 1, 1, 10, 2, 1);
        std::vector<std::string> cells = host.Cells(button);
        // The shadow takes the last column and the second row, leaving a face of nine cells. Seven
        // lie between the brackets; OK uses two, and of the five blanks the odd one goes to the
        // right.
        EXPECT_EQ("[  OK   ]▄", cells[0]);
        EXPECT_EQ(" ▀▀▀▀▀▀▀▀▀", cells[1]);
        // The shadow is made of half blocks, so its colour is the foreground of those cells.
        EXPECT_EQ(COLOR_BTNSHADOW, host.StyleOf(button, 9, 0).fg);
        EXPECT_EQ(COLOR_BTNSHADOW, host.StyleOf(button, 5, 1).fg);

        host.Send(button, BM_SETSTATE, TRUE);  // pressed in: over where the shadow was
        cells = host.Cells(button);
        EXPECT_EQ(" [  OK   ]", cells[0]);
        EXPECT_EQ("          ", cells[1]);
    }
    winlayer::SetThreeDLook(false);
}

TEST(PushButton, AClickInsideSendsTheCommandOnce) {
    ControlHost host;
    HWND button = host.Create("BUTTON", "Find", BS_DEFPUSHBUTTON, 0, 0, 10, 1, kFind);
    host.Click(button, 4, 0);
    // BN_CLICKED is 0, so wParam is the id itself.
    EXPECT_EQ((std::vector<Notification>{{kFind, BN_CLICKED, button}}), host.Notifications());
    EXPECT_EQ(button, host.FocusedWindow());

    // Pressed, then released outside: no click.
    host.ClearNotifications();
    // GetCapture answers for the calling thread only, so it has to run on the thread that owns the
    // button.
    auto capture = [&] {
        HWND captured = nullptr;
        host.OnHostThread([&] { captured = GetCapture(); });
        return captured;
    };
    host.Send(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 0));
    // The state is masked because it holds other flags too, such as the focus that the first click
    // left on the button.
    EXPECT_TRUE(host.Send(button, BM_GETSTATE) & BST_PUSHED);
    EXPECT_EQ(button, capture());
    // (30, 5) lies outside the 10 by 1 button. Leaving it with the mouse down clears the pushed
    // look, and the release there gives up the capture without a notification.
    host.Send(button, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(30, 5));
    EXPECT_FALSE(host.Send(button, BM_GETSTATE) & BST_PUSHED);
    host.Send(button, WM_LBUTTONUP, 0, MAKELPARAM(30, 5));
    EXPECT_TRUE(host.Notifications().empty());
    EXPECT_EQ(nullptr, capture());

    // The list was still empty, so the single entry expected below can only come from BM_CLICK.
    host.Send(button, BM_CLICK);
    EXPECT_EQ((std::vector<Notification>{{kFind, BN_CLICKED, button}}), host.Notifications());
}

TEST(PushButton, SpaceClicksItOnlyWhenFocused) {
    ControlHost host;
    HWND button = host.Create("BUTTON", "Find", BS_PUSHBUTTON, 0, 0, 10, 1, kFind);
    HWND other = host.Create("BUTTON", "Mail", BS_PUSHBUTTON, 12, 0, 10, 1, 11);
    host.Focus(other);
    // Cleared after the focus change, so that only what the key causes is compared.
    host.ClearNotifications();
    host.Key(VK_SPACE);
    EXPECT_EQ((std::vector<Notification>{{11, BN_CLICKED, other}}), host.Notifications());

    host.Focus(button);
    host.ClearNotifications();
    // Compared as a whole, not masked: the focus flag must be the only one set.
    EXPECT_EQ(BST_FOCUS, host.Send(button, BM_GETSTATE));
    host.Key(VK_SPACE);
    host.Type("x");
    EXPECT_EQ((std::vector<Notification>{{kFind, BN_CLICKED, button}}), host.Notifications());
    EXPECT_EQ(BST_FOCUS, host.Send(button, BM_GETSTATE));  // no longer pushed
}

TEST(GroupBox, FramesWhatItSurroundsWithItsCaptionInTheTopEdge) {
    ControlHost host;
    HWND group = host.Create("BUTTON", "&Information", BS_GROUPBOX, 0, 0, 20, 5, 12);
    // The list's 18 by 3 cells at (1, 1) exactly fill the inside of the 20 by 5 frame, so a frame
    // drawn too far in would overwrite its text.
    HWND list = host.Create("LISTBOX", "", 0, 1, 1, 18, 3, 13);
    host.Send(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("inside the box"));

    std::vector<std::string> cells = host.Cells(group);
    // Corner, blank, 11 letters and blank make 14 cells; five line cells and the other corner
    // complete the 20.
    EXPECT_EQ("┌ Information ─────┐", cells[0]);
    EXPECT_EQ("│inside the box    │", cells[1]);
    EXPECT_EQ("│                  │", cells[3]);
    EXPECT_EQ("└──────────────────┘", cells[4]);
    EXPECT_TRUE(host.StyleOf(group, 2, 0).flags & winlayer::CellUnderline);

    EXPECT_EQ(DLGC_STATIC, host.Send(group, WM_GETDLGCODE));
    host.Focus(list);
    host.Click(group, 0, 2);  // its edge
    EXPECT_NE(group, host.FocusedWindow());
    // These messages go straight to the group box, so the result does not depend on which window a
    // real click would reach.
    host.Send(group, BM_CLICK);
    host.Send(group, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(0, 2));
    host.Send(group, WM_LBUTTONUP, 0, MAKELPARAM(0, 2));
    // The list was created without LBS_NOTIFY, so taking the focus adds no entry of its own here.
    EXPECT_TRUE(host.Notifications().empty());
}

}  // namespace
