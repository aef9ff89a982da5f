// The list box: its messages, what it shows (rows from the top index, selection, tabs, scroll
// bars), keyboard only when focused, mouse and wheel, and the cost of filling and emptying it
// one entry at a time as the lookup does.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <winlayer/memory.h>

#include "control_host.h"
#include "kernel/chunk_memory.h"
#include "user/listbox_entries.h"

namespace {

using controls_test::ControlHost;
using controls_test::Notification;

LPARAM Text(const char* text) {
    return reinterpret_cast<LPARAM>(text);
}

std::string EntryText(ControlHost& host, HWND list, int index) {
    LRESULT length = host.Send(list, LB_GETTEXTLEN, index);
    if (length < 0)
        return "<LB_ERR>";
    std::string text(static_cast<size_t>(length) + 1, '\0');
    EXPECT_EQ(length, host.Send(list, LB_GETTEXT, index, reinterpret_cast<LPARAM>(text.data())));
    text.resize(static_cast<size_t>(length));
    return text;
}

void AddNumbered(ControlHost& host, HWND list, int count) {
    for (int i = 0; i < count; ++i) {
        std::string text = "entry " + std::to_string(i);
        host.Send(list, LB_ADDSTRING, 0, Text(text.c_str()));
    }
}

std::string Trimmed(std::string row) {
    while (!row.empty() && row.back() == ' ')
        row.pop_back();
    return row;
}

TEST(ListBoxMessages, EntriesStayInOrderAndEndAtTheirFirstZeroByte) {
    ControlHost host;
    HWND list = host.Create("LISTBOX", "", 0, 0, 0, 30, 5);
    ASSERT_NE(list, nullptr);

    EXPECT_EQ(0, host.Send(list, LB_ADDSTRING, 0, Text("first")));
    const char cut[] = "sec\0ond";
    EXPECT_EQ(1, host.Send(list, LB_ADDSTRING, 0, Text(cut)));
    EXPECT_EQ(2, host.Send(list, LB_ADDSTRING, 0, Text("")));
    EXPECT_EQ(3, host.Send(list, LB_ADDSTRING, 0, Text("\xE9t\xE9 \x80")));  // 8-bit bytes kept
    EXPECT_EQ(1, host.Send(list, LB_INSERTSTRING, 1, Text("inserted")));
    EXPECT_EQ(5, host.Send(list, LB_INSERTSTRING, static_cast<WPARAM>(-1), Text("appended")));
    EXPECT_EQ(LB_ERR, host.Send(list, LB_INSERTSTRING, 9, Text("beyond the end")));

    ASSERT_EQ(6, host.Send(list, LB_GETCOUNT));
    const char* expected[] = {"first", "inserted", "sec", "", "\xE9t\xE9 \x80", "appended"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(expected[i], EntryText(host, list, i)) << i;
    EXPECT_EQ(3, host.Send(list, LB_GETTEXTLEN, 2));
    EXPECT_EQ(LB_ERR, host.Send(list, LB_GETTEXTLEN, 6));
    char buffer[16];
    EXPECT_EQ(LB_ERR, host.Send(list, LB_GETTEXT, static_cast<WPARAM>(-1), Text(buffer)));

    EXPECT_EQ(5, host.Send(list, LB_DELETESTRING, 0));
    EXPECT_EQ(4, host.Send(list, LB_DELETESTRING, 4));
    EXPECT_EQ(LB_ERR, host.Send(list, LB_DELETESTRING, 4));
    EXPECT_EQ("inserted", EntryText(host, list, 0));
    EXPECT_EQ("\xE9t\xE9 \x80", EntryText(host, list, 3));

    host.Send(list, LB_RESETCONTENT);
    EXPECT_EQ(0, host.Send(list, LB_GETCOUNT));
    EXPECT_EQ(LB_ERR, host.Send(list, LB_DELETESTRING, 0));
}

int g_subclassSaw = 0;
WNDPROC g_listProc = nullptr;

LRESULT CALLBACK CountingListProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == LB_ADDSTRING || message == LB_GETCOUNT)
        ++g_subclassSaw;
    return CallWindowProcA(g_listProc, hwnd, message, wParam, lParam);
}

