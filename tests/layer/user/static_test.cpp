// Static controls: text wrapped at word boundaries and aligned, mnemonics, icons (and none when
// none is named), frames and filled rectangles, colours from the parent, and never the focus.
#include <gtest/gtest.h>
#include <winlayer/paint.h>

#include <string>
#include <vector>

#include "control_host.h"

namespace {

using controls_test::ControlHost;
using Rows = std::vector<std::string>;

// One table row: a control of cols by rows cells showing text in the given style. Each expected
// string is a full row padded with blanks to cols columns, in UTF-8, so "caf\xC3\xA9\xEF\xBF\xBD[m
// " is 8 cells though it holds more bytes.
struct TextCase {
    const char* name;
    DWORD style;
    const char* text;
    int cols, rows;
    Rows expected;
};

TEST(Static, LaysOutItsTextByStyle) {
    // When centring leaves an odd number of spare cells, the extra one goes to the right:
    // "Quorvel" is 7 wide in 20, so 13 cells are spare, 6 before it and 7 after.
    const TextCase cases[] = {
        {"words wrap",
         SS_LEFT,
         "The quick brown fox jumps",
         10,
         3,
         {"The quick ", "brown fox ", "jumps     "}},
        {"a word longer than the line is broken",
         SS_LEFT,
         "abcdefghijklmno",
         10,
         2,
         {"abcdefghij", "klmno     "}},
        {"line feeds start lines",
         SS_LEFT,
         "one\ntwo\r\nthree",
         6,
         3,
         {"one   ", "two   ", "three "}},
        {"lines beyond the height are not shown", SS_LEFT, "a b c d", 1, 2, {"a", "b"}},
        {"centred, each line",
         SS_CENTER,
         "Quorvel\nA small WHOIS client for you",
         20,
         3,
         {"      Quorvel       ", "A small WHOIS client", "      for you       "}},
        {"right aligned", SS_RIGHT, "to the right", 10, 2, {"    to the", "     right"}},
        {"mnemonic marker hidden", SS_LEFT, "&Name:", 8, 1, {"Name:   "}},
        {"no prefix shows the ampersand", SS_LEFT | SS_NOPREFIX, "&Name:", 8, 1, {"&Name:  "}},
        {"no word wrap cuts", SS_LEFTNOWORDWRAP, "too long to fit", 8, 1, {"too long"}},
        {"8-bit text and control bytes",
         SS_LEFT,
         "caf\xE9\x1b[m",
         8,
         1,
         {"caf\xC3\xA9\xEF\xBF\xBD[m "}},
    };
    for (const TextCase& c : cases) {
        // A fresh host for each case keeps one case's cells out of the next. The control sits at
        // (3,2), yet the rows compared start at its own corner.
        ControlHost host;
        HWND label = host.Create("STATIC", c.text, c.style, 3, 2, c.cols, c.rows, -1);
        EXPECT_EQ(c.expected, host.Cells(label)) << c.name;
    }
}

TEST(Static, MnemonicIsUnderlinedAndTextCanChange) {
    ControlHost host;
    HWND label = host.Create("STATIC", "&Name:", SS_LEFT, 0, 0, 8, 1, -1);
    // The marker takes no cell of its own, so column 0 is the underlined N and column 1 the plain
    // a.
    EXPECT_TRUE(host.StyleOf(label, 0, 0).flags & winlayer::CellUnderline);
    EXPECT_FALSE(host.StyleOf(label, 1, 0).flags & winlayer::CellUnderline);
    SetWindowTextA(label, "Other");
    EXPECT_EQ("Other   ", host.Cells(label)[0]);
    EXPECT_EQ(DLGC_STATIC, host.Send(label, WM_GETDLGCODE));
}

TEST(Static, IconShowsOnlyWhenOneIsNamedOrSet) {
    ControlHost host;
    HWND none = host.Create("STATIC", "", SS_ICON, 0, 0, 5, 2, -1);
    // For SS_ICON the text names an icon and is not shown. The control is 12 columns wide, so the
    // 10 letters of the name would fit and be seen if they were drawn as text.
    HWND missing = host.Create("STATIC", "NOSUCHICON", SS_ICON, 10, 0, 12, 2, -1);
    EXPECT_EQ((Rows{"     ", "     "}), host.Cells(none));
    EXPECT_EQ((Rows{"            ", "            "}), host.Cells(missing));
    EXPECT_EQ(0, host.Send(none, STM_GETICON));

    HICON information = LoadIconA(nullptr, IDI_ASTERISK);
    ASSERT_NE(information, nullptr);
    // STM_SETICON returns the icon it replaces, which is 0 here because the empty name loaded
    // none.
    EXPECT_EQ(0, host.Send(none, STM_SETICON, reinterpret_cast<WPARAM>(information)));
    EXPECT_EQ(reinterpret_cast<LRESULT>(information), host.Send(none, STM_GETICON));
    EXPECT_EQ("(i)  ", host.Cells(none)[0]);
}

TEST(Static, FramesAndRectangles) {
    ControlHost host;
    HWND frame = host.Create("STATIC", "", SS_BLACKFRAME, 0, 0, 6, 3, -1);
    HWND black = host.Create("STATIC", "", SS_BLACKRECT, 10, 0, 2, 2, -1);
    HWND gray = host.Create("STATIC", "", SS_GRAYRECT, 14, 0, 2, 2, -1);
    HWND white = host.Create("STATIC", "", SS_WHITERECT, 18, 0, 2, 2, -1);
    EXPECT_EQ((Rows{"┌────┐", "│    │", "└────┘"}), host.Cells(frame));
    // The frame is made of line characters, so its colour is the cell's foreground; the filled
    // rectangles show theirs as the background.
    EXPECT_EQ(COLOR_WINDOWFRAME, host.StyleOf(frame, 0, 1).fg);
    EXPECT_EQ(COLOR_WINDOWFRAME, host.StyleOf(black, 1, 1).bg);
    EXPECT_EQ(COLOR_BACKGROUND, host.StyleOf(gray, 1, 1).bg);
    EXPECT_EQ(COLOR_WINDOW, host.StyleOf(white, 1, 1).bg);
}

// As in the About box: centred lines inside a black frame, the frame coming first.
TEST(Static, TextInsideAFrameShowsOverIt) {
    ControlHost host;
    // Cells(frame) reads the area the frame covers, including what a sibling draws there. The text
    // control is 18 by 2 at (1,1) and so exactly fills the inside of the 20 by 4 frame; the frame
    // must not paint over it.
    HWND frame = host.Create("STATIC", "", SS_BLACKFRAME, 0, 0, 20, 4, -1);
    host.Create("STATIC", "Quorvel\nversion 1", SS_CENTER, 1, 1, 18, 2, -1);
    EXPECT_EQ((Rows{"┌──────────────────┐", "│     Quorvel      │", "│    version 1     │",
                    "└──────────────────┘"}),
              host.Cells(frame));
}

TEST(Static, ParentChoosesTheBackgroundAndClicksLeaveTheFocus) {
    ControlHost host;
    HWND edit = host.Create("EDIT", "", ES_AUTOHSCROLL, 0, 3, 10, 1, 10);
    HWND label = host.Create("STATIC", "Name:", SS_LEFT, 0, 0, 8, 1, -1);
    host.AnswerColor(WM_CTLCOLORSTATIC, GetSysColorBrush(COLOR_INFOBK));
    InvalidateRect(label, nullptr, FALSE);
    // Column 6 lies past the five letters of "Name:", so the parent's brush must also fill the
    // cells without text.
    EXPECT_EQ(COLOR_INFOBK, host.StyleOf(label, 6, 0).bg);

    // The edit control needs the focus first; otherwise the click on the label would have nothing
    // to take away.
    host.Focus(edit);
    host.Click(label, 1, 0);
    EXPECT_EQ(edit, host.FocusedWindow());
}

}  // namespace
