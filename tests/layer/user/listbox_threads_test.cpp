// The list box filled and emptied from a thread that does not own it, as the lookup's worker
// fills the dialog's list: order and count of 100,000 entries, the time it takes, painting at
// most once a frame meanwhile, data messages answered while the owner is busy elsewhere, a
// subclassed list still handled by its own thread, and a list closed while workers list into it.
#include <windows.h>
#include <winlayer/headless.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <optional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "ui_thread.h"

namespace {

namespace hl = winlayer::headless;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kListId = 13;
constexpr int kFrameMs = 16;

// The sanitizers make every call through the layer many times dearer.
double SanitizerFactor() {
#if defined(__SANITIZE_THREAD__)
    return 20;
#elif defined(__SANITIZE_ADDRESS__)
    return 5;
#else
    return 1;
#endif
}

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

LPARAM Text(const char* text) {
    return reinterpret_cast<LPARAM>(text);
}

// A thread with a message loop that owns a visible top-level window and, in it, a list box, as
// the program's main thread owns the lookup dialog. The parent counts the list's paints (each
// asks it for the list's colours once).
class ListOwner {
public:
    explicit ListOwner(DWORD listStyle) {
        hl::Use(80, 25);
        ui_.emplace();
        threadId_ = ui_->Id();
        ui_->Run([this, listStyle] { Create(listStyle); });
        if (parent_ == nullptr)
            ui_->Stop();
    }

    ~ListOwner() {
        if (parent_ != nullptr)
            PostMessageA(parent_, WM_CLOSE, 0, 0);
        ui_->Join(std::chrono::seconds(20));
        hl::Reset();
    }

    ListOwner(const ListOwner&) = delete;
    ListOwner& operator=(const ListOwner&) = delete;

    HWND parent() const { return parent_; }
    HWND list() const { return list_; }
    DWORD threadId() const { return threadId_; }
    int Paints() const { return paints_.load(); }

    // Runs `work` on the owner's thread and waits for it.
    void OnOwnerThread(const std::function<void()>& work) { ui_->Run(work); }

private:
    static constexpr const char* kClassName = "ListThreadsOwner";

    static LRESULT CALLBACK ParentProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* owner = reinterpret_cast<ListOwner*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
        switch (message) {
            case WM_CTLCOLORLISTBOX:
                if (owner != nullptr)
                    ++owner->paints_;
                break;
            case WM_CLOSE:
                DestroyWindow(hwnd);
                return 0;
            case WM_DESTROY:
                PostQuitMessage(0);
                return 0;
            default:
                break;
        }
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }

