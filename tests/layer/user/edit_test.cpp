// The single-line edit: typing, the caret keys, Backspace and Delete by whole characters,
// selection, the limit, scrolling to keep the caret in view, the window text, paste, clicks,
// and what it tells its parent.
#include <gtest/gtest.h>
#include <winlayer/paint.h>

#include <algorithm>
#include <string>
#include <vector>

#include "control_host.h"
#include "driver.h"
#include "user/input.h"

namespace {

using controls_test::ControlHost;
using controls_test::Notification;

// Reads the text back through the public window call, so what is compared is the edit's raw bytes.
// The buffer holds 255 bytes and the terminator: a longer text would come back cut, and the
// comparison would then fail.
std::string TextOf(HWND edit) {
    char buffer[256];
    GetWindowTextA(edit, buffer, sizeof buffer);
    return buffer;
}

// Matches on the code alone and ignores the control id and handle, so a second control reporting
// the same code is counted too.
int Count(const std::vector<Notification>& notifications, int code) {
    return static_cast<int>(
        std::count_if(notifications.begin(), notifications.end(),
                      [code](const Notification& n) { return n.code == code; }));
}

// Where the caret shows on screen, as a cell of the edit's client area (-1 when it shows in no
// cell of the first row).
int CaretCell(ControlHost& host, HWND edit, int cols) {
    for (int x = 0; x < cols; ++x) {
        if (host.StyleOf(edit, x, 0).flags & winlayer::CellCaret)
            return x;
    }
    return -1;
}

// `host` has to stay declared before `edit`: members are initialized in that order, and the window
// is created through the host.
struct EditTest : ::testing::Test {
    ControlHost host;
    // Twelve columns by one row, with control id 10. The tests lean on both: views are 12 cells
    // long, and a notification to the parent carries the id.
    HWND edit = host.Create("EDIT", "", ES_AUTOHSCROLL | WS_TABSTOP, 2, 1, 12, 1, 10);