// On the list's own thread too, a data message goes to the procedure the list has now: through
// a subclass once there is one, also when that thread sent the list data messages before.
TEST(ListBoxMessages, ASubclassedListGetsItsOwnThreadsMessagesThroughTheSubclass) {
    ControlHost host;
    HWND list = host.Create("LISTBOX", "", 0, 0, 0, 30, 5);
    ASSERT_NE(list, nullptr);
    g_subclassSaw = 0;
    EXPECT_EQ(0, host.Send(list, LB_ADDSTRING, 0, Text("before")));
    host.OnHostThread([&] {
        g_listProc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(CountingListProc)));
    });
    EXPECT_EQ(1, host.Send(list, LB_ADDSTRING, 0, Text("after")));
    EXPECT_EQ(2, host.Send(list, LB_GETCOUNT));
    EXPECT_EQ(2, g_subclassSaw);

    host.OnHostThread(
        [&] { SetWindowLongPtrA(list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_listProc)); });
    EXPECT_EQ(2, host.Send(list, LB_ADDSTRING, 0, Text("again")));
    EXPECT_EQ(2, g_subclassSaw);
    EXPECT_EQ("after", EntryText(host, list, 1));
}

TEST(ListBoxMessages, SelectionAndTopIndexFollowInsertionsAndDeletions) {
    ControlHost host;
    HWND list = host.Create("LISTBOX", "", 0, 0, 0, 30, 4);
    AddNumbered(host, list, 10);

    EXPECT_EQ(LB_ERR, host.Send(list, LB_GETCURSEL));
    EXPECT_EQ(5, host.Send(list, LB_SETCURSEL, 5));
    EXPECT_EQ(5, host.Send(list, LB_GETCURSEL));
    EXPECT_EQ(LB_ERR, host.Send(list, LB_SETCURSEL, 10));

    host.Send(list, LB_DELETESTRING, 0);  // before the selection: it moves up with its entry
    EXPECT_EQ(4, host.Send(list, LB_GETCURSEL));
    host.Send(list, LB_INSERTSTRING, 0, Text("new first"));
    EXPECT_EQ(5, host.Send(list, LB_GETCURSEL));
    EXPECT_EQ("entry 5", EntryText(host, list, 5));
    host.Send(list, LB_DELETESTRING, 5);  // the selected entry itself: nothing is selected
    EXPECT_EQ(LB_ERR, host.Send(list, LB_GETCURSEL));

    EXPECT_EQ(0, host.Send(list, LB_SETTOPINDEX, 3));
    EXPECT_EQ(3, host.Send(list, LB_GETTOPINDEX));
    EXPECT_EQ(0, host.Send(list, LB_SETTOPINDEX, 8));  // as far as a full last page allows
    EXPECT_EQ(5, host.Send(list, LB_GETTOPINDEX));
    EXPECT_EQ(LB_ERR, host.Send(list, LB_SETTOPINDEX, 9));

    // Selecting an entry out of view scrolls it into view.
    host.Send(list, LB_SETCURSEL, 1);
    EXPECT_EQ(1, host.Send(list, LB_GETTOPINDEX));
    EXPECT_EQ(LB_ERR, host.Send(list, LB_SETCURSEL, static_cast<WPARAM>(-1)));
    EXPECT_EQ(LB_ERR, host.Send(list, LB_GETCURSEL));

    // Emptying from the top, as a new lookup does, keeps the view valid throughout.
    while (host.Send(list, LB_GETCOUNT) > 0)
        host.Send(list, LB_DELETESTRING, 0);
    EXPECT_EQ(0, host.Send(list, LB_GETTOPINDEX));
    EXPECT_EQ(LB_ERR, host.Send(list, LB_GETCURSEL));

    EXPECT_EQ(0, host.Send(list, LB_GETHORIZONTALEXTENT));
    host.Send(list, LB_SETHORIZONTALEXTENT, 120);
    EXPECT_EQ(120, host.Send(list, LB_GETHORIZONTALEXTENT));
}