    void Create(DWORD listStyle) {
        WNDCLASSA wc{};
        wc.lpfnWndProc = ParentProc;
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        wc.lpszClassName = kClassName;
        RegisterClassA(&wc);  // already there from an earlier test: that is fine
        parent_ = CreateWindowExA(0, kClassName, "", WS_POPUP | WS_VISIBLE, 0, 0, 80, 25, nullptr,
                                  nullptr, nullptr, nullptr);
        if (parent_ != nullptr) {
            SetWindowLongPtrA(parent_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
            list_ = CreateWindowExA(
                0, "LISTBOX", "", WS_CHILD | WS_VISIBLE | listStyle, 2, 2, 60, 12, parent_,
                reinterpret_cast<HMENU>(static_cast<INT_PTR>(kListId)), nullptr, nullptr);
        }
    }

    HWND parent_ = nullptr;
    HWND list_ = nullptr;
    DWORD threadId_ = 0;
    std::atomic<int> paints_{0};
    std::optional<UiThread> ui_;  // started once the screen is there
};

std::string Line(int i) {
    char line[80];
    snprintf(line, sizeof line, "line %06d\tof an answer, long enough to look like one", i);
    return line;
}

// What the worker found, kept apart from gtest, which the worker thread does not call.
struct WorkerReport {
    int firstWrongIndex = -1;  // -1: every LB_ADDSTRING answered its entry's index
    LRESULT count = -1;
    int firstWrongText = -1;
    int firstWrongDeletion = -1;
    LRESULT countAfter = -1;
    double fillSeconds = 0;
    double clearSeconds = 0;
};

TEST(ListBoxThreads, AWorkerFillsAndEmptiesAListOfAnotherThreadInOrder) {
    ListOwner owner(WS_VSCROLL | WS_HSCROLL | LBS_USETABSTOPS);
    ASSERT_NE(owner.list(), nullptr);
    constexpr int kEntries = 100000;
    std::vector<std::string> lines;
    lines.reserve(kEntries);
    for (int i = 0; i < kEntries; ++i)
        lines.push_back(Line(i));
    ASSERT_TRUE(hl::WaitIdle());
    int paintsBefore = owner.Paints();

    WorkerReport report;
    HWND dialog = owner.parent();
    std::thread worker([&] {
        auto start = Clock::now();
        for (int i = 0; i < kEntries; ++i) {
            LRESULT index =
                SendDlgItemMessageA(dialog, kListId, LB_ADDSTRING, 0, Text(lines[i].c_str()));
            if (index != i && report.firstWrongIndex < 0)
                report.firstWrongIndex = i;
        }
        report.fillSeconds = SecondsSince(start);
        report.count = SendDlgItemMessageA(dialog, kListId, LB_GETCOUNT, 0, 0);
        char text[128];
        for (int i = 0; i < kEntries && report.firstWrongText < 0; ++i) {
            LRESULT length = SendDlgItemMessageA(dialog, kListId, LB_GETTEXT, i, Text(text));
            if (length != static_cast<LRESULT>(lines[i].size()) || lines[i] != text)
                report.firstWrongText = i;
        }
        // Emptied as a program may: entry 0, one at a time, each result the count left.
        start = Clock::now();
        for (int left = kEntries - 1; left >= 0; --left) {
            LRESULT result = SendDlgItemMessageA(dialog, kListId, LB_DELETESTRING, 0, 0);
            if (result != left && report.firstWrongDeletion < 0)
                report.firstWrongDeletion = left;
        }
        report.clearSeconds = SecondsSince(start);
        report.countAfter = SendDlgItemMessageA(dialog, kListId, LB_GETCOUNT, 0, 0);
    });
    worker.join();
    int paints = owner.Paints() - paintsBefore;

    EXPECT_EQ(-1, report.firstWrongIndex);
    EXPECT_EQ(kEntries, report.count);
    EXPECT_EQ(-1, report.firstWrongText);
    EXPECT_EQ(-1, report.firstWrongDeletion);
    EXPECT_EQ(0, report.countAfter);
    std::printf(
        "100,000 entries from another thread: filled in %.1f ms, emptied in %.1f ms, "
        "%d paints\n",
        report.fillSeconds * 1000, report.clearSeconds * 1000, paints);
    RecordProperty("fill_ms", std::to_string(report.fillSeconds * 1000));
    RecordProperty("clear_ms", std::to_string(report.clearSeconds * 1000));
    // A few tens of milliseconds each in practice, against seconds when every message waited
    // for the owner's thread.
    EXPECT_LT(report.fillSeconds, 0.5 * SanitizerFactor());
    EXPECT_LT(report.clearSeconds, 0.5 * SanitizerFactor());
    // However fast the entries come, the list is painted at most once a frame.
    double seconds = report.fillSeconds + report.clearSeconds;
    EXPECT_LE(paints, static_cast<int>(seconds * 1000 / kFrameMs) + 4);

    // The emptied list shows empty once the owner has caught up.
    ASSERT_TRUE(hl::WaitIdle());
    EXPECT_FALSE(hl::Find("line 0", nullptr, nullptr));
}

// Workers that fill one list at the same time, while its own thread reads it, lose nothing:
// every entry is there once, each worker's in its order, and each was told a place of its own.
TEST(ListBoxThreads, WorkersFillingOneListAtOnceLoseNoEntry) {
    ListOwner owner(WS_VSCROLL);
    HWND list = owner.list();
    ASSERT_NE(list, nullptr);
    constexpr int kWorkers = 4;
    constexpr int kEach = 5000;
    std::vector<std::vector<LRESULT>> given(kWorkers);
    std::atomic<bool> go{false};
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&, w] {
            while (!go) {
            }
            for (int i = 0; i < kEach; ++i) {
                std::string line = std::to_string(w) + " " + Line(i);
                given[w].push_back(SendMessageA(list, LB_ADDSTRING, 0, Text(line.c_str())));
            }
        });
    }
    std::atomic<bool> filled{false};
    std::thread reader([&] {
        // The owner's own messages come in between, as they would while it paints.
        while (!filled) {
            owner.OnOwnerThread([&] { SendMessageA(list, LB_GETCOUNT, 0, 0); });
        }
    });
    go = true;
    for (std::thread& worker : workers)
        worker.join();
    filled = true;
    reader.join();

    constexpr int kAll = kWorkers * kEach;
    ASSERT_EQ(kAll, SendMessageA(list, LB_GETCOUNT, 0, 0));
    std::vector<int> seen(kAll, 0);
    std::vector<int> next(kWorkers, 0);
    int wrongText = -1;
    char text[128];
    for (int index = 0; index < kAll; ++index) {
        LRESULT length = SendMessageA(list, LB_GETTEXT, index, Text(text));
        int w = text[0] - '0';
        if (length <= 0 || w < 0 || w >= kWorkers ||
            std::to_string(w) + " " + Line(next[w]) != text) {
            wrongText = index;
            break;
        }
        ++next[w];
    }
    EXPECT_EQ(-1, wrongText);
    for (const std::vector<LRESULT>& indices : given) {
        for (LRESULT index : indices) {
            if (index >= 0 && index < kAll)
                ++seen[index];
        }
    }
    EXPECT_EQ(0, std::count_if(seen.begin(), seen.end(), [](int times) { return times != 1; }));
}

