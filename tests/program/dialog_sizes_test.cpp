// The program's dialogs on terminals from 80x24 to 200x60: each is as large as the screen lets
// it be and lies whole below the main window's caption and menu bar, its controls keep their
// places in proportion and stay inside their frames, the list shows more of a long answer on a
// larger screen, and the paging keys read every line of it with the focus in the name field.
#include <gtest/gtest.h>
#include <winlayer/resources.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "script_server.h"

#include "program_session.h"

namespace {

// Line `index` of the answer: `length` characters, its number first and '#' last.
std::string AnswerLine(int index, size_t length = 100) {
    char head[16];
    std::snprintf(head, sizeof head, "line %02d ", index);
    std::string line = head;
    while (line.size() < length - 1)
        line += static_cast<char>('a' + line.size() % 26);
    return line + '#';
}

// A tabbed line first, then 60 lines of 100 characters.
constexpr int kLongLines = 60;
constexpr const char* kTabbedLine = "key:\tvalue";

std::string Answer() {
    std::string answer = std::string(kTabbedLine) + "\r\n";
    for (int i = 1; i <= kLongLines; ++i)
        answer += AnswerLine(i) + "\r\n";
    return answer;
}

RECT ScreenRectOf(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return r;
}

std::string Describe(const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + " - " + std::to_string(r.right) +
           "," + std::to_string(r.bottom);
}

bool Disjoint(const RECT& a, const RECT& b) {
    return a.right <= b.left || b.right <= a.left || a.bottom <= b.top || b.bottom <= a.top;
}

bool StrictlyInside(const RECT& inner, const RECT& outer) {
    return inner.left > outer.left && inner.top > outer.top && inner.right < outer.right &&
           inner.bottom < outer.bottom;
}

// The dialog lies whole on the screen from row 2 (below the main window's caption and menu
// bar); each control lies inside its client area, keeps its place in proportion to the
// template (within two cells), and either lies apart from every other control or, where the
// template puts it inside another, strictly inside that one's frame.
void ExpectLaidOut(HWND dlg, const char* templateName, int cols, int rows) {
    RECT window = ScreenRectOf(dlg);
    EXPECT_GE(window.top, 2) << Describe(window);
    EXPECT_GE(window.left, 0) << Describe(window);
    EXPECT_LE(window.right, cols) << Describe(window);
    EXPECT_LE(window.bottom, rows) << Describe(window);

    const winlayer::res::DialogTemplate* dialog = winlayer::res::FindDialog(templateName);
    ASSERT_NE(dialog, nullptr);
    RECT client{};
    GetClientRect(dlg, &client);
    POINT origin{0, 0};
    ClientToScreen(dlg, &origin);
    // The controls in creation order, which is the template's.
    std::vector<HWND> controls;
    for (HWND c = GetWindow(dlg, GW_CHILD); c != NULL; c = GetWindow(c, GW_HWNDNEXT))
        controls.push_back(c);
    ASSERT_EQ(controls.size(), static_cast<size_t>(dialog->itemCount));
    std::vector<RECT> cells;
    for (int i = 0; i < dialog->itemCount; ++i) {
        const winlayer::res::DialogItemTemplate& item = dialog->items[i];
        HWND control = controls[static_cast<size_t>(i)];
        RECT r = ScreenRectOf(control);
        OffsetRect(&r, -origin.x, -origin.y);
        cells.push_back(r);
        SCOPED_TRACE(std::string(templateName) + " control " + std::to_string(i) + " at " +
                     Describe(r));
        EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= client.right &&
                    r.bottom <= client.bottom);
        auto place = [](int units, int span, int cells) { return units * cells / span; };
        EXPECT_LE(std::abs(r.left - place(item.x, dialog->cx, client.right)), 2);
        EXPECT_LE(std::abs(r.right - place(item.x + item.cx, dialog->cx, client.right)), 2);
        EXPECT_LE(std::abs(r.top - place(item.y, dialog->cy, client.bottom)), 2);
        EXPECT_LE(std::abs(r.bottom - place(item.y + item.cy, dialog->cy, client.bottom)), 2);
    }
    auto inside = [dialog](int i, int j) {  // in the template's units
        const winlayer::res::DialogItemTemplate& a = dialog->items[i];
        const winlayer::res::DialogItemTemplate& b = dialog->items[j];
        return a.x > b.x && a.y > b.y && a.x + a.cx < b.x + b.cx && a.y + a.cy < b.y + b.cy;
    };
    for (int i = 0; i < dialog->itemCount; ++i) {
        for (int j = 0; j < dialog->itemCount; ++j) {
            if (inside(i, j)) {
                EXPECT_TRUE(StrictlyInside(cells[i], cells[j]))
                    << templateName << " control " << i << " at " << Describe(cells[i])
                    << " leaves the frame of control " << j << " at " << Describe(cells[j]);
            } else if (i < j && !inside(j, i)) {
                EXPECT_TRUE(Disjoint(cells[i], cells[j]))
                    << templateName << " controls " << i << " at " << Describe(cells[i]) << " and "
                    << j << " at " << Describe(cells[j]) << " overlap";
            }
        }
    }
}

