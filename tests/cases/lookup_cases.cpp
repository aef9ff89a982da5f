// The program's behaviour as a user meets it, one table of cases for both back ends: the
// headless layer on Linux and Win32 itself under Wine. Every case talks to a scripted WHOIS
// server on loopback and reads the answer back from the dialog's list.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "answer_lines.h"
#include "program_driver.h"
#include "script_server.h"
#include "wait_for.h"

#include "app.h"
#include "lookup.h"
#include "resource_ids.h"

namespace {

// The lookup of the last Find has ended: its socket is closed and no worker runs.
bool LookupEnded() {
    return QuerySocket == INVALID_SOCKET && !RetrievalRunning;
}

std::string Answer(int lines) {
    std::string answer;
    for (int i = 1; i <= lines; i++) {
        answer += "Line " + std::to_string(i) + ":\tfield\r\n";
    }
    return answer;
}

// The program, started, with the lookup dialog open and the built-in server at `port`.
class LookupCase : public ::testing::Test {
protected:
    bool Open(int port) {
        program_ = MakeProgramDriver();
        program_->MapServer(port);
        if (!program_->Start() || !program_->OpenLookupDialog()) {
            return false;
        }
        dialog_ = program_->LookupDialog();
        return true;
    }
    void TearDown() override {
        if (program_) {
            EXPECT_EQ(program_->Stop(), 0);
        }
    }

    ProgramDriver& program() { return *program_; }

    // Types the name, presses Find and waits until the lookup has ended or a box is up.
    bool Find(const std::string& name, int timeoutMs = 20000) {
        program_->SetName(name);
        program_->Press(dialog_, IDC_FIND);
        return program_->Settle() &&
               WaitFor([&] { return LookupEnded() || !program_->OpenBoxes().empty(); },
                       timeoutMs) &&
               program_->Settle();
    }

    // Waits for the newest box, checks it and dismisses it. A box raised while the lookup
    // dialog is open is the dialog's own: the dialog is disabled while it is up, and after it
    // the dialog takes input again while the main window stays disabled under it.
    void ExpectBox(const std::string& text, const std::string& caption, UINT icon) {
        ASSERT_TRUE(WaitFor([&] { return !program_->OpenBoxes().empty(); }, 10000))
            << "no box for " << text;
        ShownBox box = program_->OpenBoxes().front();
        HWND dialog = program_->LookupDialog();
        EXPECT_EQ(box.text, text);
        EXPECT_EQ(box.caption, caption);
        EXPECT_EQ(box.icon, icon) << text;
        EXPECT_EQ(box.owner, dialog != NULL ? dialog : program_->MainWindow()) << text;
        if (dialog != NULL) {
            EXPECT_FALSE(IsWindowEnabled(dialog)) << "the dialog takes input under: " << text;
        }
        ASSERT_TRUE(program_->DismissBox());
        EXPECT_TRUE(WaitFor(
            [&] {
                for (const ShownBox& open : program_->OpenBoxes()) {
                    if (open.window == box.window)
                        return false;
                }
                return true;
            },
            5000))
            << "the box stays up: " << text;
        if (dialog != NULL) {
            // The dialog takes input again, unless the program has already raised its next box
            // (error 3 shows two in a row), which disables it again: that box's own check follows.
            EXPECT_TRUE(WaitFor(
                [&] { return IsWindowEnabled(dialog) != FALSE || !program_->OpenBoxes().empty(); },
                5000))
                << "the dialog stays disabled after: " << text;
            EXPECT_FALSE(IsWindowEnabled(program_->MainWindow()))
                << "the main window woke up under the open dialog after: " << text;
        }
    }

    // The program's folders hold nothing of a lookup that has ended.
    void ExpectNoFilesLeft(const char* what) {
        for (const std::string& folder : {program_->WorkFolder(), program_->TempFolder()}) {
            EXPECT_TRUE(std::filesystem::is_empty(folder)) << what << ": files left in " << folder;
        }
    }