TEST(ListBoxScreen, ShowsTheRowsFromTheTopIndexWithTheSelectionHighlighted) {
    ControlHost host;
    HWND list = host.Create("LISTBOX", "", 0, 2, 1, 12, 3);
    AddNumbered(host, list, 6);
    EXPECT_EQ((std::vector<std::string>{"entry 0     ", "entry 1     ", "entry 2     "}),
              host.Cells(list));

    host.Send(list, LB_SETTOPINDEX, 2);
    host.Send(list, LB_SETCURSEL, 3);
    EXPECT_EQ((std::vector<std::string>{"entry 2     ", "entry 3     ", "entry 4     "}),
              host.Cells(list));
    EXPECT_EQ(COLOR_HIGHLIGHT, host.StyleOf(list, 0, 1).bg);
    EXPECT_EQ(COLOR_HIGHLIGHTTEXT, host.StyleOf(list, 0, 1).fg);
    EXPECT_EQ(COLOR_HIGHLIGHT, host.StyleOf(list, 11, 1).bg);  // the whole row
    EXPECT_EQ(COLOR_WINDOW, host.StyleOf(list, 0, 0).bg);

    // The parent's brush is the background.
    host.AnswerColor(WM_CTLCOLORLISTBOX, GetSysColorBrush(COLOR_INFOBK));
    InvalidateRect(list, nullptr, FALSE);
    EXPECT_EQ(COLOR_INFOBK, host.StyleOf(list, 5, 2).bg);

    // Text bytes never reach the screen as control characters.
    host.Send(list, LB_RESETCONTENT);
    host.Send(list, LB_ADDSTRING, 0, Text("a\x1b[2Jb\rc"));
    EXPECT_EQ("a\uFFFD[2Jb\uFFFDc", Trimmed(host.Cells(list)[0]));
}

TEST(ListBoxScreen, ExpandsTabsAtTheTabStopsOnlyWithTheStyle) {
    ControlHost host;
    HWND tabbed = host.Create("LISTBOX", "", LBS_USETABSTOPS, 0, 0, 40, 2, 1);
    HWND plain = host.Create("LISTBOX", "", 0, 0, 3, 40, 1, 2);
    host.Send(tabbed, LB_ADDSTRING, 0, Text("a\tbc\tdef"));
    host.Send(tabbed, LB_ADDSTRING, 0, Text("12345678\tx"));
    host.Send(plain, LB_ADDSTRING, 0, Text("a\tb"));

    // Every 32 dialog units, that is every 8 columns.
    EXPECT_EQ("a       bc      def", Trimmed(host.Cells(tabbed)[0]));
    EXPECT_EQ("12345678        x", Trimmed(host.Cells(tabbed)[1]));
    EXPECT_EQ("a\uFFFDb", Trimmed(host.Cells(plain)[0]));

    int every16[] = {16};  // one value: stops every 16 dialog units = 4 columns
    EXPECT_TRUE(host.Send(tabbed, LB_SETTABSTOPS, 1, reinterpret_cast<LPARAM>(every16)));
    EXPECT_EQ("a   bc  def", Trimmed(host.Cells(tabbed)[0]));

    int stops[] = {12, 40};  // columns 3 and 10, then every 8 columns
    EXPECT_TRUE(host.Send(tabbed, LB_SETTABSTOPS, 2, reinterpret_cast<LPARAM>(stops)));
    EXPECT_EQ("a  bc     def", Trimmed(host.Cells(tabbed)[0]));
    EXPECT_EQ("12345678  x", Trimmed(host.Cells(tabbed)[1]));

    EXPECT_TRUE(host.Send(tabbed, LB_SETTABSTOPS, 0, 0));  // back to the default
    EXPECT_EQ("a       bc      def", Trimmed(host.Cells(tabbed)[0]));
}