// How many of the answer's long lines show whole, and how many characters of the first one
// that shows.
struct ListView {
    int wholeLines = 0;
    int columns = 0;
};

ListView ReadList() {
    ListView view;
    bool measured = false;
    for (const std::string& row : hl::Screen()) {
        for (int i = 1; i <= kLongLines; ++i) {
            std::string line = AnswerLine(i);
            size_t at = row.find(line.substr(0, 8));
            if (at == std::string::npos)
                continue;
            size_t shown = 0;
            while (shown < line.size() && at + shown < row.size() && row[at + shown] == line[shown])
                shown++;
            if (shown == line.size())
                view.wholeLines++;
            if (!measured) {
                view.columns = static_cast<int>(shown);
                measured = true;
            }
        }
    }
    return view;
}

struct Size {
    int cols, rows;
};

const Size kSizes[] = {{80, 24},  {81, 25},  {90, 28},  {100, 30}, {120, 36},
                       {132, 43}, {150, 45}, {160, 50}, {180, 55}, {200, 60}};

TEST(DialogSizes, BothDialogsAreWholeAndInProportionFrom80x24To200x60) {
    ScriptServer server({Send(Answer()), Close()});
    for (const Size& size : kSizes) {
        SCOPED_TRACE(std::to_string(size.cols) + "x" + std::to_string(size.rows));
        ProgramSession session(server.port());
        hl::Resize(size.cols, size.rows);
        ASSERT_TRUE(hl::WaitIdle());
        ASSERT_TRUE(session.OpenLookupDialog());
        ASSERT_TRUE(session.Find("example.com"));
        HWND dlg = ProgramLookupDialog();
        ExpectLaidOut(dlg, "CONNECTDIALOG", size.cols, size.rows);

        // Never less of the answer than at 80x24; more on the larger screens.
        ListView view = ReadList();
        EXPECT_GE(view.columns, 56) << hl::ScreenText();
        int lines = 0;
        for (const std::string& row : hl::Screen())
            lines += row.find("line ") != std::string::npos ? 1 : 0;
        int rowsShown = lines + CountOnScreen("key:");  // the tabbed line is the first
        EXPECT_GE(rowsShown, 4) << hl::ScreenText();
        if (size.cols >= 100 && size.rows >= 30) {
            EXPECT_GE(view.columns, 80) << hl::ScreenText();
            EXPECT_GE(rowsShown, 5) << hl::ScreenText();
        }
        if (size.cols >= 132 && size.rows >= 43) {
            EXPECT_GE(view.wholeLines, 8) << hl::ScreenText();
        }
        // The buttons' captions and the group's show; a tab still stops every 8 columns.
        for (const char* text : {"Find", "Mail", "Close", "┌ Information", "Name:"})
            EXPECT_EQ(CountOnScreen(text), 1) << text << "\n" << hl::ScreenText();
        int keyX = 0, keyY = 0, valueX = 0, valueY = 0;
        ASSERT_TRUE(hl::Find("key:", &keyX, &keyY)) << hl::ScreenText();
        ASSERT_TRUE(hl::Find("value", &valueX, &valueY));
        EXPECT_EQ(valueY, keyY);
        EXPECT_EQ(valueX - keyX, 8);

        hl::Key(VK_ESCAPE);
        ASSERT_TRUE(hl::WaitIdle());
        hl::Key('H', hl::Alt);
        ASSERT_TRUE(hl::WaitIdle());
        hl::Key('A');
        ASSERT_TRUE(hl::WaitIdle());
        HWND about = FindWindowA("#32770", "About Quorvel");
        ASSERT_NE(about, nullptr);
        ExpectLaidOut(about, "ABOUTDIALOG", size.cols, size.rows);
        // Every line of the text shows, centred inside the frame, and OK below it.
        int x = 0, y = 0;
        ASSERT_TRUE(hl::Find("Quorvel", &x, &y)) << hl::ScreenText();
        std::vector<std::string> screen = hl::Screen();
        int top = y;
        for (const char* text : {"A WHOIS client for Internet", "domain records",
                                 "Version 1.0, asks whois.internic"}) {
            int tx = 0, ty = 0;
            EXPECT_TRUE(hl::Find(text, &tx, &ty)) << text << "\n" << hl::ScreenText();
            EXPECT_GT(ty, top) << text;
            top = ty;
        }
        int okX = 0, okY = 0;
        ASSERT_TRUE(hl::Find("OK", &okX, &okY));
        EXPECT_GT(okY, top + 1) << "OK lies below the frame\n" << hl::ScreenText();
        hl::Key(VK_RETURN);
        ASSERT_TRUE(hl::WaitIdle());
    }
}

