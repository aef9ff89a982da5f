// The composed screen: a captioned window with its menu bar, the frames of dialogs and of
// bordered children, the 3-D shadows, z-order and clipping, and the hit-test codes that go with
// the frame.
#include "core_fixture.h"

#include <algorithm>

#include <winlayer/paint.h>
#include <winlayer/resources.h>

namespace core_test {
namespace {

// Each entry gives the text, the command id, the flags, and the submenu with its length.
const winlayer::res::MenuItemTemplate kFileItems[] = {
    {"&Connect", 101, 0, nullptr, 0},
    {"E&xit", 102, 0, nullptr, 0},
};
const winlayer::res::MenuItemTemplate kHelpItems[] = {{"&About", 103, 0, nullptr, 0}};
// A bar item has no command of its own: its id is 0 and MF_POPUP makes it open the array it points
// to. The counts are written by hand and must be changed together with the arrays.
const winlayer::res::MenuItemTemplate kBar[] = {
    {"&File", 0, MF_POPUP, kFileItems, 2},
    {"&Help", 0, MF_POPUP, kHelpItems, 1},
};
const winlayer::res::MenuTemplate kMenus[] = {{{"COREMENU", 0}, kBar, 2}};
// Holds just the one menu; the other two kinds of resource are null with a count of 0.
const winlayer::res::ResourceTable kTable{kMenus, 1, nullptr, 0, nullptr, 0};

constexpr DWORD kDialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;

// Fills its client area with `ch`.
Handler Filler(char ch) {
    // Only WM_PAINT gets an answer; for other messages the empty optional says that this handler
    // has no result.
    return [ch](HWND hwnd, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message != WM_PAINT)
            return std::nullopt;
        PAINTSTRUCT ps;
        // BeginPaint also validates the update region; without it the window would keep getting
        // WM_PAINT.
        HDC dc = BeginPaint(hwnd, &ps);
        RECT client;
        GetClientRect(hwnd, &client);
        // A client rectangle starts at 0,0, so its right and bottom are the width and the height,
        // and one row string serves for each line.
        std::string row(static_cast<size_t>(client.right), ch);
        for (int y = 0; y < client.bottom; ++y)
            TextOutA(dc, 0, y, row.c_str(), client.right);
        EndPaint(hwnd, &ps);
        return 0;
    };
}

class CompositorTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        // Done after the base set-up and before a test calls LoadMenuA, which looks up COREMENU by
        // name. The table is passed by address and, being a namespace constant, outlives the
        // tests.
        winlayer::res::RegisterResources(&kTable);
    }
    // Creates the window on the user-interface thread, which then owns it. It covers columns 0 to
    // 59 and rows 0 to 11: the caption in row 0, the menu bar in row 1, the client area from row 2
    // down.
    HWND MainWithMenu() {
        return Ui().Run([] {
            HMENU menu = LoadMenuA(GetModuleHandleA(nullptr), "COREMENU");
            return MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 60, 12, nullptr, 0,
                              "Core Main", 0, menu);
        });
    }
};

TEST_F(CompositorTest, CaptionRowMenuBarAndClientOfTheMainWindow) {
    HWND main = MainWithMenu();
    ASSERT_TRUE(hl::WaitIdle());
    std::vector<std::string> screen = hl::Screen();
    EXPECT_EQ(screen[0].substr(0, 12), " Core Main  ");
    // The close box takes columns 56 to 58, leaving one caption cell to its right.
    EXPECT_EQ(screen[0].substr(56, 3), "[X]");
    // Each bar item has a blank on either side: File fills columns 0 to 5 and Help 6 to 11, which
    // puts the mnemonics at columns 1 and 7.
    EXPECT_EQ(screen[1].substr(0, 14), " File  Help   ");
    EXPECT_TRUE(hl::StyleAt(1, 1).flags & winlayer::CellUnderline) << "mnemonic F";
    EXPECT_FALSE(hl::StyleAt(2, 1).flags & winlayer::CellUnderline);
    EXPECT_TRUE(hl::StyleAt(7, 1).flags & winlayer::CellUnderline) << "mnemonic H";
    EXPECT_EQ(hl::StyleAt(30, 0).bg, COLOR_ACTIVECAPTION);
    EXPECT_EQ(hl::StyleAt(30, 0).fg, COLOR_CAPTIONTEXT);
    EXPECT_EQ(hl::StyleAt(30, 1).bg, COLOR_MENU);
    EXPECT_EQ(hl::StyleAt(1, 1).fg, COLOR_MENUTEXT);
    EXPECT_EQ(hl::StyleAt(5, 5).bg, COLOR_WINDOW) << "the client shows the class brush";
    // The first cells past the window: column 65 is to the right of its 60 columns, and row 12 is
    // just below its 12 rows.
    EXPECT_EQ(hl::StyleAt(65, 5).bg, COLOR_DESKTOP);
    EXPECT_EQ(hl::StyleAt(5, 12).bg, COLOR_DESKTOP);

    // Another window active: the caption turns inactive. Disabled: the bar goes gray.
    Ui().Run([] { MakeWindow(WS_POPUP | WS_VISIBLE, 62, 2, 10, 3); });
    // The popup starts at column 62, beside the main window, so the change at column 30 comes from
    // the activation and not from being covered.
    EXPECT_EQ(hl::StyleAt(30, 0).bg, COLOR_INACTIVECAPTION);
    EXPECT_EQ(hl::StyleAt(30, 0).fg, COLOR_INACTIVECAPTIONTEXT);
    Ui().Run([main] { EnableWindow(main, FALSE); });
    EXPECT_EQ(hl::StyleAt(1, 1).fg, COLOR_GRAYTEXT);
    EXPECT_EQ(hl::StyleAt(7, 1).fg, COLOR_GRAYTEXT);
}

