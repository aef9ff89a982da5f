// The answer as the list shows it: lines wider than the list can be scrolled to their end and no
// further, and a long answer is listed and emptied with the list's redrawing off, so that it
// repaints once rather than between lines.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "answer_lines.h"
#include "script_server.h"

#include "program_session.h"

namespace {

void MapServer(const ScriptServer& server) {
    winlayer::SetNetMap("whois.internic.net:43=127.0.0.1:" + std::to_string(server.port()));
}

HWND List() {
    return GetDlgItem(ProgramLookupDialog(), IDC_INFOLIST);
}

LRESULT Extent() {
    return SendMessageA(List(), LB_GETHORIZONTALEXTENT, 0, 0);
}

// The list's horizontal extent follows the widest line as shown, tabs expanded at the list's
// stops (every eight cells), plus one cell; the user can scroll to the end of that line; the
// next lookup sets the extent anew.
TEST(Listing, TheListScrollsSidewaysToTheEndOfItsWidestLine) {
    // 14 tabs and "TABS" show as 116 cells in 18 bytes; the 113 bytes of the other long line
    // show as 113.
    std::string tabbed = std::string(14, '\t') + "TABS";
    std::string wide = std::string(110, 'y') + "END";
    ScriptServer first({Send("short\r\n" + wide + "\r\n" + tabbed + "\r\n"), Close()});
    ScriptServer second({Send("only\r\nnarrow\r\n"), Close()});
    ProgramSession session(first.port());
    ASSERT_TRUE(session.OpenLookupDialog());
    ASSERT_TRUE(session.Find("wide.example"));
    ASSERT_EQ(session.Entries(), (std::vector<std::string>{"short", wide, tabbed}));
    EXPECT_EQ(Extent(), 117);
    EXPECT_EQ(CountOnScreen("END"), 0);

    // The list takes the focus with a click on its first entry; then Right to the far end.
    RECT list;
    GetWindowRect(List(), &list);
    hl::Click(list.left + 2, list.top + 1);
    ASSERT_TRUE(hl::WaitIdle());
    for (int i = 0; i < 130; i++) {
        hl::Key(VK_RIGHT);
    }
    ASSERT_TRUE(hl::WaitIdle());
    EXPECT_EQ(CountOnScreen("yyyEND"), 1) << session.Screen();
    EXPECT_EQ(CountOnScreen("TABS "), 1) << session.Screen();

    MapServer(second);
    ASSERT_TRUE(session.Find("narrow.example"));
    ASSERT_EQ(session.Entries(), (std::vector<std::string>{"only", "narrow"}));
    EXPECT_EQ(Extent(), 7);
    EXPECT_GE(CountOnScreen("narrow"), 1) << session.Screen();
}

// The list's paints, counted on the main thread by a subclass. A subclassed list takes every
// message on its own thread, as a Windows list does, so the worker's lines arrive one send at a
// time and the list would be painted between them if its redrawing were on.
std::atomic<int> g_listPaints{0};
WNDPROC g_listProc = NULL;

LRESULT CALLBACK CountingListProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        g_listPaints++;
    }
    return CallWindowProcA(g_listProc, window, message, wParam, lParam);
}

TEST(Listing, ALongAnswerIsListedAndEmptiedWithOnePaintEach) {
    std::string answer;
    for (int i = 1; i <= 3000; i++) {
        answer += "Registrant line " + std::to_string(i) + "\r\n";
    }
    ScriptServer first({Send(answer), Close()});
    ScriptServer second({Send("after\r\n"), Close()});
    ProgramSession session(first.port());
    ASSERT_TRUE(session.OpenLookupDialog());
    g_listProc = (WNDPROC)SetWindowLongPtrA(List(), GWLP_WNDPROC, (LONG_PTR)CountingListProc);
    ASSERT_TRUE(g_listProc != NULL);
    ASSERT_TRUE(hl::WaitIdle());

    // Emptying the (empty) list, then filling it: a paint after each at most.
    g_listPaints = 0;
    ASSERT_TRUE(session.Find("long.example"));
    EXPECT_EQ(session.Entries(), ExpectedEntries(answer));
    EXPECT_LE(g_listPaints.load(), 2);
    EXPECT_GE(CountOnScreen("Registrant line 1 "), 1) << session.Screen();

    g_listPaints = 0;
    MapServer(second);
    ASSERT_TRUE(session.Find("next.example"));
    EXPECT_EQ(session.Entries(), std::vector<std::string>{"after"});
    EXPECT_LE(g_listPaints.load(), 2);
    EXPECT_EQ(CountOnScreen("Registrant line"), 0) << session.Screen();
    EXPECT_GE(CountOnScreen("after"), 1) << session.Screen();
}

}  // namespace