// Targets for a long answer: 4 lines of 56 columns at 80x24, 5 of 80 at 100x30, 9 whole lines
// of 100 characters at 132x43; the vertical thumb's track grows with the list.
TEST(DialogSizes, LargerScreensShowMoreOfTheAnswer) {
    ScriptServer server({Send(Answer()), Close()});
    struct Case {
        Size size;
        int lines;    // long lines shown, whole or not
        int columns;  // characters of each
    } cases[] = {{{80, 24}, 4, 56}, {{100, 30}, 5, 80}, {{132, 43}, 9, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size.cols) + "x" + std::to_string(c.size.rows));
        ProgramSession session(server.port());
        hl::Resize(c.size.cols, c.size.rows);
        ASSERT_TRUE(hl::WaitIdle());
        ASSERT_TRUE(session.OpenLookupDialog());
        ASSERT_TRUE(session.Find("example.com"));
        // The tabbed line first: one line down, the long lines fill the list.
        hl::Key(VK_DOWN, hl::Ctrl);
        ASSERT_TRUE(hl::WaitIdle());
        ListView view = ReadList();
        EXPECT_GE(view.columns, c.columns) << hl::ScreenText();
        int lines = 0;
        for (const std::string& row : hl::Screen())
            lines += row.find("line ") != std::string::npos ? 1 : 0;
        EXPECT_GE(lines, c.lines) << hl::ScreenText();
        // The vertical bar's track runs the list's height less its two arrows.
        int upX = 0, upY = 0, downX = 0, downY = 0;
        ASSERT_TRUE(hl::Find("▲", &upX, &upY) && hl::Find("▼", &downX, &downY));
        EXPECT_EQ(downX, upX);
        EXPECT_EQ(downY - upY - 1, c.lines - 2) << hl::ScreenText();
        if (c.columns >= 100) {
            EXPECT_GE(view.wholeLines, c.lines) << hl::ScreenText();
        }
    }
}

// A message box keeps its size in cells whatever the screen's.
TEST(DialogSizes, MessageBoxesKeepTheirCells) {
    std::vector<RECT> boxes;
    for (const Size& size : {Size{80, 24}, Size{200, 60}}) {
        ProgramSession session(0);
        hl::Resize(size.cols, size.rows);
        ASSERT_TRUE(hl::WaitIdle());
        ASSERT_TRUE(session.OpenLookupDialog());
        hl::Key(VK_RETURN);  // Find with no name
        ASSERT_TRUE(hl::WaitForMessageBoxes(1));
        ASSERT_TRUE(hl::WaitIdle());
        boxes.push_back(ScreenRectOf(hl::MessageBoxes()[0].window));
        hl::DismissMessageBox();
        ASSERT_TRUE(hl::WaitIdle());
    }
    EXPECT_EQ(boxes[0].right - boxes[0].left, boxes[1].right - boxes[1].left);
    EXPECT_EQ(boxes[0].bottom - boxes[0].top, boxes[1].bottom - boxes[1].top);
}

// After Find the focus stays in the name field, and the answer is read from there: PageDown a
// page at a time (one line kept), Ctrl+End to its last line, Alt+Right to the lines' ends;
// what is typed still goes into the name field.
TEST(DialogSizes, ThePagingKeysReadTheAnswerFromTheNameField) {
    ScriptServer server({Send(Answer()), Close()});
    ProgramSession session(server.port());
    hl::Resize(80, 24);
    ASSERT_TRUE(hl::WaitIdle());
    ASSERT_TRUE(session.OpenLookupDialog());
    ASSERT_TRUE(session.Find("example.com"));
    auto shows = [](int index) { return CountOnScreen(AnswerLine(index).substr(0, 8)) == 1; };
    ASSERT_TRUE(shows(3) && !shows(4)) << hl::ScreenText();

    hl::Key(VK_NEXT);
    ASSERT_TRUE(hl::WaitIdle());
    EXPECT_TRUE(shows(3) && shows(6) && !shows(2) && !shows(7)) << hl::ScreenText();
    hl::Key(VK_NEXT);
    ASSERT_TRUE(hl::WaitIdle());
    EXPECT_TRUE(shows(6) && shows(9) && !shows(5)) << hl::ScreenText();
    hl::Key(VK_END, hl::Ctrl);
    ASSERT_TRUE(hl::WaitIdle());
    EXPECT_TRUE(shows(kLongLines) && shows(kLongLines - 3) && !shows(kLongLines - 4))
        << hl::ScreenText();
    hl::Key(VK_RIGHT, hl::Alt);
    ASSERT_TRUE(hl::WaitIdle());
    EXPECT_EQ(CountOnScreen("yzabcdefghijklmnopqrstu#"), 4) << hl::ScreenText();
    hl::Key(VK_LEFT, hl::Alt);
    hl::Key(VK_HOME, hl::Ctrl);
    ASSERT_TRUE(hl::WaitIdle());
    EXPECT_EQ(CountOnScreen(kTabbedLine), 0);
    EXPECT_EQ(CountOnScreen("key:"), 1) << hl::ScreenText();
    EXPECT_TRUE(shows(3) && !shows(4)) << hl::ScreenText();
    EXPECT_EQ(SendDlgItemMessageA(ProgramLookupDialog(), IDC_INFOLIST, LB_GETCURSEL, 0, 0), LB_ERR);

    hl::Type(".org");
    ASSERT_TRUE(hl::WaitIdle());
    char name[64] = "";
    GetDlgItemTextA(ProgramLookupDialog(), IDC_NAME, name, sizeof name);
    EXPECT_STREQ(name, "example.com.org");
}

}  // namespace