// A change made from another thread is painted by the owner within a frame or so, even when
// the owner was asleep waiting for messages.
TEST(ListBoxThreads, AChangeFromAnotherThreadIsPaintedPromptly) {
    ListOwner owner(0);
    ASSERT_TRUE(hl::WaitIdle());
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::string text = "entry " + std::to_string(attempt);
        int paints = owner.Paints();
        std::this_thread::sleep_for(milliseconds(3 * kFrameMs));  // the owner is waiting again
        auto sent = Clock::now();
        ASSERT_EQ(attempt, SendMessageA(owner.list(), LB_ADDSTRING, 0, Text(text.c_str())));
        auto deadline = sent + std::chrono::seconds(2);
        while (owner.Paints() == paints && Clock::now() < deadline)
            std::this_thread::sleep_for(milliseconds(1));
        double latencyMs = SecondsSince(sent) * 1000;
        ASSERT_GT(owner.Paints(), paints) << "the new entry was never painted";
        // The owner's wait would otherwise run on for a good part of its 200 ms.
        EXPECT_LT(latencyMs, 100.0 * (SanitizerFactor() > 1 ? 2 : 1)) << attempt;
    }
    ASSERT_TRUE(hl::WaitIdle());
    EXPECT_TRUE(hl::Find("entry 2", nullptr, nullptr));
}

