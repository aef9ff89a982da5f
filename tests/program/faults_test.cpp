// Servers that misbehave, against the whole program (the real WinMain and lookup dialog):
// however the server behaves, the lookup ends with the dialog closable, no socket, worker
// thread or scratch file left behind, nothing of the answer reaching the screen as a control
// byte, and the list holding exactly the lines of the bytes that arrived.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "answer_lines.h"
#include "script_server.h"

#include "program_session.h"

namespace {

using namespace std::string_literals;

bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool ScratchFileExists() {
    struct stat info;
    return stat(RESPONSE_FILE, &info) == 0;
}

// The first byte on screen that a terminal would take as a control: C0, DEL, or C1 (which
// reaches the screen as UTF-8 C2 80..C2 9F). Empty when there is none.
std::string ControlOnScreen() {
    std::vector<std::string> rows = hl::Screen();
    for (size_t y = 0; y < rows.size(); y++) {
        const std::string& row = rows[y];
        for (size_t x = 0; x < row.size(); x++) {
            unsigned char byte = static_cast<unsigned char>(row[x]);
            bool c1 = byte == 0xc2 && x + 1 < row.size() &&
                      static_cast<unsigned char>(row[x + 1]) >= 0x80 &&
                      static_cast<unsigned char>(row[x + 1]) <= 0x9f;
            if (byte < 0x20 || byte == 0x7f || c1) {
                return "row " + std::to_string(y) + " byte " + std::to_string(x) + " is " +
                       std::to_string(byte);
            }
        }
    }
    return "";
}

// What every lookup must leave, whatever the server did; the list is checked by the caller.
void ExpectCleanEnd(ProgramSession& session, int threadsBefore) {
    EXPECT_TRUE(RetrievalIdle);
    EXPECT_EQ(winlayer::OpenSocketCount(), 0);
    EXPECT_TRUE(WaitFor([&] { return hl::LiveThreadCount() == threadsBefore; }, 5000))
        << hl::LiveThreadCount() << " threads, " << threadsBefore << " before the lookup";
    EXPECT_FALSE(ScratchFileExists());
    EXPECT_TRUE(hl::MessageBoxes().empty()) << hl::MessageBoxes().front().text;
    EXPECT_EQ(ControlOnScreen(), "") << session.Screen();

    // Closable at once: Esc ends the dialog, with no "Retrieval still in progress." box.
    hl::Key(VK_ESCAPE);
    EXPECT_TRUE(hl::WaitIdle());
    EXPECT_FALSE(session.LookupDialogOpen()) << session.Screen();
    EXPECT_TRUE(hl::MessageBoxes().empty());
}

struct ServerBehaviour {
    const char* what;
    std::vector<ScriptStep> steps;  // none: nothing listens, the connect is refused
    std::string arrives;            // the bytes the program receives
    ScriptOptions options = {};
    double clockRate = 1;  // the layer's clock, sped up to pass the program's silence bound
};

std::string LinesOf(int count, const char* text) {
    std::string lines;
    for (int i = 0; i < count; i++) {
        lines += text + std::to_string(i) + "\r\n";
    }
    return lines;
}

TEST(ProgramFaults, EveryServerBehaviourEndsCleanWithWhatArrivedListed) {
    const std::string answer = LinesOf(20, "Registrar:\tExample ");
    const std::string part = "Domain Name: EXAMPLE.COM\r\nRegistry Domain ID: 123";
    const std::string oddBytes =
        "nul\0cuts this entry short\r\n"
        "\x1b[2J\x1b[31mred\x1b[0m and a title \x1b]0;owned\x07\r\n"
        "invalid UTF-8 \xff\xfe \xc3\x28 \xe2\x82 \xed\xa0\x80 \xf4\x90\x80\x80 \xc0\xaf\r\n"
        "C1 \x80\x9b\x9f, DEL \x7f, BS \x08, CR\rinside, FF \x0c, VT \x0b\r\n"
        "valid UTF-8 m\xc3\xbcnchen \xe4\xb8\xad\xe6\x96\x87 and Latin-1 m\xfcnchen\r\n"
        "last\r\n"s;
    const std::string longLines = std::string(1023, 'a') + "\r\n" + std::string(1024, 'b') + "\n" +
                                  std::string(5000, 'c') + "\r\n" + "end without LF";
    const std::string trickled = LinesOf(12, "one byte at a time ");
    ScriptOptions atOnce;
    atOnce.readQuery = false;

    const ServerBehaviour behaviours[] = {
        {"refused", {}, ""},
        {"reset on accept, before the first byte", {ResetConnection()}, "", atOnce},
        {"reset after part of the answer", {Send(part), Pause(200), ResetConnection()}, part},
        {"close right after the last byte", {Send(answer), Close()}, answer},
        {"answer and close on accept, before the query is read",
         {Send(answer), Close()},
         answer,
         atOnce},
        {"silent for longer than the bound", {Send(part), StayOpen()}, part, {}, 600},
        {"nothing, then close", {Close()}, ""},
        {"NUL, ESC, C1 and invalid UTF-8 bytes",
         {SendInChunks(oddBytes, 13, 0), Close()},
         oddBytes},
        {"lines of 1023, 1024 and 5,000 bytes",
         {SendInChunks(longLines, 1000, 0), Close()},
         longLines},
        {"1-byte chunks", {SendInChunks(trickled, 1, 1), Close()}, trickled},
    };
    for (const ServerBehaviour& behaviour : behaviours) {
        SCOPED_TRACE(behaviour.what);
        int refusedPort = 0;
        if (behaviour.steps.empty()) {
            ScriptServer gone({Close()});
            refusedPort = gone.port();
        }
        std::unique_ptr<ScriptServer> server;
        if (!behaviour.steps.empty()) {
            server = std::make_unique<ScriptServer>(behaviour.steps, behaviour.options);
        }
        ProgramSession session(server ? server->port() : refusedPort);
        ASSERT_TRUE(session.OpenLookupDialog()) << session.Screen();
        int threadsBefore = hl::LiveThreadCount();

        winlayer::SetClockRate(behaviour.clockRate);
        bool ended = session.Find("example.com", 30000);
        winlayer::SetClockRate(1);
        ASSERT_TRUE(ended) << session.Screen();

        EXPECT_EQ(session.Entries(), ExpectedEntries(behaviour.arrives));
        ExpectCleanEnd(session, threadsBefore);
    }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUORVEL_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QUORVEL_SANITIZED 1
#endif
#endif

// An answer far larger than any real one, generated as it is sent: the list's count and a
// sample of its entries, rather than all of it copied out of the list again. Under the
// sanitizers each of the listing's cross-thread sends costs many times more, so there the
// answer is a tenth of the size (still 156,250 entries) to stay within the test's time.
TEST(ProgramFaults, HugeAnswerIsListedWhole) {
#ifdef QUORVEL_SANITIZED
    const uint64_t bytes = 10000000;
#else
    const uint64_t bytes = 100000000;
#endif
    const uint64_t lines = bytes / (kGeneratedLineLength + 2);  // whole lines, the last one too
    ScriptServer server({SendGeneratedBytes(bytes), Close()});
    ProgramSession session(server.port());
    ASSERT_TRUE(session.OpenLookupDialog());
    int threadsBefore = hl::LiveThreadCount();
    ASSERT_TRUE(session.Find("huge.example", 110000));

    HWND list = GetDlgItem(LookupDialog, IDC_INFOLIST);
    ASSERT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), static_cast<LRESULT>(lines));
    auto entry = [list](uint64_t index) {
        char text[BUFFER_SIZE] = "";
        if (SendMessageA(list, LB_GETTEXTLEN, index, 0) < BUFFER_SIZE) {
            SendMessageA(list, LB_GETTEXT, index, reinterpret_cast<LPARAM>(text));
        }
        return std::string(text);
    };
    for (uint64_t index = 0; index < lines; index += lines / 97 + 1) {
        EXPECT_EQ(entry(index), GeneratedLine(index)) << "entry " << index;
    }
    EXPECT_EQ(entry(lines - 1), GeneratedLine(lines - 1));
    ExpectCleanEnd(session, threadsBefore);
}

}  // namespace