TEST(ListBoxScreen, ScrollBarShowsPositionAndProportion) {
    ControlHost host;
    HWND list = host.Create("LISTBOX", "", WS_VSCROLL, 0, 0, 12, 6);
    // Nothing to scroll: arrows and an empty track.
    std::vector<std::string> empty = host.Cells(list);
    EXPECT_EQ("▲", ControlHost::CutCells(empty[0], 11, 1));
    EXPECT_EQ("░", ControlHost::CutCells(empty[2], 11, 1));
    EXPECT_EQ("▼", ControlHost::CutCells(empty[5], 11, 1));

    AddNumbered(host, list, 24);  // a quarter visible: a one-cell thumb on the 4-cell track
    auto column = [&] {
        std::string bar;
        for (const std::string& row : host.Cells(list))
            bar += ControlHost::CutCells(row, 11, 1);
        return bar;
    };
    EXPECT_EQ("▲█░░░▼", column());
    host.Send(list, LB_SETTOPINDEX, 18);
    EXPECT_EQ("▲░░░█▼", column());
    EXPECT_EQ("entry 23", Trimmed(ControlHost::CutCells(host.Cells(list)[5], 0, 11)));

    host.Send(list, LB_RESETCONTENT);
    AddNumbered(host, list, 9);  // two thirds visible
    EXPECT_EQ("▲██░░▼", column());
}

TEST(ListBoxInput, KeysMoveTheSelectionOnlyWhenFocused) {
    ControlHost host;
    HWND list = host.Create("LISTBOX", "", LBS_NOTIFY | WS_VSCROLL, 0, 0, 20, 5, 13);
    HWND other = host.Create("LISTBOX", "", 0, 30, 0, 10, 3, 14);
    AddNumbered(host, list, 50);

    host.Focus(other);
    host.Key(VK_END);
    host.Key(VK_DOWN);
    EXPECT_EQ(LB_ERR, host.Send(list, LB_GETCURSEL));
    EXPECT_EQ(0, host.Send(list, LB_GETTOPINDEX));

    host.Focus(list);
    host.ClearNotifications();
    host.Key(VK_END);
    EXPECT_EQ(49, host.Send(list, LB_GETCURSEL));
    EXPECT_EQ(45, host.Send(list, LB_GETTOPINDEX));
    EXPECT_EQ("entry 49", Trimmed(ControlHost::CutCells(host.Cells(list)[4], 0, 19)));
    EXPECT_EQ((std::vector<Notification>{{13, LBN_SELCHANGE, list}}), host.Notifications());

    host.Key(VK_END);  // no change, no notification
    EXPECT_EQ(1u, host.Notifications().size());

    struct Step {
        int vk;
        int selection;
        int top;
    };
    const Step steps[] = {
        {VK_HOME, 0, 0},  {VK_DOWN, 1, 0}, {VK_NEXT, 5, 1},  {VK_NEXT, 9, 5},
        {VK_PRIOR, 5, 5}, {VK_UP, 4, 4},   {VK_PRIOR, 0, 0}, {VK_UP, 0, 0},
    };
    for (const Step& step : steps) {
        host.Key(step.vk);
        EXPECT_EQ(step.selection, host.Send(list, LB_GETCURSEL)) << "key " << step.vk;
        EXPECT_EQ(step.top, host.Send(list, LB_GETTOPINDEX)) << "key " << step.vk;
    }
    EXPECT_EQ(COLOR_HIGHLIGHT, host.StyleOf(list, 0, 0).bg);

    // PageDown all the way shows the last entries.
    for (int i = 0; i < 20; ++i)
        host.Key(VK_NEXT);
    EXPECT_EQ(49, host.Send(list, LB_GETCURSEL));
    EXPECT_EQ("entry 49", Trimmed(ControlHost::CutCells(host.Cells(list)[4], 0, 19)));

    // A typed character selects the next entry starting with it.
    host.Send(list, LB_INSERTSTRING, 2, Text("Zebra"));
    host.Type("z");
    EXPECT_EQ(2, host.Send(list, LB_GETCURSEL));

    EXPECT_EQ(DLGC_WANTARROWS | DLGC_WANTCHARS, host.Send(list, WM_GETDLGCODE));
}