// The owner is stuck in a handler of its own: data messages are answered all the same, while
// any other message still waits for the owner, as every send to another thread does.
TEST(ListBoxThreads, DataMessagesAreAnsweredWhileTheOwnerIsBusy) {
    ListOwner owner(WS_VSCROLL);
    HWND list = owner.list();
    // The list keeps the font it is given and hands it back; the layer draws in cells, so any
    // handle will do.
    HFONT font = reinterpret_cast<HFONT>(static_cast<uintptr_t>(0x4f0));
    SendMessageA(list, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> busy{false};
    std::thread holder([&] {
        owner.OnOwnerThread([&] {
            busy = true;
            released.wait_for(std::chrono::seconds(20));
        });
    });
    auto deadline = Clock::now() + std::chrono::seconds(5);
    while (!busy && Clock::now() < deadline)
        std::this_thread::sleep_for(milliseconds(1));
    ASSERT_TRUE(busy);

    auto data = std::async(std::launch::async, [&] {
        std::vector<LRESULT> results;
        char text[32] = "";
        results.push_back(SendMessageA(list, LB_ADDSTRING, 0, Text("second")));
        results.push_back(SendMessageA(list, LB_INSERTSTRING, 0, Text("first")));
        results.push_back(SendMessageA(list, LB_ADDSTRING, 0, Text("doomed")));
        results.push_back(SendMessageA(list, LB_DELETESTRING, 2, 0));
        results.push_back(SendMessageA(list, LB_GETCOUNT, 0, 0));
        results.push_back(SendMessageA(list, LB_GETTEXTLEN, 1, 0));
        results.push_back(SendMessageA(list, LB_GETTEXT, 1, Text(text)));
        results.push_back(std::strcmp(text, "second") == 0);
        results.push_back(SendMessageA(list, LB_GETTEXT, 2, Text(text)));
        results.push_back(SendMessageA(list, LB_GETTOPINDEX, 0, 0));
        results.push_back(SendMessageA(list, LB_GETCURSEL, 0, 0));
        results.push_back(SendMessageA(list, WM_GETFONT, 0, 0) == reinterpret_cast<LRESULT>(font));
        return results;
    });
    bool answered = data.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    EXPECT_TRUE(answered) << "the data messages waited for the busy owner";

    auto selection =
        std::async(std::launch::async, [&] { return SendMessageA(list, LB_SETCURSEL, 1, 0); });
    EXPECT_EQ(std::future_status::timeout, selection.wait_for(milliseconds(100)))
        << "a message that is not a data message was carried out on the wrong thread";
    release.set_value();
    ASSERT_EQ(std::future_status::ready, selection.wait_for(std::chrono::seconds(10)));
    holder.join();
    EXPECT_EQ(1, selection.get());
    EXPECT_EQ(1, SendMessageA(list, LB_GETCURSEL, 0, 0));
    std::vector<LRESULT> expected = {0, 0, 2, 2, 2, 6, 6, 1, LB_ERR, 0, LB_ERR, 1};
    EXPECT_EQ(expected, data.get());

    ASSERT_TRUE(hl::WaitIdle());
    EXPECT_TRUE(hl::Find("first", nullptr, nullptr));
    EXPECT_TRUE(hl::Find("second", nullptr, nullptr));
}

DWORD g_subclassSawOn = 0;
std::atomic<int> g_subclassSaw{0};
WNDPROC g_listProc = nullptr;

LRESULT CALLBACK CountingSubclass(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == LB_ADDSTRING || message == LB_GETCOUNT) {
        g_subclassSawOn = GetCurrentThreadId();
        ++g_subclassSaw;
    }
    return CallWindowProcA(g_listProc, hwnd, message, wParam, lParam);
}

// A subclassed list gets every message on its own thread, also when this thread sent it data
// messages before, which were carried out here.
TEST(ListBoxThreads, ASubclassedListGetsEveryMessageOnItsOwnThread) {
    ListOwner owner(0);
    HWND list = owner.list();
    g_subclassSaw = 0;
    g_subclassSawOn = 0;
    ASSERT_TRUE(hl::WaitIdle());
    ASSERT_EQ(0, SendMessageA(list, LB_GETCOUNT, 0, 0));
    owner.OnOwnerThread([&] {
        g_listProc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(CountingSubclass)));
    });
    EXPECT_EQ(0, SendDlgItemMessageA(owner.parent(), kListId, LB_ADDSTRING, 0, Text("one")));
    EXPECT_EQ(1, SendDlgItemMessageA(owner.parent(), kListId, LB_GETCOUNT, 0, 0));
    EXPECT_EQ(1, SendMessageA(list, LB_GETCOUNT, 0, 0));
    EXPECT_EQ(3, g_subclassSaw.load());
    EXPECT_EQ(owner.threadId(), g_subclassSawOn);
}