TEST_F(CompositorTest, MenuKeysReachTheMenuBarThroughTheDefaultHandling) {
    HWND main = MainWithMenu();
    ASSERT_TRUE(hl::WaitIdle());
    hl::Key(VK_F10);
    ASSERT_TRUE(hl::WaitIdle());
    EXPECT_EQ(hl::StyleAt(1, 1).bg, COLOR_HIGHLIGHT) << "F10 highlights the first item";
    // The highlight covers the item with its blanks, columns 0 to 5, and stops before Help.
    EXPECT_EQ(hl::StyleAt(0, 1).bg, COLOR_HIGHLIGHT);
    EXPECT_EQ(hl::StyleAt(5, 1).bg, COLOR_HIGHLIGHT);
    EXPECT_EQ(hl::StyleAt(7, 1).bg, COLOR_MENU);
    hl::Key(VK_ESCAPE);
    ASSERT_TRUE(hl::WaitIdle());
    EXPECT_EQ(hl::StyleAt(1, 1).bg, COLOR_MENU);

    hl::Key('H', hl::Alt);
    ASSERT_TRUE(hl::WaitIdle());
    EXPECT_EQ(hl::StyleAt(7, 1).bg, COLOR_HIGHLIGHT) << "Alt+H opens Help";
    int x, y;
    EXPECT_TRUE(hl::Find("About", &x, &y));
    // Two Escapes: one closes the popup, the other leaves the bar. After F10 a single one was
    // enough because no popup was open.
    hl::Key(VK_ESCAPE);
    hl::Key(VK_ESCAPE);
    ASSERT_TRUE(hl::WaitIdle());
    EXPECT_FALSE(hl::Find("About", &x, &y));

    // A click on a bar item opens it.
    hl::Click(2, 1);
    ASSERT_TRUE(hl::WaitIdle());
    EXPECT_TRUE(hl::Find("Connect", &x, &y));
    hl::Key(VK_ESCAPE);
    hl::Key(VK_ESCAPE);
    ASSERT_TRUE(hl::WaitIdle());
    EXPECT_TRUE(IsWindow(main));
}