// As in Win32 the list scrolls sideways only as far as the horizontal extent its owner sets:
// without one, entries wider than the list are cut with nothing to scroll.
TEST(ListBoxInput, LeftAndRightScrollAsFarAsTheExtent) {
    ControlHost host;
    HWND list = host.Create("LISTBOX", "", WS_HSCROLL, 0, 0, 10, 3);
    host.Send(list, LB_ADDSTRING, 0, Text("0123456789abcdefghij"));
    host.Send(list, LB_ADDSTRING, 0, Text("short"));
    host.Focus(list);
    host.Key(VK_RIGHT);
    EXPECT_EQ("0123456789", host.Cells(list)[0]);
    EXPECT_EQ("◄░░░░░░░░►", host.Cells(list)[2]);  // no thumb: nothing to scroll

    host.Send(list, LB_SETHORIZONTALEXTENT, 16);
    host.Key(VK_RIGHT);
    host.Key(VK_RIGHT);
    host.Key(VK_RIGHT);
    EXPECT_EQ("3456789abc", host.Cells(list)[0]);
    EXPECT_EQ("rt        ", host.Cells(list)[1]);
    for (int i = 0; i < 30; ++i)
        host.Key(VK_RIGHT);  // no further than the extent, whatever the entries
    EXPECT_EQ("6789abcdef", host.Cells(list)[0]);
    host.Key(VK_LEFT);
    EXPECT_EQ("56789abcde", host.Cells(list)[0]);

    // The extent is the owner's: removing the widest entry leaves it, a smaller one brings the
    // view back within it.
    host.Send(list, LB_DELETESTRING, 0);
    EXPECT_EQ(16, host.Send(list, LB_GETHORIZONTALEXTENT));
    EXPECT_EQ("          ", host.Cells(list)[0]);
    host.Send(list, LB_SETHORIZONTALEXTENT, 12);
    EXPECT_EQ("ort       ", host.Cells(list)[0]);
    host.Send(list, LB_SETHORIZONTALEXTENT, 0);
    EXPECT_EQ("short     ", host.Cells(list)[0]);
}

TEST(ListBoxInput, ClicksSelectAndScroll) {
    ControlHost host;
    HWND list = host.Create("LISTBOX", "", LBS_NOTIFY | WS_VSCROLL, 0, 0, 20, 5, 13);
    HWND other = host.Create("LISTBOX", "", 0, 30, 0, 10, 3, 14);
    AddNumbered(host, list, 40);
    host.Focus(other);
    host.ClearNotifications();

    host.Click(list, 3, 2);
    EXPECT_EQ(2, host.Send(list, LB_GETCURSEL));
    EXPECT_EQ(list, host.FocusedWindow());
    EXPECT_EQ((std::vector<Notification>{{13, LBN_SETFOCUS, list}, {13, LBN_SELCHANGE, list}}),
              host.Notifications());

    host.Click(list, 19, 4);  // the down arrow
    EXPECT_EQ(1, host.Send(list, LB_GETTOPINDEX));
    host.Click(list, 19, 3);  // the track below the thumb: a page
    EXPECT_EQ(5, host.Send(list, LB_GETTOPINDEX));
    host.Click(list, 19, 0);  // the up arrow
    EXPECT_EQ(4, host.Send(list, LB_GETTOPINDEX));
    EXPECT_EQ(2, host.Send(list, LB_GETCURSEL));  // scrolling leaves the selection alone

    // The thumb (at the top of the track) dragged to the track's end.
    host.Send(list, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(19, 1));
    host.Send(list, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(19, 3));
    host.Send(list, WM_LBUTTONUP, 0, MAKELPARAM(19, 3));
    EXPECT_EQ(35, host.Send(list, LB_GETTOPINDEX));
    EXPECT_EQ("entry 39", Trimmed(ControlHost::CutCells(host.Cells(list)[4], 0, 19)));

    host.Click(list, 0, 0);
    EXPECT_EQ(35, host.Send(list, LB_GETCURSEL));
    host.Send(list, LB_RESETCONTENT);
    AddNumbered(host, list, 2);
    host.Click(list, 0, 4);  // below the last entry: nothing
    EXPECT_EQ(LB_ERR, host.Send(list, LB_GETCURSEL));
}