// The worker names its list by dialog and id for every line, and SendDlgItemMessageA keeps
// finding the first child with that id however the dialog's children change meanwhile.
TEST(ListBoxThreads, SendDlgItemMessageFindsTheFirstItemWithTheIdAsTheDialogChanges) {
    ListOwner owner(0);
    HWND dialog = owner.parent();
    HWND other = nullptr;
    owner.OnOwnerThread([&] {
        other = CreateWindowExA(0, "LISTBOX", "", WS_CHILD, 0, 20, 10, 3, dialog,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(7)), nullptr, nullptr);
    });
    ASSERT_NE(other, nullptr);
    auto count = [&] { return SendDlgItemMessageA(dialog, kListId, LB_GETCOUNT, 0, 0); };
    SendMessageA(other, LB_ADDSTRING, 0, Text("in the other list"));
    EXPECT_EQ(0, SendDlgItemMessageA(dialog, kListId, LB_ADDSTRING, 0, Text("one")));
    EXPECT_EQ(1, count());

    // A later child with the same id changes nothing; an earlier one taking the id does.
    HWND later = nullptr;
    owner.OnOwnerThread([&] {
        later = CreateWindowExA(0, "LISTBOX", "", WS_CHILD, 20, 20, 10, 3, dialog,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(kListId)), nullptr,
                                nullptr);
    });
    SendMessageA(later, LB_ADDSTRING, 0, Text("later one"));
    SendMessageA(later, LB_ADDSTRING, 0, Text("later two"));
    EXPECT_EQ(1, count());
    owner.OnOwnerThread([&] { SetWindowLongPtrA(owner.list(), GWLP_ID, 99); });
    EXPECT_EQ(2, count()) << "the later list is the first with the id now";
    owner.OnOwnerThread([&] { SetWindowLongPtrA(owner.list(), GWLP_ID, kListId); });
    EXPECT_EQ(1, count());

    // The item going, a child before the next one going, and that one going.
    owner.OnOwnerThread([&] { DestroyWindow(owner.list()); });
    EXPECT_EQ(2, count());
    owner.OnOwnerThread([&] { DestroyWindow(other); });
    EXPECT_EQ(2, count());
    EXPECT_EQ(GetDlgItem(dialog, kListId), later);
    owner.OnOwnerThread([&] { DestroyWindow(later); });
    EXPECT_EQ(0, SendDlgItemMessageA(dialog, kListId, LB_ADDSTRING, 0, Text("nowhere")));
    EXPECT_EQ(nullptr, GetDlgItem(dialog, kListId));
}

// Workers keep listing while the owner destroys the list, or the whole window around it, as
// the user closes a dialog: the sends that come after return 0 and nothing else happens.
TEST(ListBoxThreads, ClosingTheListWhileWorkersListIntoItIsHarmless) {
    constexpr int kRounds = 12;
    constexpr int kWorkers = 3;
    for (int round = 0; round < kRounds; ++round) {
        bool wholeWindow = round % 2 == 1;
        ListOwner owner(WS_VSCROLL | WS_HSCROLL);
        HWND list = owner.list();
        HWND dialog = owner.parent();
        std::atomic<bool> closed{false};
        std::atomic<bool> stop{false};
        std::atomic<int> wrongAfterClose{0};
        std::atomic<long> sends{0};
        std::vector<std::thread> workers;
        for (int w = 0; w < kWorkers; ++w) {
            workers.emplace_back([&, w] {
                char text[128];
                for (int i = 0; !stop; ++i) {
                    bool wasClosed = closed;
                    LRESULT results[3];
                    std::string line = Line(i);
                    // One worker goes through the dialog, as the program does; the others hold
                    // on to the list's handle.
                    if (w == 0) {
                        results[0] = SendDlgItemMessageA(dialog, kListId, LB_ADDSTRING, 0,
                                                         Text(line.c_str()));
                        results[1] = SendDlgItemMessageA(dialog, kListId, LB_GETCOUNT, 0, 0);
                        results[2] =
                            SendDlgItemMessageA(dialog, kListId, LB_GETTEXT, 0, Text(text));
                    } else {
                        results[0] = SendMessageA(list, LB_ADDSTRING, 0, Text(line.c_str()));
                        results[1] = SendMessageA(list, i % 3 == 0 ? LB_DELETESTRING : LB_GETTEXT,
                                                  0, Text(text));
                        results[2] = SendMessageA(list, LB_GETTEXTLEN, 0, 0);
                    }
                    sends += 3;
                    if (wasClosed) {
                        for (LRESULT result : results) {
                            if (result != 0 && result != LB_ERR)
                                ++wrongAfterClose;
                        }
                    }
                }
            });
        }
        auto deadline = Clock::now() + std::chrono::seconds(10);
        while (sends < 3000 && Clock::now() < deadline)
            std::this_thread::sleep_for(milliseconds(1));
        if (wholeWindow) {
            owner.OnOwnerThread([&] { DestroyWindow(dialog); });
        } else {
            owner.OnOwnerThread([&] { DestroyWindow(list); });
        }
        closed = true;
        long sendsAtClose = sends;
        while (sends < sendsAtClose + 600 && Clock::now() < deadline)
            std::this_thread::sleep_for(milliseconds(1));
        stop = true;
        for (std::thread& worker : workers)
            worker.join();
        EXPECT_FALSE(IsWindow(list)) << round;
        EXPECT_EQ(0, wrongAfterClose.load()) << round;
        EXPECT_GE(sends.load(), sendsAtClose + 600) << round;
    }
}

}  // namespace
