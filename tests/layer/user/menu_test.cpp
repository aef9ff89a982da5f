// Menus: the menu calls on a loaded menu, and the menu bar of a captioned window run from the
// keyboard and the mouse, with its popup drawn on the headless screen.
#include <windows.h>
#include <winlayer/headless.h>
#include <winlayer/paint.h>
#include <winlayer/resources.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modal_host.h"
#include "user/menu.h"

namespace {

using modal_test::kCmdAbout;
using modal_test::kCmdConnect;
using modal_test::kCmdExit;
using modal_test::kCmdGrayed;
using modal_test::ModalHost;
using modal_test::ScreenShows;
namespace headless = winlayer::headless;

TEST(Menu, CallsOnALoadedMenu) {
    winlayer::res::RegisterResources(&modal_test::kResources);
    EXPECT_EQ(LoadMenuA(nullptr, "NOSUCHMENU"), nullptr);
    HMENU bar = LoadMenuA(nullptr, "TESTMENU");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(GetMenuItemCount(bar), 2);
    EXPECT_EQ(GetMenuItemID(bar, 0), 0xFFFFFFFFu);  // a popup has no command
    HMENU file = GetSubMenu(bar, 0);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(GetSubMenu(bar, 2), nullptr);
    EXPECT_EQ(GetSubMenu(file, 0), nullptr);

    struct Item {
        int position;
        UINT id;
        const char* text;
        UINT state;
    } items[] = {
        {0, kCmdConnect, "&Connect", 0},
        {1, 0, "", MF_SEPARATOR},
        {2, kCmdGrayed, "&Grayed", MF_GRAYED},
        {3, kCmdExit, "E&xit", 0},
    };
    ASSERT_EQ(GetMenuItemCount(file), 4);
    for (const Item& item : items) {
        SCOPED_TRACE(item.position);
        EXPECT_EQ(GetMenuItemID(file, item.position), item.id);
        char text[32] = "?";
        GetMenuStringA(file, item.position, text, sizeof text, MF_BYPOSITION);
        EXPECT_STREQ(text, item.text);
        EXPECT_EQ(GetMenuState(file, item.position, MF_BYPOSITION), item.state);
    }
    // By command, the whole bar is searched; the text is cut to the buffer.
    char cut[3] = "";
    EXPECT_EQ(GetMenuStringA(bar, kCmdExit, cut, sizeof cut, MF_BYCOMMAND), 2);
    EXPECT_STREQ(cut, "E&");
    EXPECT_EQ(GetMenuStringA(bar, kCmdExit, nullptr, 0, MF_BYCOMMAND), 5);
    EXPECT_EQ(GetMenuState(bar, 0, MF_BYPOSITION), MF_POPUP | (4u << 8));

    EXPECT_EQ(EnableMenuItem(bar, kCmdGrayed, MF_BYCOMMAND | MF_ENABLED),
              static_cast<UINT>(MF_GRAYED));
    EXPECT_EQ(GetMenuState(bar, kCmdGrayed, MF_BYCOMMAND), 0u);
    EXPECT_EQ(EnableMenuItem(bar, kCmdConnect, MF_BYCOMMAND | MF_GRAYED), 0u);
    EXPECT_EQ(GetMenuState(file, 0, MF_BYPOSITION), static_cast<UINT>(MF_GRAYED));
    EXPECT_EQ(EnableMenuItem(bar, 999, MF_BYCOMMAND), 0xFFFFFFFFu);
    EXPECT_EQ(GetMenuState(bar, 999, MF_BYCOMMAND), 0xFFFFFFFFu);

    EXPECT_EQ(winlayer::MenuBarItemForMnemonic(bar, 'H'), 1);
    EXPECT_EQ(winlayer::MenuBarItemForMnemonic(bar, 'Q'), -1);
    int offset = -1, width = -1;
    ASSERT_TRUE(winlayer::MenuBarItemSpan(bar, 1, &offset, &width));
    EXPECT_EQ(offset, 6);  // " File " then " Help "
    EXPECT_EQ(width, 6);

    EXPECT_TRUE(DestroyMenu(bar));
    EXPECT_EQ(GetMenuItemCount(bar), -1);
    EXPECT_EQ(GetMenuItemCount(file), -1);  // popups go with their menu
    EXPECT_FALSE(DestroyMenu(bar));
}

// Key sequences on the main window's menu bar and the command each one chooses (0: none).
TEST(Menu, KeyboardChoosesCommands) {
    struct Press {
        int vk;
        unsigned mods;
    };
    struct Case {
        const char* name;
        std::vector<Press> keys;
        UINT command;
    } cases[] = {
        {"F10 Down Enter", {{VK_F10, 0}, {VK_DOWN, 0}, {VK_RETURN, 0}}, kCmdConnect},
        {"Down skips the separator and the grayed item",
         {{VK_F10, 0}, {VK_DOWN, 0}, {VK_DOWN, 0}, {VK_RETURN, 0}},
         kCmdExit},
        {"Down wraps",
         {{VK_F10, 0}, {VK_DOWN, 0}, {VK_DOWN, 0}, {VK_DOWN, 0}, {VK_RETURN, 0}},
         kCmdConnect},
        {"Up wraps", {{'F', headless::Alt}, {VK_UP, 0}, {VK_RETURN, 0}}, kCmdExit},
        {"F10 Right Enter opens Help",
         {{VK_F10, 0}, {VK_RIGHT, 0}, {VK_RETURN, 0}, {VK_RETURN, 0}},
         kCmdAbout},
        {"Right with a popup open opens the next",
         {{'F', headless::Alt}, {VK_RIGHT, 0}, {VK_RETURN, 0}},
         kCmdAbout},
        {"Left wraps", {{'F', headless::Alt}, {VK_LEFT, 0}, {VK_RETURN, 0}}, kCmdAbout},
        {"Alt+H", {{'H', headless::Alt}, {VK_RETURN, 0}}, kCmdAbout},
        {"mnemonic in the popup", {{'F', headless::Alt}, {'X', 0}}, kCmdExit},
        {"mnemonic on the bar", {{VK_F10, 0}, {'H', 0}, {'A', 0}}, kCmdAbout},
        {"grayed mnemonic", {{'F', headless::Alt}, {'G', 0}, {VK_ESCAPE, 0}, {VK_ESCAPE, 0}}, 0},
        {"Esc then Enter reopens",
         {{'F', headless::Alt}, {VK_ESCAPE, 0}, {VK_RETURN, 0}, {VK_RETURN, 0}},
         kCmdConnect},
        {"F10 leaves", {{VK_F10, 0}, {VK_DOWN, 0}, {VK_F10, 0}}, 0},
    };
    ModalHost host;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.ClearLogs();
        for (const Press& press : c.keys)
            host.Key(press.vk, press.mods);
        EXPECT_EQ(winlayer::MenuBarHighlight(host.window()), -1) << "the menu is still open";
        EXPECT_FALSE(ScreenShows("Connect"));
        std::vector<WPARAM> expected;
        if (c.command != 0)
            expected.push_back(c.command);
        EXPECT_EQ(host.WindowCommands(), expected);
        // Posted after the loop ended: the bar was no longer highlighted.
        for (int highlight : host.HighlightsAtCommand())
            EXPECT_EQ(highlight, -1);
    }
}