TEST(ListBoxInput, DraggingTheThumbScrollsTheList) {
    ControlHost host;
    HWND list = host.Create("LISTBOX", "", LBS_NOTIFY | WS_VSCROLL, 0, 0, 20, 6, 13);
    AddNumbered(host, list, 100);
    // The thumb sits at the top of the track (rows 1..4): dragged a row down, the list follows
    // part of the way.
    host.Drag(list, {19, 1}, {{19, 2}});
    int afterOneRow = static_cast<int>(host.Send(list, LB_GETTOPINDEX));
    EXPECT_GT(afterOneRow, 0);
    EXPECT_LT(afterOneRow, 94);
    // Dragged to the bottom and beyond, with the mouse wandering off the bar and the list.
    host.Send(list, LB_SETTOPINDEX, 0);
    host.Drag(list, {19, 1}, {{25, 3}, {40, 20}});
    EXPECT_EQ(94, host.Send(list, LB_GETTOPINDEX));
    EXPECT_EQ("entry 99", Trimmed(ControlHost::CutCells(host.Cells(list)[5], 0, 19)));
    EXPECT_EQ(LB_ERR, host.Send(list, LB_GETCURSEL)) << "dragging the thumb selects nothing";
}

TEST(ListBoxInput, WheelScrollsThreeRowsANotchAndStopsAtTheEnd) {
    ControlHost host;
    HWND list = host.Create("LISTBOX", "", WS_VSCROLL, 0, 0, 20, 5);
    AddNumbered(host, list, 30);
    host.Focus(list);

    host.Wheel(list, -WHEEL_DELTA);
    EXPECT_EQ(3, host.Send(list, LB_GETTOPINDEX));
    host.Wheel(list, -2 * WHEEL_DELTA);
    EXPECT_EQ(9, host.Send(list, LB_GETTOPINDEX));
    host.Wheel(list, WHEEL_DELTA);
    EXPECT_EQ(6, host.Send(list, LB_GETTOPINDEX));
    host.Wheel(list, -20 * WHEEL_DELTA);
    EXPECT_EQ(25, host.Send(list, LB_GETTOPINDEX));
    EXPECT_EQ("entry 29", Trimmed(ControlHost::CutCells(host.Cells(list)[4], 0, 19)));
}

// Adding below the visible rows of a list without scroll bars leaves nothing to repaint; the
// rows it does change are invalidated, never painted on the spot.
TEST(ListBoxPainting, AnEntryInvalidatesOnlyWhatItChanges) {
    ControlHost host;
    HWND list = host.Create("LISTBOX", "", 0, 0, 0, 20, 3);
    HWND barred = host.Create("LISTBOX", "", WS_VSCROLL, 30, 0, 20, 4);
    AddNumbered(host, list, 3);
    AddNumbered(host, barred, 8);
    host.Screen();

    host.OnHostThread([&] {
        RECT update{};
        SendMessageA(list, LB_ADDSTRING, 0, Text("below the view"));
        EXPECT_FALSE(GetUpdateRect(list, &update, FALSE));

        SendMessageA(list, LB_DELETESTRING, 3, 0);
        SendMessageA(list, LB_DELETESTRING, 2, 0);
        ValidateRect(list, nullptr);
        SendMessageA(list, LB_ADDSTRING, 0, Text("in view"));  // into the empty third row
        ASSERT_TRUE(GetUpdateRect(list, &update, FALSE));
        EXPECT_EQ(2, update.top);

        // Past the view of a list with a scroll bar: the bar, when its thumb changes.
        SendMessageA(barred, LB_DELETESTRING, 0, 0);
        SendMessageA(barred, LB_DELETESTRING, 0, 0);
        SendMessageA(barred, LB_DELETESTRING, 0, 0);
        SendMessageA(barred, LB_DELETESTRING, 0, 0);  // four left: they fit, nothing to scroll
        ValidateRect(barred, nullptr);
        SendMessageA(barred, LB_ADDSTRING, 0, Text("fifth"));
        ASSERT_TRUE(GetUpdateRect(barred, &update, FALSE));
        EXPECT_EQ(19, update.left);
        ValidateRect(barred, nullptr);
        SendMessageA(barred, LB_ADDSTRING, 0, Text("sixth"));  // the same thumb
        EXPECT_FALSE(GetUpdateRect(barred, &update, FALSE));
    });
}