    std::unique_ptr<ProgramDriver> program_;
    HWND dialog_ = NULL;
};

TEST_F(LookupCase, TheRoadSendsTheNameAsTypedAndListsEveryLine) {
    std::string answer = Answer(30) + "Last line without a line end";
    ScriptServer server({Send(answer), Close()});
    ASSERT_TRUE(Open(server.port()));
    EXPECT_FALSE(IsWindowEnabled(program().MainWindow())) << "the dialog is modal";

    // Mixed case, blanks only and 8-bit bytes go out byte for byte, and only the empty name is
    // refused.
    const std::string names[] = {"Example.COM", "   ", " m\xfcnchen.example "};
    for (size_t i = 0; i < std::size(names); i++) {
        ASSERT_TRUE(Find(names[i])) << names[i];
        ASSERT_TRUE(server.WaitForQueries(i + 1, 5000));
        EXPECT_EQ(server.Queries()[i], names[i] + "\r\n");
        EXPECT_EQ(program().Entries(), ExpectedEntries(answer)) << names[i];
        EXPECT_TRUE(program().OpenBoxes().empty());
        ExpectNoFilesLeft(names[i].c_str());
    }
    EXPECT_EQ(server.ConnectionCount(), std::size(names));

    program().Press(dialog_, IDCANCEL);
    ASSERT_TRUE(WaitFor([&] { return program().LookupDialog() == NULL; }, 5000));
    EXPECT_TRUE(IsWindowEnabled(program().MainWindow()));
}

TEST_F(LookupCase, AnswerBytesBecomeEntriesLineByLine) {
    struct Case {
        const char* what;
        std::string answer;
        std::vector<std::string> entries;
    };
    std::string split(1022, 's');  // the CR is the 1023rd byte, its LF the next piece
    const Case cases[] = {
        {"CR LF and LF line ends",
         "Domain: A\r\nRegistrar: B\nlast",
         {"Domain: A", "Registrar: B", "last"}},
        {"empty lines", "a\r\n\r\n\nb\r\n", {"a", "", "", "b"}},
        {"a CR inside a line stays", "a\rb\r\n", {"a\rb"}},
        {"a zero byte cuts the entry", std::string("ab\0cd\r\nnext\r\n", 13), {"ab", "next"}},
        {"a 3000-byte line in pieces of 1023",
         std::string(3000, 'x') + "\r\nend\r\n",
         {std::string(1023, 'x'), std::string(1023, 'x'), std::string(954, 'x'), "end"}},
        {"CR LF split by the 1023-byte limit", split + "\r\nnext\n", {split, "", "next"}},
        {"tabs are kept in the text", "Name:\tvalue\t\tx\r\n", {"Name:\tvalue\t\tx"}},
        {"nothing at all", "", {}},
    };
    ASSERT_TRUE(Open(0));
    for (const Case& c : cases) {
        ScriptServer server({Send(c.answer), Close()});
        program().MapServer(server.port());
        ASSERT_TRUE(Find("example.com")) << c.what;
        EXPECT_EQ(program().Entries(), c.entries) << c.what;
        EXPECT_TRUE(program().OpenBoxes().empty()) << c.what;
    }
}

TEST_F(LookupCase, RealAnswersAreListedLineForLine) {
    std::vector<std::string> files = SampleFiles();
    END_TEST_WITHOUT_SAMPLES(files);
    ASSERT_TRUE(Open(0));
    for (const std::string& path : files) {
        std::string answer = ReadFileBytes(path);
        // Chunks of an odd size, so that lines and CR LF pairs straddle the reads.
        ScriptServer server({SendInChunks(answer, 777, 0), Close()});
        program().MapServer(server.port());
        ASSERT_TRUE(Find("sample")) << path;
        EXPECT_EQ(program().Entries(), ExpectedEntries(answer)) << path;
    }
}

TEST_F(LookupCase, ErrorsOfTheDialogShowTheirBoxes) {
    ScriptServer server({Send("found\r\n"), Close()});
    ASSERT_TRUE(Open(server.port()));
    program().SetName("");
    program().Press(dialog_, IDC_FIND);
    ExpectBox("Error #4: name not specified.", "ConnectDialogProc()", 0);

    program().Press(dialog_, IDC_MAIL);
    ExpectBox("Error #8: unknown error.", "ConnectToSystem()", 0);

    // An unknown host: two boxes, the resolver's first.
    program().RefuseServerNameOnce();
    program().SetName("example.com");
    program().Press(dialog_, IDC_FIND);
    ExpectBox("Error #3: unknown host.", "ConnectToSystem()", 0);
    ExpectBox("Error #3: unknown host.", "Connect()", 0);
    EXPECT_EQ(server.ConnectionCount(), 0u) << "nothing is sent after the errors";

    // None of them leaves anything behind: the next Find works.
    ASSERT_TRUE(Find("example.com"));
    EXPECT_EQ(program().Entries(), std::vector<std::string>{"found"});
    EXPECT_TRUE(program().OpenBoxes().empty());
    EXPECT_NE(program().LookupDialog(), (HWND)NULL);
}

TEST_F(LookupCase, NoScratchFileShowsErrorSixFromTheWorkerAndAsksNothing) {
    ScriptServer server({Send("lost\r\n"), StayOpen()});
    ASSERT_TRUE(Open(server.port()));
    program().BreakTempFolder();
    program().SetName("example.com");
    program().Press(dialog_, IDC_FIND);
    ASSERT_TRUE(WaitFor([&] { return !program().OpenBoxes().empty(); }, 10000));
    EXPECT_NE(program().OpenBoxes().front().thread, program().MainThread())
        << "error 6 is shown by the worker";
    ExpectBox("Error #6: cannot open file.", "DumpFileIntoListBox()", 0);
    ASSERT_TRUE(WaitFor(LookupEnded, 10000));
    EXPECT_TRUE(program().Entries().empty());
    EXPECT_TRUE(RetrievalIdle);
    for (const std::string& query : server.Queries()) {
        EXPECT_EQ(query, "") << "nothing is asked without a file for the answer";
    }
    EXPECT_TRUE(std::filesystem::is_empty(program().WorkFolder()));
}

TEST_F(LookupCase, CloseIsRefusedWhileCapturingAndAcceptedAfter) {
    // The answer stays open until the test has tried both ways of closing.
    ScriptServer server({Send("first\r\n"), StayOpen()});
    ASSERT_TRUE(Open(server.port()));
    program().SetName("example.com");
    program().Press(dialog_, IDC_FIND);
    ASSERT_TRUE(WaitFor([] { return !RetrievalIdle; }, 10000));

    program().Press(dialog_, IDCANCEL);
    ExpectBox("Retrieval still in progress.", "Status", MB_ICONINFORMATION);
    EXPECT_NE(program().LookupDialog(), (HWND)NULL);
    program().Key(VK_ESCAPE);
    ExpectBox("Retrieval still in progress.", "Status", MB_ICONINFORMATION);
    EXPECT_NE(program().LookupDialog(), (HWND)NULL);
    EXPECT_FALSE(RetrievalIdle) << "the answer was still arriving";

    server.Stop();  // the server's orderly close ends the answer
    ASSERT_TRUE(WaitFor(LookupEnded, 20000));
    ASSERT_TRUE(program().Settle());
    EXPECT_EQ(program().Entries(), std::vector<std::string>{"first"});
    program().Key(VK_ESCAPE);
    ASSERT_TRUE(WaitFor([&] { return program().LookupDialog() == NULL; }, 5000));
    EXPECT_TRUE(program().OpenBoxes().empty());
}

TEST_F(LookupCase, FindWhileCapturingStartsNothingAndTheNextFindRefills) {
    ScriptServer slow({Send("slow\r\n"), Pause(2000), Send("done\r\n"), Close()});
    ASSERT_TRUE(Open(slow.port()));
    program().SetName("first.example");
    program().Press(dialog_, IDC_FIND);
    ASSERT_TRUE(WaitFor([] { return !RetrievalIdle; }, 10000));
    program().Key(VK_RETURN);  // Find again, from the keyboard
    ExpectBox("Retrieval still in progress.", "Status", MB_ICONINFORMATION);
    ASSERT_TRUE(WaitFor(LookupEnded, 20000));
    ASSERT_TRUE(program().Settle());
    EXPECT_EQ(slow.ConnectionCount(), 1u);
    EXPECT_EQ(program().Entries(), (std::vector<std::string>{"slow", "done"}));

    // The next Find empties the list before it fills it again.
    ScriptServer second({Send(Answer(60)), Close()});
    program().MapServer(second.port());
    ASSERT_TRUE(Find("long.example"));
    ASSERT_EQ(program().Entries().size(), 60u);
    ScriptServer third({Send("short\r\n"), Close()});
    program().MapServer(third.port());
    ASSERT_TRUE(Find("short.example"));
    EXPECT_EQ(program().Entries(), std::vector<std::string>{"short"});

    // Opening the dialog again starts empty.
    program().Press(dialog_, IDCANCEL);
    ASSERT_TRUE(WaitFor([&] { return program().LookupDialog() == NULL; }, 5000));
    ASSERT_TRUE(program().OpenLookupDialog());
    char name[64] = "x";
    GetDlgItemTextA(program().LookupDialog(), IDC_NAME, name, sizeof name);
    EXPECT_STREQ(name, "");
    EXPECT_TRUE(program().Entries().empty());
}

TEST_F(LookupCase, ResetAndRefusedConnectsLeaveTheDialogUsable) {
    ASSERT_TRUE(Open(0));
    // A reset half way: what arrived is listed and the dialog can close.
    ScriptServer resetting({Send("first\r\nsecond\r\n"), Pause(300), ResetConnection()});
    program().MapServer(resetting.port());
    ASSERT_TRUE(Find("example.com"));
    EXPECT_EQ(program().Entries(), (std::vector<std::string>{"first", "second"}));
    if (program().ServerResetIsSeen()) {
        ExpectBox("The connection was reset by the server: the answer may be incomplete.", "Status",
                  MB_ICONEXCLAMATION);
    } else {
        std::printf(
            "[ skipped  ] the reset's box: this back end reports a reset after data as an orderly "
            "end (Wine), so the answer counts as whole here; the headless run checks the box\n");
        std::fflush(stdout);
    }
    ASSERT_TRUE(WaitFor(LookupEnded, 5000));
    EXPECT_TRUE(RetrievalIdle);

    // A refused connect: no box, no worker, and the last answer is not left under the new name.
    int closedPort;
    {
        ScriptServer probe({Close()});
        closedPort = probe.port();
    }
    program().MapServer(closedPort);
    ASSERT_TRUE(Find("other.example"));
    EXPECT_TRUE(program().OpenBoxes().empty());
    EXPECT_TRUE(RetrievalIdle);
    EXPECT_TRUE(program().Entries().empty()) << "the answer for example.com is still shown";
    EXPECT_EQ(SendMessageA(GetDlgItem(dialog_, IDC_INFOLIST), LB_GETHORIZONTALEXTENT, 0, 0), 0);

    ScriptServer server({Send("found\r\n"), Close()});
    program().MapServer(server.port());
    ASSERT_TRUE(Find("example.com"));
    EXPECT_EQ(program().Entries(), std::vector<std::string>{"found"});
    program().Press(dialog_, IDCANCEL);
    ASSERT_TRUE(WaitFor([&] { return program().LookupDialog() == NULL; }, 5000));
}

// A line wider than the list can be scrolled to its end: the list's horizontal extent covers
// the widest entry of the last answer, and the next answer sets it anew.
TEST_F(LookupCase, TheListScrollsSidewaysToItsWidestLine) {
    std::string wide = std::string(300, 'W') + "END";
    ScriptServer first({Send("short\r\n" + wide + "\r\nmiddle line\r\n"), Close()});
    ASSERT_TRUE(Open(first.port()));
    ASSERT_TRUE(Find("wide.example"));
    ASSERT_EQ(program().Entries(), (std::vector<std::string>{"short", wide, "middle line"}));
    HWND list = GetDlgItem(dialog_, IDC_INFOLIST);
    LRESULT extent = SendMessageA(list, LB_GETHORIZONTALEXTENT, 0, 0);
    RECT client;
    GetClientRect(list, &client);
    ASSERT_GT(program().TextWidth(list, wide), client.right) << "the line must not fit";
    EXPECT_GE(extent, program().TextWidth(list, wide));

    ScriptServer second({Send("only\r\nnarrow\r\n"), Close()});
    program().MapServer(second.port());
    ASSERT_TRUE(Find("narrow.example"));
    LRESULT narrow = SendMessageA(list, LB_GETHORIZONTALEXTENT, 0, 0);
    EXPECT_GE(narrow, program().TextWidth(list, "narrow"));
    EXPECT_LT(narrow, extent) << "the extent of the earlier answer stays";
}

// `unit` repeated to `bytes` bytes, then `end`.
std::string Repeated(const std::string& unit, size_t bytes, const std::string& end) {
    std::string line;
    while (line.size() < bytes) {
        line += unit;
    }
    line.resize(bytes);
    return line + end;
}

int Height(const RECT& rect) {
    return rect.bottom - rect.top;
}

// The sideways bar comes with a wide answer and goes with a narrow one (or none); the list
// keeps the height it opened with, and only its client area gives the bar its room. An empty
// answer after a wide one leaves no extent and no bar behind.
TEST_F(LookupCase, TheListKeepsItsHeightAsItsSidewaysBarComesAndGoes) {
    const std::string wide = "short\r\n" + std::string(300, 'W') + "\r\nlast\r\n";
    const std::string narrow[] = {"narrow\r\nlines\r\n", "", "x\r\n"};
    ASSERT_TRUE(Open(0));
    HWND list = GetDlgItem(dialog_, IDC_INFOLIST);
    const int bar = GetSystemMetrics(SM_CYHSCROLL);
    RECT opened;
    GetWindowRect(list, &opened);
    const int windowHeight = Height(opened);
    int wideClientHeight = 0;
    for (int pair = 0; pair < 3; pair++) {
        ScriptServer wideServer({Send(wide), Close()});
        program().MapServer(wideServer.port());
        ASSERT_TRUE(Find("wide.example")) << pair;
        ASSERT_EQ(program().Entries().size(), 3u) << pair;
        RECT window, client;
        GetWindowRect(list, &window);
        GetClientRect(list, &client);
        if (pair == 0) {
            wideClientHeight = client.bottom;
        }
        EXPECT_TRUE(program().HorizontalBarShown(list)) << "wide answer " << pair;
        EXPECT_EQ(Height(window), windowHeight) << "wide answer " << pair;
        EXPECT_EQ(client.bottom, wideClientHeight) << "wide answer " << pair;

        ScriptServer narrowServer({Send(narrow[pair]), Close()});
        program().MapServer(narrowServer.port());
        ASSERT_TRUE(Find("narrow.example")) << pair;
        ASSERT_EQ(program().Entries(), ExpectedEntries(narrow[pair])) << pair;
        GetWindowRect(list, &window);
        GetClientRect(list, &client);
        EXPECT_FALSE(program().HorizontalBarShown(list)) << "narrow answer " << pair;
        EXPECT_EQ(Height(window), windowHeight) << "narrow answer " << pair;
        EXPECT_TRUE(client.bottom == wideClientHeight || client.bottom == wideClientHeight + bar)
            << "narrow answer " << pair << ": client height " << client.bottom << ", with the bar "
            << wideClientHeight;
        if (narrow[pair].empty()) {
            EXPECT_EQ(SendMessageA(list, LB_GETHORIZONTALEXTENT, 0, 0), 0)
                << "an empty answer keeps the wide one's extent";
        }
    }
}

// Scrolled fully right, the widest line shows its last character whole, with background after
// it, whatever the line holds, and whether or not the answer is long enough for the vertical
// bar: judged from what the list drew on that line's row.
TEST_F(LookupCase, TheWidestLineShowsItsEndWhenScrolledFullyRight) {
    struct Case {
        const char* what;
        std::string line;
        int linesAfter;  // short lines after the wide one
    };
    const Case cases[] = {
        {"capitals", Repeated("ABCDEFGHIJKLMNOPQRSTUVWXYZ", 399, "W"), 1},
        {"lowercase", Repeated("abcdefghijklmnopqrstuvwxyz", 399, "m"), 1},
        {"digits", Repeated("0123456789", 399, "8"), 1},
        {"spaces", Repeated("a b  c   d    ", 399, "E"), 1},
        {"tabs", Repeated("Name:\tv\t\tx\t", 150, "END"), 1},
        {"Windows-1252 letters",
         Repeated("\xC4\xD6\xDC\xE4\xF6\xFC\xDF\xE9\xC9\xF1\xD8\xE5", 399, "\xC6"), 1},
        {"capitals in a long answer", std::string(400, 'W'), 60},
    };
    ASSERT_TRUE(Open(0));
    HWND list = GetDlgItem(dialog_, IDC_INFOLIST);
    for (const Case& c : cases) {
        std::string answer = "short\r\n" + c.line + "\r\n";
        for (int i = 0; i < c.linesAfter; i++) {
            answer += "line " + std::to_string(i) + "\r\n";
        }
        ScriptServer server({Send(answer), Close()});
        program().MapServer(server.port());
        ASSERT_TRUE(Find("wide.example")) << c.what;
        ASSERT_EQ(program().Entries(), ExpectedEntries(answer)) << c.what;
        ProgramDriver::DrawnRow before = program().RowAsDrawn(list, 1);
        ASSERT_GT(SendMessageA(list, LB_GETHORIZONTALEXTENT, 0, 0), before.areaWidth)
            << c.what << ": the line must not fit";
        ASSERT_GT(before.textEnd, before.areaWidth / 2) << c.what << ": the line is drawn";

        program().ScrollListFullyRight(list);
        ProgramDriver::DrawnRow after = program().RowAsDrawn(list, 1);
        EXPECT_GT(after.textEnd, after.areaWidth / 2)
            << c.what << ": the list scrolls far past the line's end";
        EXPECT_LT(after.textEnd, after.areaWidth)
            << c.what << ": the line's end is cut at the list's edge (extent "
            << SendMessageA(list, LB_GETHORIZONTALEXTENT, 0, 0) << ")";
    }
}

std::string EntryAt(HWND list, int index) {
    char text[1024] = "";
    SendMessageA(list, LB_GETTEXT, (WPARAM)index, (LPARAM)text);
    return text;
}

// What no listing of `lines` generated lines can go below on this machine at this moment: the
// list operations alone, sent from a thread of their own to the list (which the program's main
// thread owns) with its redrawing off, as the program's worker sends them. With `emptyFirst`,
// an LB_RESETCONTENT goes first, as the next Find's emptying does. The seconds they took; the
// list holds those lines after.
double ListingFloorSeconds(HWND list, int lines, bool emptyFirst) {
    double seconds = 0;
    std::thread worker([&] {
        auto start = std::chrono::steady_clock::now();
        SendMessageA(list, WM_SETREDRAW, FALSE, 0);
        if (emptyFirst) {
            SendMessageA(list, LB_RESETCONTENT, 0, 0);
        }
        for (int i = 0; i < lines; i++) {
            std::string line = GeneratedLine(i);
            SendMessageA(list, LB_ADDSTRING, 0, (LPARAM)line.c_str());
        }
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        SendMessageA(list, WM_SETREDRAW, TRUE, 0);
    });
    worker.join();
    return seconds;
}

const char* Verdict(bool gated, double seconds, double limit) {
    return !gated ? "not gated here" : seconds <= limit ? "met" : "NO";
}

// 20,000 lines are listed, and emptied and listed again by the next Find, at no more than half
// as much again as the bare list operations cost on the same machine in the same run (measured
// just before each Find). The figures are printed; the gate holds where the back end is Windows,
// whose cross-thread sends set the cost. On the layer a worker's list operations do not cross
// threads, so there the floor is far below any lookup and the times are printed only. The next
// Find's server gives up a connection that has not asked within 3 s, as servers do: emptying
// the long list must not keep the query waiting that long, or the lookup lists nothing.
TEST_F(LookupCase, ALargeAnswerIsListedAndReplacedInTime) {
    const int lines = 20000;
    const double slack = 1.5;
    ScriptServer first({SendGeneratedLines(lines), Close()});
    ASSERT_TRUE(Open(first.port()));
    HWND list = GetDlgItem(dialog_, IDC_INFOLIST);
    double seconds[2] = {0, 0}, floors[2] = {0, 0};
    ScriptOptions impatient;
    impatient.queryTimeoutMs = 3000;
    impatient.closeUnasked = true;
    for (int round = 0; round < 2; round++) {
        ScriptServer again({SendGeneratedLines(lines), Close()}, impatient);
        if (round == 0) {
            floors[0] = ListingFloorSeconds(list, lines, false);
            SendMessageA(list, LB_RESETCONTENT, 0, 0);  // the first Find finds the list empty
        } else {
            floors[1] = ListingFloorSeconds(list, lines, true);  // the list holds 20,000 again
            program().MapServer(again.port());
        }
        ASSERT_TRUE(program().Settle());
        auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(Find(round == 0 ? "large.example" : "again.example", 60000));
        seconds[round] =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ASSERT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), lines) << "round " << round;
        EXPECT_EQ(EntryAt(list, 0), GeneratedLine(0));
        EXPECT_EQ(EntryAt(list, 12345), GeneratedLine(12345));
        EXPECT_EQ(EntryAt(list, lines - 1), GeneratedLine(lines - 1));
        EXPECT_TRUE(program().OpenBoxes().empty());
    }
    const bool gated = program().ListingTimesAreTargets();
    std::printf(
        "[ figure ] 20,000-line answer listed %.2f s after Find, against a floor of %.2f s "
        "(20,000 LB_ADDSTRING from a worker, redraw off; gate %.1fx: %s; target 4 s: %s)\n"
        "[ figure ] the next Find emptied and refilled the list in %.2f s, against a floor of "
        "%.2f s (LB_RESETCONTENT, then 20,000 LB_ADDSTRING; gate %.1fx: %s; target "
        "6 s: %s)\n",
        seconds[0], floors[0], slack, Verdict(gated, seconds[0], slack * floors[0]),
        Verdict(gated, seconds[0], 4.0), seconds[1], floors[1], slack,
        Verdict(gated, seconds[1], slack * floors[1]), Verdict(gated, seconds[1], 6.0));
    std::fflush(stdout);
    if (gated) {
        EXPECT_LE(seconds[0], slack * floors[0]) << "Find to a full list of 20,000 lines";
        EXPECT_LE(seconds[1], slack * floors[1]) << "the second Find: empty, then refill";
    }
}