// What the menu looks like: the bar item highlighted, the popup under it in a box with a
// separator line, mnemonics underlined, the current item highlighted, grayed items gray. Esc
// closes the popup first, then leaves the bar.
TEST(Menu, PopupOnScreenAndEscInTwoSteps) {
    ModalHost host;
    int fileX, fileY;
    ASSERT_TRUE(headless::Find("File", &fileX, &fileY));
    EXPECT_EQ(fileY, 1);  // the row under the caption

    host.Key('F', headless::Alt);
    EXPECT_EQ(winlayer::MenuBarHighlight(host.window()), 0);
    int x, y;
    ASSERT_TRUE(headless::Find("Connect", &x, &y));
    EXPECT_EQ(y, fileY + 2);  // box line, then the first item
    std::vector<std::string> screen = headless::Screen();
    EXPECT_NE(screen[fileY + 1].find("┌"), std::string::npos);
    EXPECT_NE(screen[y + 1].find("├"), std::string::npos);  // the separator
    EXPECT_NE(screen[y + 1].find("─"), std::string::npos);
    EXPECT_TRUE(headless::StyleAt(x, y).flags & winlayer::CellUnderline);
    EXPECT_EQ(headless::StyleAt(x + 3, y).bg, COLOR_HIGHLIGHT);
    int grayX, grayY;
    ASSERT_TRUE(headless::Find("Grayed", &grayX, &grayY));
    EXPECT_EQ(headless::StyleAt(grayX + 2, grayY).fg, COLOR_GRAYTEXT);
    int exitX, exitY;
    ASSERT_TRUE(headless::Find("Exit", &exitX, &exitY));
    EXPECT_NE(headless::StyleAt(exitX, exitY).bg, COLOR_HIGHLIGHT);
    host.Key(VK_DOWN);  // past the separator and the grayed item
    EXPECT_EQ(headless::StyleAt(exitX, exitY).bg, COLOR_HIGHLIGHT);

    // Other messages of the thread are still dispatched while the menu is open.
    PostMessageA(host.window(), ModalHost::kMarkerMessage, 3, 0);
    headless::WaitIdle();
    EXPECT_EQ(host.Markers(), (std::vector<WPARAM>{3}));

    host.Key(VK_ESCAPE);
    EXPECT_FALSE(ScreenShows("Connect"));
    EXPECT_EQ(winlayer::MenuBarHighlight(host.window()), 0);
    host.Key(VK_ESCAPE);
    EXPECT_EQ(winlayer::MenuBarHighlight(host.window()), -1);
    EXPECT_TRUE(host.WindowCommands().empty());
}