// With its redrawing off the list takes entries without painting them; turned on again it still
// shows what it showed until it is invalidated, as in Win32, and then shows the entries at once.
TEST(ListBoxPainting, NothingIsPaintedWhileRedrawIsOff) {
    ControlHost host;
    HWND list = host.Create("LISTBOX", "", 0, 0, 0, 10, 2);
    host.Send(list, LB_ADDSTRING, 0, Text("old"));
    EXPECT_EQ("old       ", host.Cells(list)[0]);

    host.Send(list, WM_SETREDRAW, FALSE);
    host.Send(list, LB_DELETESTRING, 0);
    host.Send(list, LB_ADDSTRING, 0, Text("new"));
    InvalidateRect(list, nullptr, TRUE);  // dropped while redrawing is off
    EXPECT_EQ("old       ", host.Cells(list)[0]);
    EXPECT_EQ(1, host.Send(list, LB_GETCOUNT));

    host.Send(list, WM_SETREDRAW, TRUE);
    EXPECT_EQ("old       ", host.Cells(list)[0]);
    RECT update;
    EXPECT_FALSE(GetUpdateRect(list, &update, FALSE));
    InvalidateRect(list, nullptr, TRUE);
    EXPECT_EQ("new       ", host.Cells(list)[0]);

    // Redrawing on again, from this thread or the list's own, later changes are painted.
    host.Send(list, LB_ADDSTRING, 0, Text("second"));
    EXPECT_EQ("second    ", host.Cells(list)[1]);
    host.OnHostThread([&] {
        SendMessageA(list, WM_SETREDRAW, FALSE, 0);
        SendMessageA(list, WM_SETREDRAW, TRUE, 0);
    });
    host.Send(list, LB_DELETESTRING, 0);
    EXPECT_EQ("second    ", host.Cells(list)[0]);
}

// While its redrawing is off the list keeps its view from one data message to the next; a
// change of its size or style made meanwhile on its own thread still counts at the next
// message. Nine rows of text (a row goes to the horizontal bar) show entries 21 to 29 of 30;
// the change gives it more rows, then the last entry goes, and the view stays inside the list.
TEST(ListBoxPainting, WhileRedrawIsOffTheViewFollowsTheListsSizeAndStyle) {
    struct Case {
        const char* change;
        std::function<void(HWND)> make;
        int topAfterTheChange;  // -1: not asked, nothing clamps it before the next message
        int topAfterTheDeletion;
    };
    const Case cases[] = {
        {"three rows taller",
         [](HWND list) { SetWindowPos(list, nullptr, 0, 0, 20, 13, SWP_NOMOVE | SWP_NOZORDER); },
         18, 17},
        {"no horizontal bar",
         [](HWND list) {
             SetWindowLongA(list, GWL_STYLE, GetWindowLongA(list, GWL_STYLE) & ~WS_HSCROLL);
         },
         -1, 19},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        ControlHost host;
        HWND list = host.Create("LISTBOX", "", WS_HSCROLL, 0, 0, 20, 10);
        AddNumbered(host, list, 30);
        host.Send(list, LB_SETTOPINDEX, 29);
        ASSERT_EQ(21, host.Send(list, LB_GETTOPINDEX));
        host.Screen();

        host.Send(list, WM_SETREDRAW, FALSE);
        ASSERT_EQ(30, host.Send(list, LB_GETCOUNT));
        host.OnHostThread([&] { c.make(list); });
        if (c.topAfterTheChange >= 0) {
            EXPECT_EQ(c.topAfterTheChange, host.Send(list, LB_GETTOPINDEX));
        }
        EXPECT_EQ(29, host.Send(list, LB_DELETESTRING, 29));
        EXPECT_EQ(c.topAfterTheDeletion, host.Send(list, LB_GETTOPINDEX));

        host.Send(list, WM_SETREDRAW, TRUE);
        InvalidateRect(list, nullptr, TRUE);
        std::string first = "entry " + std::to_string(c.topAfterTheDeletion);
        EXPECT_EQ(first, Trimmed(host.Cells(list)[0]));
        EXPECT_EQ("entry 28", Trimmed(host.Cells(list).at(28 - c.topAfterTheDeletion)));
    }
}