TEST_F(CompositorTest, DialogFramesChildBoxesAndShadows) {
    // The dialog covers columns 10 to 39 and rows 5 to 12. Its frame takes one cell at each side
    // and at the bottom and the caption takes the top row, so the client area starts at (11, 6)
    // and the children are placed from there.
    HWND dialog = Ui().Run([] {
        HWND d = MakeWindow(kDialogStyle | WS_VISIBLE, 10, 5, 30, 8, nullptr, 0, "Dialog");
        MakeWindow(WS_CHILD | WS_VISIBLE | WS_BORDER, 2, 1, 10, 3, d, 1);
        MakeWindow(WS_CHILD | WS_VISIBLE | WS_BORDER, 14, 1, 8, 2, d, 2);
        return d;
    });
    ASSERT_TRUE(hl::WaitIdle());
    std::vector<std::string> screen = hl::Screen();
    EXPECT_EQ(screen[5].substr(10, 7), " Dialog");
    EXPECT_EQ(screen[5].substr(36, 3), "[X]");
    for (int y = 6; y <= 11; ++y) {
        // substr counts bytes, yet 10 is also the column here, because the desktop cells before
        // the frame are blanks of one byte each.
        EXPECT_EQ(screen[y].substr(10, 3), "│") << "left frame, row " << y;  // 3 UTF-8 bytes
    }
    std::string bottom = "└";
    for (int i = 0; i < 28; ++i)
        bottom += "─";
    bottom += "┘";
    // Two corners and 28 lines make the dialog's 30 columns; with 10 before them and 40 blanks
    // after, the row has 80.
    EXPECT_EQ(screen[12].substr(10), bottom + std::string(40, ' '));
    int x, y;
    // The bordered child three rows high has a box; the two-row one has none.
    ASSERT_TRUE(hl::Find("┌────────┐", &x, &y));
    // Client origin plus child position: 11 + 2 = 13 across and 6 + 1 = 7 down.
    EXPECT_EQ(x, 13);
    EXPECT_EQ(y, 7);
    // The second child's top left corner: 11 + 14 = 25 and 6 + 1 = 7.
    EXPECT_EQ(hl::StyleAt(25, 7).bg, COLOR_WINDOW) << "the low child's corner is client";
    EXPECT_EQ(hl::StyleAt(40, 8).bg, COLOR_DESKTOP) << "no shadow without the 3-D look";

    winlayer::SetThreeDLook(true);
    Ui().Run([dialog] { InvalidateRect(dialog, nullptr, TRUE); });
    ASSERT_TRUE(hl::WaitIdle());
    // The shadow is the dialog's rectangle moved one cell right and down, so it shows in column 40
    // from row 6 and in row 13 from column 11. The two cells checked after the loop, (10, 13) and
    // (40, 5), lie just before its ends and stay desktop.
    for (POINT p : {POINT{40, 6}, POINT{40, 13}, POINT{11, 13}, POINT{25, 13}}) {
        EXPECT_EQ(hl::StyleAt(p.x, p.y).bg, COLOR_3DDKSHADOW) << p.x << "," << p.y;
    }
    EXPECT_EQ(hl::StyleAt(10, 13).bg, COLOR_DESKTOP);
    EXPECT_EQ(hl::StyleAt(40, 5).bg, COLOR_DESKTOP);
    // Sunken means a dark top left and a light bottom right. The child spans (13, 7) to (22, 9),
    // and these are its two opposite corners.
    EXPECT_EQ(hl::StyleAt(13, 7).fg, COLOR_BTNSHADOW) << "the box is sunken";
    EXPECT_EQ(hl::StyleAt(22, 9).fg, COLOR_BTNHIGHLIGHT);
}