// Puts `text` on the clipboard as CF_TEXT, owned by `owner`, as a program copying it would.
bool PutOnClipboard(HWND owner, const std::string& text) {
    if (!OpenClipboard(owner))
        return false;
    bool placed = false;
    HGLOBAL memory = EmptyClipboard() ? GlobalAlloc(GMEM_MOVEABLE, text.size() + 1) : NULL;
    if (memory != NULL) {
        char* bytes = (char*)GlobalLock(memory);
        memcpy(bytes, text.c_str(), text.size() + 1);
        GlobalUnlock(memory);
        placed = SetClipboardData(CF_TEXT, memory) != NULL;
        if (!placed)
            GlobalFree(memory);  // only a handle the clipboard took is the clipboard's
    }
    CloseClipboard();
    return placed;
}

std::string NameField(HWND dialog) {
    char text[1024] = "";
    GetDlgItemTextA(dialog, IDC_NAME, text, sizeof text);
    return text;
}

// A paste into the name field takes the clipboard's text up to its first line break, tabs and
// all, in place of the selection; a paste on a control that takes no text changes nothing.
TEST_F(LookupCase, APasteIntoTheNameFieldTakesTheTextUpToItsFirstLineBreak) {
    ScriptServer server({Send("found\r\n"), Close()});
    ASSERT_TRUE(Open(server.port()));
    HWND name = GetDlgItem(dialog_, IDC_NAME);
    struct Paste {
        const char* clipboard;
        const char* field;  // after pasting between "x" and "y"
    };
    // A line break is LF or CR LF: a CR alone is text, as are the other control bytes.
    const Paste pastes[] = {
        {"a\tb\r\nc", "xa\tby"},      {"line1\nline2", "xline1y"}, {"a\r\r\nb", "xa\ry"},
        {"cr\ralone", "xcr\raloney"}, {"\r\nafter", "xy"},         {"t\x01u\x1bv", "xt\x01u\x1bvy"},
        {"one line", "xone liney"},
    };
    for (const Paste& paste : pastes) {
        ASSERT_TRUE(PutOnClipboard(dialog_, paste.clipboard)) << paste.clipboard;
        program().SetName("xy");
        SendMessageA(name, EM_SETSEL, 1, 1);
        SendMessageA(name, WM_PASTE, 0, 0);
        EXPECT_EQ(NameField(dialog_), paste.field) << "pasted: " << paste.clipboard;
    }

    ASSERT_TRUE(PutOnClipboard(dialog_, "a\tb\r\nc"));
    program().SetName("kept");
    HWND list = GetDlgItem(dialog_, IDC_INFOLIST);
    for (int control : {IDC_FIND, IDC_MAIL, IDCANCEL, IDC_INFOLIST}) {
        SendMessageA(GetDlgItem(dialog_, control), WM_PASTE, 0, 0);
    }
    ASSERT_TRUE(program().Settle());
    EXPECT_EQ(NameField(dialog_), "kept");
    EXPECT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), 0);
    EXPECT_TRUE(program().OpenBoxes().empty());
    EXPECT_NE(program().LookupDialog(), (HWND)NULL) << "a paste on Close closed the dialog";

    // What was pasted is what is asked.
    SendMessageA(name, EM_SETSEL, 0, -1);
    SendMessageA(name, WM_PASTE, 0, 0);
    program().Press(dialog_, IDC_FIND);
    ASSERT_TRUE(server.WaitForQueries(1, 10000));
    EXPECT_EQ(server.Queries()[0], "a\tb\r\n");
    ASSERT_TRUE(WaitFor([&] { return LookupEnded() && program().Entries().size() == 1; }, 20000));
}

TEST(AboutCase, OnlyOkClosesTheAboutBox) {
    std::unique_ptr<ProgramDriver> program = MakeProgramDriver();
    program->MapServer(0);
    ASSERT_TRUE(program->Start());
    ASSERT_TRUE(program->OpenAbout());
    HWND about = program->AboutDialog();
    EXPECT_FALSE(IsWindowEnabled(program->MainWindow()));
    char caption[64] = "";
    GetWindowTextA(about, caption, sizeof caption);
    EXPECT_STREQ(caption, "About Quorvel");

    // Esc (IDCANCEL) is ignored; Enter presses OK, the default button.
    program->Key(VK_ESCAPE);
    ASSERT_TRUE(program->Settle());
    EXPECT_EQ(program->AboutDialog(), about) << "Esc must not close the box";
    program->Key(VK_RETURN);
    ASSERT_TRUE(WaitFor([&] { return program->AboutDialog() == NULL; }, 5000));
    EXPECT_TRUE(IsWindowEnabled(program->MainWindow()));
    EXPECT_EQ(program->Stop(), 0);
}

}  // namespace