TEST(ListBoxPerformance, FillsAndEmptiesAHundredThousandEntriesOneByOne) {
    ControlHost host;
    HWND list = host.Create("LISTBOX", "", WS_VSCROLL | WS_HSCROLL | LBS_USETABSTOPS, 0, 0, 60, 10);
    constexpr int kEntries = 100000;
    double seconds = 0;
    host.OnHostThread([&] {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kEntries; ++i) {
            char line[64];
            snprintf(line, sizeof line, "line %d\tof a response of some length", i);
            SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line));
        }
        EXPECT_EQ(kEntries, SendMessageA(list, LB_GETCOUNT, 0, 0));
        for (int left = kEntries - 1; left >= 0; --left) {
            ASSERT_EQ(left, SendMessageA(list, LB_DELETESTRING, 0, 0));
        }
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    });
    // Well under a second in practice; a removal that moved every later entry would take
    // minutes. The sanitizers make every message through the layer many times dearer.
    double bound = 5.0;
#if defined(__SANITIZE_THREAD__)
    bound *= 10;
#elif defined(__SANITIZE_ADDRESS__)
    bound *= 3;
#endif
    EXPECT_LT(seconds, bound);
    EXPECT_EQ(0, host.Send(list, LB_GETCOUNT));
}

// The store behind the list, against a plain model, through every kind of change: filling,
// holes torn in the middle (which make it repack), texts bigger than its chunks, emptying.
TEST(ListBoxEntries, MatchesAModelThroughMixedChanges) {
    winlayer::ListBoxEntries entries;
    std::deque<std::string> texts;  // every text made, kept for the model to refer to
    std::vector<std::string_view> model;
    std::mt19937 random(7);
    auto text = [&](int step) -> std::string_view {
        size_t length = step % 3000 == 17 ? 70000 + random() % 1000 : random() % 40;
        return texts.emplace_back(length, static_cast<char>('a' + step % 26));
    };
    auto expectSame = [&] {
        ASSERT_EQ(model.size(), entries.Count());
        for (size_t i = 0; i < model.size(); ++i)
            ASSERT_EQ(model[i], entries.Text(i)) << i;
    };
    for (int step = 0; step < 8000; ++step) {  // fill, with some insertions
        std::string_view entry = text(step);
        size_t at = step % 4 == 0 ? random() % (model.size() + 1) : model.size();
        ASSERT_TRUE(entries.Insert(at, entry));
        model.insert(model.begin() + static_cast<long>(at), entry);
    }
    expectSame();
    while (model.size() > 500) {  // holes all over
        size_t at = random() % model.size();
        entries.Erase(at);
        model.erase(model.begin() + static_cast<long>(at));
    }
    expectSame();
    for (int step = 0; step < 12000; ++step) {  // a rolling list: in at the end, out at the top
        if (step % 3 != 0 || model.empty()) {
            std::string_view entry = text(step);
            ASSERT_TRUE(entries.Append(entry));
            model.push_back(entry);
        } else {
            entries.Erase(0);
            model.erase(model.begin());
        }
        if (step % 4999 == 0)
            expectSame();
    }
    expectSame();
    while (!model.empty()) {
        entries.Erase(0);
        model.erase(model.begin());
    }
    EXPECT_EQ(0u, entries.Count());
    EXPECT_TRUE(entries.Append("again"));
    EXPECT_EQ("again", entries.Text(0));
}

TEST(ListBoxEntries, CostsLittleAboveTheTextPerEntry) {
    size_t layerInUse = winlayer::GetLayerMemory().inUseBytes;
    winlayer::ListBoxEntries entries;
    constexpr int kEntries = 100000;
    size_t textBytes = 0;
    for (int i = 0; i < kEntries; ++i) {
        std::string text = "domain name entry " + std::to_string(i) + " with some detail";
        textBytes += text.size();
        ASSERT_TRUE(entries.Append(text));
    }
    double overhead = static_cast<double>(entries.MemoryBytes() - textBytes) / kEntries;
    RecordProperty("overhead_bytes_per_entry", std::to_string(overhead));
    EXPECT_LE(overhead, 16.0);
    for (int i = 0; i < kEntries; ++i)
        entries.Erase(0);
    EXPECT_LE(entries.MemoryBytes(), 64u * 1024 * 2);  // an emptied list gives its memory back
    EXPECT_EQ(layerInUse, winlayer::GetLayerMemory().inUseBytes);
}

}  // namespace