TEST_F(CompositorTest, ZOrderClippingHiddenWindowsAndKeepingWindowsOnScreen) {
    // Window a covers columns 0 to 19 and rows 0 to 4, and b columns 10 to 29 and rows 3 to 7, so
    // they overlap in rows 3 and 4. The child would reach column 24 but its parent ends at 19.
    HWND a = Ui().Run([] { return MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 20, 5); });
    HWND child = Ui().Run([a] { return MakeWindow(WS_CHILD | WS_VISIBLE, 15, 1, 10, 2, a, 1); });
    HWND hidden = Ui().Run([a] { return MakeWindow(WS_CHILD, 1, 1, 3, 1, a, 2); });
    HWND b = Ui().Run([] { return MakeWindow(WS_POPUP | WS_VISIBLE, 10, 3, 20, 5); });
    TheHandlers().Set(a, Filler('a'));
    TheHandlers().Set(child, Filler('c'));
    TheHandlers().Set(hidden, Filler('h'));
    TheHandlers().Set(b, Filler('b'));
    // The windows were created before their handlers were set, so they are invalidated to be
    // painted again with their letters.
    Ui().Run([&] {
        for (HWND w : {a, child, hidden, b})
            InvalidateRect(w, nullptr, TRUE);
    });
    ASSERT_TRUE(hl::WaitIdle());
    std::vector<std::string> screen = hl::Screen();
    EXPECT_EQ(screen[1].substr(0, 22), "aaaaaaaaaaaaaaaccccc  ")
        << "the child is cut at its parent's edge";
    EXPECT_EQ(screen[1][1], 'a') << "a hidden child is not drawn";
    // Columns 8 to 11: b starts at column 10.
    EXPECT_EQ(screen[3].substr(8, 4), "aabb") << "the later window lies on top";

    hl::Click(1, 1);  // activating the lower window raises it
    ASSERT_TRUE(hl::WaitIdle());
    EXPECT_EQ(hl::Screen()[3].substr(8, 4), "aaaa");
    // With a on top, b shows only from column 20, where a ends.
    EXPECT_EQ(hl::Screen()[3].substr(18, 4), "aabb");

    // A shown window placed past the screen's edge is kept on it; when the screen is smaller
    // than the window its top left shows; when the screen grows it goes back where it was put.
    Ui().Run([b] { SetWindowPos(b, nullptr, 75, 22, 0, 0, SWP_NOSIZE | SWP_NOZORDER); });
    ASSERT_TRUE(hl::WaitIdle());
    // The window is 20 by 5 and was put at (75, 22). On 80 by 25 it is moved back to 80 - 20 = 60
    // and 25 - 5 = 20. The order matters: the 100 by 30 step follows two that moved the window,
    // and so proves that the requested place is remembered and not the corrected one.
    struct Step {
        int cols, rows;
        RECT shown;
    } steps[] = {
        {80, 25, {60, 20, 80, 25}},
        {15, 4, {0, 0, 20, 5}},
        {100, 30, {75, 22, 95, 27}},
        {90, 25, {70, 20, 90, 25}},
    };
    for (const Step& step : steps) {
        hl::Resize(step.cols, step.rows);
        ASSERT_TRUE(hl::WaitIdle());
        RECT r;
        GetWindowRect(b, &r);
        EXPECT_TRUE(r.left == step.shown.left && r.top == step.shown.top &&
                    r.right == step.shown.right && r.bottom == step.shown.bottom)
            << step.cols << "x" << step.rows << ": " << r.left << "," << r.top << "," << r.right
            << "," << r.bottom;
        std::vector<std::string> rows = hl::Screen();
        // Keeps the index within the screen's rows even if the window is misplaced, since the
        // EXPECT above does not stop the test.
        int y = std::min<int>(r.top, step.rows - 1);
        // Only the part on the screen can be compared: 15 cells on the 15-column screen, the full
        // 20 in the other steps.
        EXPECT_EQ(rows[y].substr(r.left, std::min<int>(20, step.cols - r.left)),
                  std::string(std::min<int>(20, step.cols - r.left), 'b'))
            << step.cols << "x" << step.rows;
    }
    // A hidden window is left where it was put.
    Ui().Run([b] {
        // Hidden first, then moved: a visible window would be pulled back onto the screen. Both -5
        // and 40 are outside the 90 by 25 screen left by the last step.
        ShowWindow(b, SW_HIDE);
        SetWindowPos(b, nullptr, -5, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    });
    RECT r;
    GetWindowRect(b, &r);
    EXPECT_EQ(r.left, -5);
    EXPECT_EQ(r.top, 40);
}

TEST_F(CompositorTest, HitTestCodesFollowTheFrame) {
    HWND main = MainWithMenu();
    HWND dialog = Ui().Run(
        [] { return MakeWindow(kDialogStyle | WS_VISIBLE, 10, 4, 30, 8, nullptr, 0, "D"); });
    struct Case {
        HWND w;
        int x, y;
        LRESULT code;
    };
    // Points are screen cells. The main window's close box takes columns 56 to 58, so 57 hits it
    // and 55 is still caption. The dialog spans columns 10 to 39 and rows 4 to 11: columns 10 and
    // 39 and row 11 are its frame, and (11, 5) is its first client cell.
    const Case cases[] = {
        {main, 5, 0, HTCAPTION},    {main, 57, 0, HTCLOSE},     {main, 55, 0, HTCAPTION},
        {main, 3, 1, HTMENU},       {main, 5, 11, HTCLIENT},    {main, 65, 5, HTNOWHERE},
        {dialog, 12, 4, HTCAPTION}, {dialog, 37, 4, HTCLOSE},   {dialog, 10, 6, HTBORDER},
        {dialog, 39, 6, HTBORDER},  {dialog, 20, 11, HTBORDER}, {dialog, 11, 5, HTCLIENT},
    };
    for (const Case& c : cases) {
        // The message asks the given window alone, whatever lies on top at that point; a point
        // outside it, such as (65, 5) for the main window, gives HTNOWHERE.
        EXPECT_EQ(SendMessageA(c.w, WM_NCHITTEST, 0, MAKELPARAM(c.x, c.y)), c.code)
            << c.x << "," << c.y;
    }
}

}  // namespace
}  // namespace core_test