    void SetUp() override {
        // A fatal failure here keeps the test body from running, so no test goes on with a null
        // window.
        ASSERT_NE(edit, nullptr);
        host.Focus(edit);
        // Drops whatever creation and focusing reported, so each test's counts start with its own
        // input.
        host.ClearNotifications();
    }
};

TEST_F(EditTest, TypedBytesAreTextAndControlBytesAreNot) {
    host.Type("hello");
    EXPECT_EQ("hello", TextOf(edit));
    EXPECT_EQ(5, CaretCell(host, edit, 12));
    EXPECT_EQ(5, Count(host.Notifications(), EN_CHANGE));
    EXPECT_EQ((Notification{10, EN_CHANGE, edit}), host.Notifications().back());

    host.ClearNotifications();
    // Control characters are tried as typed bytes here and as keys below, since either way could
    // let one slip into the text.
    host.Type("\r\n\t\x1b\x7f");
    host.Key(VK_RETURN);
    host.Key(VK_TAB);
    host.Key(VK_ESCAPE);
    EXPECT_EQ("hello", TextOf(edit));
    EXPECT_EQ(0, Count(host.Notifications(), EN_CHANGE));

    host.Type(" \xE9t\xE9 \x80");  // 8-bit bytes are text
    EXPECT_EQ("hello \xE9t\xE9 \x80", TextOf(edit));
    // The stored bytes stay as typed, but these are not valid UTF-8 and are drawn as Windows-1252:
    // E9 shows as é and 80 as €. The text fills 11 cells, and the twelfth is blank.
    EXPECT_EQ("hello \xC3\xA9t\xC3\xA9 \xE2\x82\xAC ", host.Cells(edit)[0]);
    EXPECT_EQ(COLOR_WINDOW, host.StyleOf(edit, 0, 0).bg);
    EXPECT_EQ(COLOR_WINDOWTEXT, host.StyleOf(edit, 0, 0).fg);
    EXPECT_EQ(DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS, host.Send(edit, WM_GETDLGCODE));
}

TEST_F(EditTest, CaretKeysBackspaceAndDelete) {
    host.Type("abcdef");
    struct Step {
        int vk;
        const char* typed;  // typed after the key, may be empty
        const char* text;
        int caret;
    };
    // Each step starts from the text and caret the one before it left, so the order matters. From
    // "abcdef" with the caret at 6, two Lefts and an X give "abcdXef" with the caret at 5;
    // Backspace takes the X and Delete the e. The last five rows check that Right, Backspace and
    // Delete do nothing at the ends.
    const Step steps[] = {
        {VK_LEFT, "", "abcdef", 5},   {VK_LEFT, "X", "abcdXef", 5},  {VK_BACK, "", "abcdef", 4},
        {VK_DELETE, "", "abcdf", 4},  {VK_HOME, "<", "<abcdf", 1},   {VK_END, ">", "<abcdf>", 7},
        {VK_RIGHT, "", "<abcdf>", 7}, {VK_HOME, "", "<abcdf>", 0},   {VK_BACK, "", "<abcdf>", 0},
        {VK_END, "", "<abcdf>", 7},   {VK_DELETE, "", "<abcdf>", 7},
    };
    for (const Step& step : steps) {
        host.Key(step.vk);
        if (*step.typed)
            host.Type(step.typed);
        EXPECT_EQ(step.text, TextOf(edit)) << "key " << step.vk << " then '" << step.typed << "'";
        EXPECT_EQ(step.caret, CaretCell(host, edit, 12)) << "key " << step.vk;
    }
}

TEST_F(EditTest, AUtf8CharacterMovesAndGoesAsOne) {
    // Seven bytes (1 + 2 + 1 + 3) in five cells (1 + 1 + 1 + 2), so a caret that counted bytes or
    // characters instead of cells would miss the positions expected below.
    host.Send(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("a\u00E9b\u4E2D"));
    host.Key(VK_END);
    EXPECT_EQ(5, CaretCell(host, edit, 12));  // a, é, b, and a wide character
    host.Key(VK_LEFT);
    EXPECT_EQ(3, CaretCell(host, edit, 12));
    host.Key(VK_LEFT);
    host.Key(VK_LEFT);
    EXPECT_EQ(1, CaretCell(host, edit, 12));
    host.Key(VK_DELETE);
    EXPECT_EQ("ab\xE4\xB8\xAD", TextOf(edit));
    host.Key(VK_END);
    host.Key(VK_BACK);
    EXPECT_EQ("ab", TextOf(edit));
}

TEST_F(EditTest, SelectionIsReplacedByTyping) {
    host.Type("lookup name");
    host.Send(edit, EM_SETSEL, 0, -1);
    // Preset to 99 so that a message that failed to write them would show.
    DWORD start = 99, end = 99;
    EXPECT_EQ(MAKELONG(0, 11), host.Send(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                                         reinterpret_cast<LPARAM>(&end)));
    EXPECT_EQ(0u, start);
    EXPECT_EQ(11u, end);
    EXPECT_EQ(COLOR_HIGHLIGHT, host.StyleOf(edit, 3, 0).bg);
    host.Type("x");
    EXPECT_EQ("x", TextOf(edit));

    // The text is now "xyz" with the caret at 3; two shifted Lefts extend the selection back to 1,
    // and Backspace removes "yz" in one go.
    host.Type("yz");
    host.Key(VK_LEFT, winlayer::headless::Shift);
    host.Key(VK_LEFT, winlayer::headless::Shift);
    EXPECT_EQ(MAKELONG(1, 3), host.Send(edit, EM_GETSEL));
    host.Key(VK_BACK);
    EXPECT_EQ("x", TextOf(edit));

    host.Send(edit, EM_SETSEL, 5, 0);  // reversed and beyond the end: clamped
    EXPECT_EQ(MAKELONG(0, 1), host.Send(edit, EM_GETSEL));
    host.Send(edit, EM_SETSEL, static_cast<WPARAM>(-1), 0);  // removes the selection only
    EXPECT_EQ(MAKELONG(0, 0), host.Send(edit, EM_GETSEL));
    EXPECT_EQ("x", TextOf(edit));
}

TEST_F(EditTest, LimitCutsTypingButNotTheWindowText) {
    EXPECT_EQ(32767, host.Send(edit, EM_GETLIMITTEXT));
    host.Send(edit, EM_LIMITTEXT, 5);
    host.Type("abcdefgh");
    EXPECT_EQ("abcde", TextOf(edit));
    // How often the refusal is reported is left open: three letters are refused, and one notice is
    // enough.
    EXPECT_GE(Count(host.Notifications(), EN_MAXTEXT), 1);
    SetWindowTextA(edit, "longer than five");
    EXPECT_EQ("longer than five", TextOf(edit));
    EXPECT_EQ(16, GetWindowTextLengthA(edit));
}

TEST_F(EditTest, WindowTextIsTheEditsText) {
    host.Type("typed");
    EXPECT_EQ(5, GetWindowTextLengthA(edit));
    // Room for three characters and the terminator; the returned length leaves the terminator out.
    char small[4];
    EXPECT_EQ(3, GetWindowTextA(edit, small, sizeof small));
    EXPECT_STREQ("typ", small);

    host.ClearNotifications();
    EXPECT_TRUE(SetWindowTextA(edit, "set"));
    EXPECT_EQ("set", TextOf(edit));
    EXPECT_EQ(1, Count(host.Notifications(), EN_CHANGE));
    EXPECT_EQ("set", ControlHost::CutCells(host.Cells(edit)[0], 0, 3));
    // Setting the text also puts the caret at the start, with nothing selected.
    EXPECT_EQ(MAKELONG(0, 0), host.Send(edit, EM_GETSEL));

    HWND named = host.Create("EDIT", "initial", ES_AUTOHSCROLL, 2, 3, 12, 1, 11);
    EXPECT_EQ("initial", TextOf(named));
}

TEST_F(EditTest, KeepsTheCaretInViewWhenTheTextIsWiderThanTheField) {
    host.Type("abcdefghijklmnopqrst");  // 20 characters in 12 columns
    // The caret stands after the 20th character and needs a cell of its own, so the view starts at
    // column 9: eleven letters, j to t, then the caret's blank in cell 11.
    EXPECT_EQ("jklmnopqrst ", host.Cells(edit)[0]);
    EXPECT_EQ(11, CaretCell(host, edit, 12));
    host.Key(VK_HOME);
    EXPECT_EQ("abcdefghijkl", host.Cells(edit)[0]);
    EXPECT_EQ(0, CaretCell(host, edit, 12));
    // The caret goes to 12, one past the last visible cell, so the view moves by just one column:
    // 12 - 1 = cell 11.
    for (int i = 0; i < 12; ++i)
        host.Key(VK_RIGHT);
    EXPECT_EQ(11, CaretCell(host, edit, 12));
    EXPECT_EQ("bcdefghijklm", host.Cells(edit)[0]);
    host.Key(VK_END);
    // Deleting must bring the view back too, or the caret would be left outside an empty field.
    for (int i = 0; i < 20; ++i)
        host.Key(VK_BACK);
    EXPECT_EQ("            ", host.Cells(edit)[0]);
    EXPECT_EQ(0, CaretCell(host, edit, 12));
}

TEST(EditWithoutAutoScroll, StopsAtTheFieldsWidth) {
    ControlHost host;
    HWND edit = host.Create("EDIT", "", 0, 0, 0, 5, 1, 10);
    host.Focus(edit);
    host.Type("abcdefg");
    // Four letters and the caret's cell use up the five columns.
    EXPECT_EQ("abcd", TextOf(edit));
    EXPECT_GE(Count(host.Notifications(), EN_MAXTEXT), 1);
}

TEST_F(EditTest, APasteTakesTheClipboardsFirstLineAsItIs) {
    HWND source = host.Create("EDIT", "", ES_AUTOHSCROLL, 2, 3, 30, 1, 11);
    SetWindowTextA(source, "first\tline\r\nsecond");
    host.Send(source, EM_SETSEL, 0, -1);
    host.Send(source, WM_COPY);
    host.Type("<");
    host.Send(edit, WM_PASTE);
    host.Type(">");
    EXPECT_EQ("<first\tline>", TextOf(edit));

    host.Send(edit, EM_SETSEL, 1, 7);
    host.Send(edit, WM_CUT);
    EXPECT_EQ("<line>", TextOf(edit));
    host.Key(VK_END);
    host.Send(edit, WM_PASTE);
    EXPECT_EQ("<line>first\t", TextOf(edit));
}

// The terminal's own paste: into the focused edit, its first line, in order with the keys
// typed around it; with the focus on a button nothing changes.
TEST_F(EditTest, ATerminalPasteGoesIntoTheFocusedFieldOnly) {
    auto terminalPaste = [](const std::string& text) {
        winlayer::InputEvent paste;
        paste.kind = winlayer::InputEvent::Paste;
        paste.text = text;
        winlayer::RouteInput(paste);
    };
    // Terminals send a line break as CR, some as LF or CR LF.
    for (const char* lineBreak : {"\r", "\n", "\r\n"}) {
        SetWindowTextA(edit, "");
        terminalPaste(std::string("one") + lineBreak + "two");
        ASSERT_TRUE(winlayer::headless::WaitIdle());
        EXPECT_EQ("one", TextOf(edit))
            << "a line break as " << ::testing::PrintToString(std::string(lineBreak));
    }
    SetWindowTextA(edit, "");
    winlayer::headless::Type("a");
    terminalPaste("b\tc\r\nnext line");
    winlayer::headless::Type("d");
    ASSERT_TRUE(winlayer::headless::WaitIdle());
    EXPECT_EQ("ab\tcd", TextOf(edit));

    HWND button = host.Create("BUTTON", "OK", BS_PUSHBUTTON | WS_TABSTOP, 2, 3, 8, 1, 12);
    host.Focus(button);
    host.ClearNotifications();
    terminalPaste("x\ny");
    ASSERT_TRUE(winlayer::headless::WaitIdle());
    EXPECT_EQ("ab\tcd", TextOf(edit));
    EXPECT_TRUE(host.Notifications().empty()) << "the button was pressed";
}

TEST_F(EditTest, AClickPlacesTheCaretAndTakesTheFocus) {
    host.Type("abcdef");
    HWND other = host.Create("EDIT", "", 0, 2, 3, 12, 1, 11);
    host.Focus(other);
    EXPECT_EQ(-1, CaretCell(host, edit, 12));  // the caret follows the focus

    host.Click(edit, 2, 0);
    EXPECT_EQ(edit, host.FocusedWindow());
    EXPECT_EQ(2, CaretCell(host, edit, 12));
    host.Type("X");
    EXPECT_EQ("abXcdef", TextOf(edit));
    // The text is seven cells long here, so cell 11 is past its end.
    host.Click(edit, 11, 0);  // beyond the text: at its end
    host.Type("!");
    EXPECT_EQ("abXcdef!", TextOf(edit));
}

TEST_F(EditTest, DraggingAcrossTheTextSelectsWholeCharacters) {
    host.Send(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("ab\u00E9\u4E2Dcd"));
    // From between a and b to the middle of the wide character: it is taken whole.
    host.Drag(edit, {1, 0}, {{2, 0}, {4, 0}});
    EXPECT_EQ(MAKELONG(1, 7), host.Send(edit, EM_GETSEL));  // b, é (2 bytes), 中 (3 bytes)
    EXPECT_EQ(COLOR_HIGHLIGHT, host.StyleOf(edit, 2, 0).bg);
    // Dragged back to the left beyond the field: the selection runs to the start.
    host.Drag(edit, {3, 0}, {{-5, 0}});
    // Cell 3 is where the wide character begins, at byte 4, so a, b and é are selected and the
    // wide character is not.
    EXPECT_EQ(MAKELONG(0, 4), host.Send(edit, EM_GETSEL));
    host.Type("x");
    // The literal is split because c and d are hex digits and would otherwise be read as part of
    // the \xAD escape.
    EXPECT_EQ(
        "x\xE4\xB8\xAD"
        "cd",
        TextOf(edit));
}

TEST_F(EditTest, TypedUtf8GoesInWholeAndTheLimitCountsBytes) {
    // A character arrives as one WM_CHAR per byte.
    host.Type("\u00FC\u65E5");
    EXPECT_EQ("\xC3\xBC\xE6\x97\xA5", TextOf(edit));
    host.Key(VK_BACK);
    EXPECT_EQ("\xC3\xBC", TextOf(edit));

    host.Send(edit, EM_LIMITTEXT, 4);
    host.ClearNotifications();
    host.Type("\u65E5");  // three bytes where two fit: nothing goes in
    EXPECT_EQ("\xC3\xBC", TextOf(edit));
    // One notice for the whole character, although it arrives as three messages.
    EXPECT_EQ(1, Count(host.Notifications(), EN_MAXTEXT));
    // Two bytes fill the limit of four exactly, so the refused character left nothing behind.
    host.Type("\u00E9");
    EXPECT_EQ("\xC3\xBC\xC3\xA9", TextOf(edit));

    // A pasted text is cut where a character ends, and so is a text read into a short buffer.
    host.Send(edit, EM_LIMITTEXT, 6);
    // Six bytes to paste where two are free: not even the first character fits, so the text stays
    // as it is.
    HWND source = host.Create("EDIT", "\u4E2D\u4E2D", ES_AUTOHSCROLL, 2, 3, 30, 1, 11);
    host.Send(source, EM_SETSEL, 0, -1);
    host.Send(source, WM_COPY);
    host.Key(VK_END);
    host.Send(edit, WM_PASTE);
    EXPECT_EQ("\xC3\xBC\xC3\xA9", TextOf(edit));
    char shortBuffer[4];
    // Three bytes are usable, but é would end at byte 4, so the copy stops after ü.
    EXPECT_EQ(2, GetWindowTextA(edit, shortBuffer, sizeof shortBuffer));
    EXPECT_STREQ("\xC3\xBC", shortBuffer);
}

TEST_F(EditTest, ParentChoosesTheBackground) {
    host.AnswerColor(WM_CTLCOLOREDIT, GetSysColorBrush(COLOR_INFOBK));
    host.Type("x");
    // Cell 5 is past the typed letter, so the parent's brush must fill the empty part of the field
    // as well.
    EXPECT_EQ(COLOR_INFOBK, host.StyleOf(edit, 5, 0).bg);
}

}  // namespace