TEST(Menu, MouseOpensAndChooses) {
    ModalHost host;
    int fileX, barY, helpX, helpY;
    ASSERT_TRUE(headless::Find("File", &fileX, &barY));
    ASSERT_TRUE(headless::Find("Help", &helpX, &helpY));

    host.Click(fileX, barY);
    int x, y;
    ASSERT_TRUE(headless::Find("Connect", &x, &y));
    host.Click(x + 1, y);
    EXPECT_EQ(host.WindowCommands(), (std::vector<WPARAM>{kCmdConnect}));
    EXPECT_EQ(winlayer::MenuBarHighlight(host.window()), -1);

    // Another bar item's popup replaces the open one.
    host.ClearLogs();
    host.Click(fileX, barY);
    host.Click(helpX, barY);
    EXPECT_FALSE(ScreenShows("Connect"));
    ASSERT_TRUE(headless::Find("About", &x, &y));
    host.Click(x, y);
    EXPECT_EQ(host.WindowCommands(), (std::vector<WPARAM>{kCmdAbout}));

    // A grayed item and the separator choose nothing; a click elsewhere closes the menu.
    host.ClearLogs();
    host.Click(fileX, barY);
    ASSERT_TRUE(headless::Find("Grayed", &x, &y));
    host.Click(x, y);
    host.Click(x, y - 1);
    EXPECT_TRUE(ScreenShows("Connect"));
    host.Click(60, 20);
    EXPECT_FALSE(ScreenShows("Connect"));
    EXPECT_EQ(winlayer::MenuBarHighlight(host.window()), -1);
    EXPECT_TRUE(host.WindowCommands().empty());
}

// A disabled window's menu ignores F10, Alt+mnemonic and clicks; TrackMenuBar returns at once.
TEST(Menu, DisabledWindowMenuDoesNotRespond) {
    ModalHost host;
    int fileX, barY;
    ASSERT_TRUE(headless::Find("File", &fileX, &barY));
    host.OnHostThread([&] { EnableWindow(host.window(), FALSE); });

    host.Key(VK_F10);
    EXPECT_EQ(winlayer::MenuBarHighlight(host.window()), -1);
    host.Key('F', headless::Alt);
    host.Click(fileX, barY);
    EXPECT_FALSE(ScreenShows("Connect"));
    host.OnHostThread([&] { winlayer::TrackMenuBar(host.window(), 0, true); });
    EXPECT_FALSE(ScreenShows("Connect"));
    host.Key(VK_RETURN);
    EXPECT_TRUE(host.WindowCommands().empty());

    host.OnHostThread([&] { EnableWindow(host.window(), TRUE); });
    host.Key('F', headless::Alt);
    EXPECT_TRUE(ScreenShows("Connect"));
    host.Key(VK_ESCAPE);
    host.Key(VK_ESCAPE);
}

// WM_QUIT while the menu is open closes it and reaches the thread's own loop.
TEST(Menu, QuitLeavesTheMenuAndIsReposted) {
    ModalHost host;
    host.Key('F', headless::Alt);
    ASSERT_TRUE(ScreenShows("Connect"));
    host.Post([] { PostQuitMessage(3); });
    ASSERT_TRUE(host.WaitFinished());
    EXPECT_EQ(host.exitCode(), 3);
    EXPECT_TRUE(host.WindowCommands().empty());
}

}  // namespace
