// The kernel side of the layer: threads, the clock, the last error, fault injection and
// wsprintfA.
#include "core_fixture.h"

#include <sched.h>
#include <unistd.h>
#include <winlayer/faults.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <regex>
#include <set>
#include <thread>
#include <vector>

#include "kernel/faults_internal.h"
#include "kernel/temp_files.h"
#include "proc_status.h"
#include "second_user.h"
#include "temp_dir.h"
#include "wait_for.h"

namespace core_test {
namespace {

using KernelTest = CoreTest;

// Shared by the test thread and the routine it starts. The routine publishes its id in idInside,
// where zero means it has not run yet, then keeps its thread alive until release is set; both are
// atomic because the two threads use them without a lock.
struct ThreadProbe {
    std::atomic<DWORD> idInside{0};
    std::atomic<bool> release{false};
};

TEST_F(KernelTest, CreateThreadRunsTheRoutineOnAKnownThread) {
    // Static, so that a failed ASSERT that leaves the test early does not leave the routine with a
    // pointer into a dead stack frame. It also keeps its values between runs of the test in one
    // process, hence the reset below.
    static ThreadProbe probe;
    probe.idInside = 0;
    probe.release = false;
    DWORD id = 0;
    HANDLE h = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            auto* probe = static_cast<ThreadProbe*>(p);
            probe->idInside = GetCurrentThreadId();
            // Holding the thread here makes the live count of 1 below certain: the routine cannot
            // end before the test has looked.
            while (!probe->release)
                Sleep(1);
            return 0;
        },
        &probe, 0, &id);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(hl::LiveThreadCount(), 1) << "known from the moment CreateThread returns";
    ASSERT_TRUE(hl::WaitUntil([] { return probe.idInside.load() != 0; }));
    EXPECT_EQ(probe.idInside.load(), id);
    EXPECT_NE(id, GetCurrentThreadId());
    EXPECT_TRUE(CloseHandle(h)) << "closing is allowed, though the program never does";
    probe.release = true;
    ASSERT_TRUE(hl::WaitUntil([] { return hl::LiveThreadCount() == 0; }));

    winlayer::FailNext(winlayer::Fault::CreateThread);
    static std::atomic<bool> ran{false};
    ran = false;
    DWORD unused = 0;
    EXPECT_EQ(CreateThread(
                  nullptr, 0, [](LPVOID) -> DWORD { return ran = true, 0; }, nullptr, 0, &unused),
              nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    // Nothing can be waited for when the routine must not run, so a wrongly started one is given
    // time to show itself before ran is read.
    Sleep(20);
    EXPECT_FALSE(ran.load());
    EXPECT_EQ(hl::LiveThreadCount(), 0);
}

// What each routine saw of the thread it ran on.
struct RoutineView {
    DWORD id = 0;
    DWORD lastError = 0;
    // The thread's own counter after this routine raised it: 1 on a fresh thread, 2 or more when a
    // thread is used again.
    int routinesOnThisThread = 0;
    int processors = 0;  // the processors it may run on
};

// Zero asks sched_getaffinity for the calling thread, so the same function serves the creator and
// the routine, and the two counts can be compared. A failed call gives -1.
int ProcessorsOfThisThread() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    return sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : -1;
}

// The view holds plain fields, filled before done is set. A reader must see done as true first;
// the atomic store and load then make the view visible to it. The object must outlive the
// routine's use of it, which ends with done.
struct ThreadRun {
    RoutineView view;
    std::atomic<bool> done{false};
    std::atomic<bool>* release = nullptr;  // waited for when set
};

thread_local int t_routinesRun = 0;

// Reads the thread's state before changing it: the last error is taken first and only then
// overwritten with 77. If a later routine ran on the same thread, it would find 77 instead of 0
// and a counter of 2 instead of 1.
DWORD WINAPI RecordThread(LPVOID parameter) {
    auto* run = static_cast<ThreadRun*>(parameter);
    run->view.id = GetCurrentThreadId();
    run->view.lastError = GetLastError();
    run->view.routinesOnThisThread = ++t_routinesRun;
    run->view.processors = ProcessorsOfThisThread();
    SetLastError(77);  // left behind for whatever runs next
    if (run->release != nullptr) {
        while (!run->release->load())
            Sleep(1);
    }
    run->done = true;
    return 0;
}

// Each routine gets a thread of its own: its own id, a fresh last error and thread-local state,
// and an end that the layer hears of; several at once must all run, each on every processor its
// creator may run on.
TEST_F(KernelTest, EveryCreateThreadGetsAFreshThreadOfItsOwn) {
    std::set<DWORD> ids;
    for (int i = 0; i < 4; ++i) {
        ThreadRun run;
        DWORD id = 0;
        ASSERT_NE(CreateThread(nullptr, 0, RecordThread, &run, 0, &id), nullptr);
        ASSERT_TRUE(WaitFor([&] { return run.done.load(); }, 5000)) << "routine " << i;
        EXPECT_EQ(run.view.id, id) << "routine " << i;
        EXPECT_EQ(run.view.lastError, 0u) << "routine " << i;
        EXPECT_EQ(run.view.routinesOnThisThread, 1) << "routine " << i << " shares a thread";
        EXPECT_EQ(run.view.processors, ProcessorsOfThisThread()) << "routine " << i;
        ids.insert(id);
        // The next round starts only after this thread is gone from the layer's count, so each
        // round would give a reused thread the chance to show its old error and counter.
        ASSERT_TRUE(hl::WaitUntil([] { return hl::LiveThreadCount() == 0; }));
    }
    EXPECT_EQ(ids.size(), 4u);

    // All six routines wait on this one flag, so none can end before the count of 6 is read. If
    // fewer threads served them in turn, a later routine would find its thread's counter above 1.
    std::atomic<bool> release{false};
    ThreadRun runs[6];
    for (ThreadRun& run : runs) {
        run.release = &release;
        ASSERT_NE(CreateThread(nullptr, 0, RecordThread, &run, 0, nullptr), nullptr);
    }
    EXPECT_EQ(hl::LiveThreadCount(), 6);
    release = true;
    for (ThreadRun& run : runs) {
        ASSERT_TRUE(WaitFor([&] { return run.done.load(); }, 5000)) << "a routine never ran";
        EXPECT_EQ(run.view.routinesOnThisThread, 1);
    }
    ASSERT_TRUE(hl::WaitUntil([] { return hl::LiveThreadCount() == 0; }));
}

TEST_F(KernelTest, InjectedFaultsAreCountedAndConsumedExactlyOnceAcrossThreads) {
    // The call count is not assumed to start at zero, so the test compares against its value
    // before the threads start.
    int before = winlayer::CallCount(winlayer::Fault::Socket);
    winlayer::FailNext(winlayer::Fault::Socket, 100);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            // Eight threads make 8000 calls in all, far more than the 100 armed faults. Each call
            // that takes a fault adds 1, so a total above 100 would mean one was handed out twice
            // and a total below it that one was lost.
            for (int i = 0; i < 1000; ++i)
                failures += winlayer::ConsumeFault(winlayer::Fault::Socket);
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 100);
    EXPECT_EQ(winlayer::CallCount(winlayer::Fault::Socket), before + 8000);
    // Two faults are armed and neither is used, so the false result below shows that clearing
    // drops those still waiting.
    winlayer::FailNext(winlayer::Fault::Socket, 2);
    winlayer::ClearFaults();
    EXPECT_FALSE(winlayer::ConsumeFault(winlayer::Fault::Socket));
}

TEST_F(KernelTest, TheClockCanBeSpedUp) {
    DWORD t0 = GetTickCount();
    Sleep(30);
    DWORD t1 = GetTickCount();
    EXPECT_GE(t1 - t0, 25u);
    EXPECT_LT(t1 - t0, 2000u);
    winlayer::SetClockRate(100);
    Sleep(30);
    DWORD t2 = GetTickCount();
    // Sleep still waits in real time while the clock runs 100 times as fast: 30 ms should show as
    // about 3000 ticks, and 2500 leaves some room.
    EXPECT_GE(t2 - t1, 2500u);
    winlayer::SetClockRate(1);
    DWORD t3 = GetTickCount();
    EXPECT_GE(t3, t2) << "the clock never goes back";
    Sleep(20);
    // Back at the normal rate, 20 ms adds about 20 ticks; had the rate stayed at 100 it would add
    // about 2000 and break the bound.
    EXPECT_LT(GetTickCount() - t3, 1000u);
}

TEST_F(KernelTest, ProcessAndThreadBasics) {
    EXPECT_EQ(GetCurrentProcess(), reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)));
    EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(getpid()));
    EXPECT_NE(GetModuleHandleA(nullptr), nullptr);
    EXPECT_EQ(GetModuleHandleA(nullptr), GetModuleHandleA(nullptr));
    EXPECT_EQ(lstrlenA("whois"), 5);
    EXPECT_EQ(lstrlenA(nullptr), 0);
    SetLastError(1234);
    std::thread([] {
        EXPECT_EQ(GetLastError(), 0u) << "each thread has its own last error";
        SetLastError(99);
    }).join();
    EXPECT_EQ(GetLastError(), 1234u);
}

TEST_F(KernelTest, WsprintfFormatsAsTheWin32OneDoes) {
    struct Case {
        const char* expected;
        std::function<int(char*)> format;
    };
    // A Win32 long has 32 bits, while long on 64-bit Linux has 64. With all 32 bits set, %ld must
    // therefore give -1 and not 4294967295, and %hu keeps the low 16 bits, 65535.
    DWORD big = 0xFFFFFFFFu;
    const Case cases[] = {
        {"-42|  7|7  |007", [](char* b) { return wsprintfA(b, "%d|%3d|%-3d|%03i", -42, 7, 7, 7); }},
        {"4294967295 ffffffff FFFFFFFF",
         [big](char* b) { return wsprintfA(b, "%lu %lx %lX", big, big, big); }},
        {"-1 65535", [big](char* b) { return wsprintfA(b, "%ld %hu", big, big); }},
        {"error 3: Connect()",
         [](char* b) { return wsprintfA(b, "error %d: %s", 3, "Connect()"); }},
        {"[  ab][x][100%]", [](char* b) { return wsprintfA(b, "[%4s][%c][100%%]", "ab", 'x'); }},
        {"(null)", [](char* b) { return wsprintfA(b, "%s", static_cast<const char*>(nullptr)); }},
    };
    for (const Case& c : cases) {
        char buffer[64];
        int n = c.format(buffer);
        EXPECT_STREQ(buffer, c.expected);
        EXPECT_EQ(n, static_cast<int>(std::strlen(c.expected)));
    }
    // At most 1024 bytes are written, the terminating zero included.
    std::string longText(2000, 'x');
    // The filler shows where writing stops: 1023 characters fill indexes 0 to 1022, the zero goes
    // to 1023, and index 1024 must still hold '#'.
    std::vector<char> buffer(1100, '#');
    EXPECT_EQ(wsprintfA(buffer.data(), "%s%s", longText.c_str(), "tail"), 1023);
    EXPECT_EQ(buffer[1022], 'x');
    EXPECT_EQ(buffer[1023], '\0');
    EXPECT_EQ(buffer[1024], '#');
}

TEST_F(KernelTest, TempPathIsTmpdirOrTmpWithATrailingSlash) {
    const char* saved = getenv("TMPDIR");
    // Copied because setenv and unsetenv may invalidate the pointer from getenv. The pointer
    // itself is later only compared with null, to tell a variable that was unset from one that was
    // empty.
    std::string previous = saved != nullptr ? saved : "";
    struct Case {
        const char* tmpdir;  // null: unset
        const char* path;
    };
    const Case cases[] = {
        {nullptr, "/tmp/"}, {"", "/tmp/"}, {"/var/x", "/var/x/"}, {"/var/x/", "/var/x/"}};
    for (const Case& c : cases) {
        if (c.tmpdir != nullptr) {
            setenv("TMPDIR", c.tmpdir, 1);
        } else {
            unsetenv("TMPDIR");
        }
        char buffer[MAX_PATH];
        // On success the length leaves out the terminating zero, 5 for "/tmp/"; with too small a
        // buffer the result counts it, 6 for the same path.
        EXPECT_EQ(GetTempPathA(sizeof buffer, buffer), strlen(c.path)) << c.path;
        EXPECT_STREQ(buffer, c.path);
        // Too small a buffer: the size needed, terminating zero included, and nothing copied.
        char small[4] = "abc";
        EXPECT_EQ(GetTempPathA(sizeof small, small), strlen(c.path) + 1);
        EXPECT_STREQ(small, "abc");
    }
    if (saved != nullptr) {
        setenv("TMPDIR", previous.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
}

TEST_F(KernelTest, TempFileNameCreatesANewPrivateFileEveryCall) {
    ScopedTmpdir temp;
    std::string folder = temp.path() + "/";
    std::set<std::string> names;
    // Calls within the same millisecond start from the same number: each must move past the
    // files made before it.
    for (int i = 0; i < 200; i++) {
        char name[MAX_PATH] = "";
        UINT number = GetTempFileNameA(folder.c_str(), "whoami", 0, name);
        ASSERT_NE(number, 0u);
        char expected[MAX_PATH];
        snprintf(expected, sizeof expected, "%swho%X.tmp", folder.c_str(), number);
        EXPECT_STREQ(name, expected) << "three characters of the prefix, the number in hex";
        struct stat info;
        // lstat does not follow links, so a link at the name would fail the regular-file check
        // below instead of passing for its target.
        ASSERT_EQ(lstat(name, &info), 0) << name;
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0600u) << name;
        EXPECT_EQ(info.st_size, 0);
        names.insert(name);
    }
    EXPECT_EQ(names.size(), 200u);

    // A given number only names the file (its low 16 bits).
    char name[MAX_PATH];
    EXPECT_EQ(GetTempFileNameA(folder.c_str(), "ab", 0x12345, name), 0x2345u);
    EXPECT_EQ(std::string(name), folder + "ab2345.tmp");
    struct stat info;
    EXPECT_NE(lstat(name, &info), 0) << "no file for a given number";
}

TEST_F(KernelTest, TempFileNameNeverFollowsOrReusesWhatIsThere) {
    ScopedTmpdir temp;
    std::string folder = temp.path();  // without the slash: one is put in
    // Every name taken by a dangling link but one.
    const UINT freeNumber = 0xBEEF;
    // Numbers start at 1 because a result of 0 means failure. A dangling link looks absent to a
    // check that follows links, and a plain creating open would make its target, so only an
    // exclusive create passes over it.
    for (UINT number = 1; number <= 0xFFFF; number++) {
        if (number != freeNumber) {
            char link[MAX_PATH];
            snprintf(link, sizeof link, "%s/q%X.tmp", folder.c_str(), number);
            ASSERT_EQ(symlink("target", link), 0);
        }
    }
    char name[MAX_PATH];
    EXPECT_EQ(GetTempFileNameA(folder.c_str(), "q", 0, name), freeNumber);
    EXPECT_EQ(std::string(name), folder + "/qBEEF.tmp");
    struct stat info;
    EXPECT_NE(stat((folder + "/target").c_str(), &info), 0) << "a link was followed";

    // All taken: no file, and the reason.
    EXPECT_EQ(GetTempFileNameA(folder.c_str(), "q", 0, name), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));

    // A folder that cannot be there, and one too long for any name.
    FILE* plain = fopen((folder + "/plain").c_str(), "wb");
    ASSERT_NE(plain, nullptr);
    fclose(plain);
    EXPECT_EQ(GetTempFileNameA((folder + "/plain/sub").c_str(), "who", 0, name), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    // The slash and the x's make MAX_PATH - 13 characters. The folder does not exist either, yet
    // its length is the reason reported.
    std::string tooLong = "/" + std::string(MAX_PATH - 14, 'x');
    EXPECT_EQ(GetTempFileNameA(tooLong.c_str(), "who", 0, name), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
}

TEST_F(KernelTest, TempFileNameRefusesAFolderSomeoneElseCouldChange) {
    ScopedTmpdir temp;
    int stranger = UnusedUid();
    struct Case {
        const char* what;
        mode_t above;  // the folder the temporary folder is in
        mode_t mode;
        bool strangers;  // the temporary folder belongs to another user
        bool made;
    };
    // Without the sticky bit, anyone who may write to a folder can rename or delete what others
    // put in it. So write access for others is accepted only with that bit, both for the folder
    // and for the one above it. Another user's folder is refused whatever its mode, since its
    // owner can change everything in it.
    const Case cases[] = {
        {"private", 0700, 0700, false, true},
        {"others may write", 0700, 0777, false, false},
        {"the group may write", 0700, 0770, false, false},
        {"others may write, sticky", 0700, 01777, false, true},
        {"private, in a folder others may write to", 0777, 0700, false, false},
        {"private, in a sticky shared folder", 01777, 0700, false, true},
        {"another user's", 0700, 0755, true, false},
        {"another user's, sticky", 0700, 01777, true, false},
    };
    int index = 0;
    for (const Case& c : cases) {
        if (c.strangers && (!RunningAsRoot() || stranger < 0)) {
            continue;  // only root can give a folder to another user
        }
        std::string above = temp.path() + "/" + std::to_string(index++);
        std::string folder = above + "/tmp";
        ASSERT_EQ(mkdir(above.c_str(), 0700), 0);
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        // The modes are set with chmod because mkdir's are cut down by the umask, which could turn
        // 0777 into 0755 and make the case test something else.
        ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);
        ASSERT_EQ(chmod(above.c_str(), c.above), 0);
        if (c.strangers) {
            ASSERT_EQ(chown(folder.c_str(), stranger, stranger), 0);
        }
        char name[MAX_PATH] = "";
        // Cleared so that an access-denied error left by an earlier case cannot pass for this
        // one's.
        SetLastError(0);
        UINT number = GetTempFileNameA(folder.c_str(), "who", 0, name);
        EXPECT_EQ(number != 0, c.made) << c.what;
        EXPECT_EQ(FolderEntries(folder).size(), c.made ? 1u : 0u) << c.what;
        if (!c.made) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED)) << c.what;
        }
    }
}

// What a signal handler does, run in a child, since the process is ending after it.
void RemoveMadeTempFilesAsAnEndingProcess() {
    // The child has a copy of the layer's list of made files but shares the file system: its
    // removals are real, while the parent's list stays as it was.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        winlayer::RemoveMadeTempFiles();
        // _exit skips exit handlers and static destructors, and does not write out buffered output
        // copied from the parent a second time.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
}

TEST_F(KernelTest, AnEndingSignalRemovesTheMadeFilesStillThereAndNothingElse) {
    ScopedTmpdir temp;
    std::string folder = temp.path() + "/";
    char removed[MAX_PATH], replaced[MAX_PATH], kept[MAX_PATH], moved[MAX_PATH];
    for (char* name : {removed, replaced, kept, moved}) {
        ASSERT_NE(GetTempFileNameA(folder.c_str(), "who", 0, name), 0u);
    }
    ASSERT_EQ(remove(removed), 0);  // as the program removes its file
    // Another file at a made file's name (made first, so that it cannot reuse the inode).
    FILE* other = fopen((folder + "other").c_str(), "wb");
    ASSERT_NE(other, nullptr);
    fputs("someone else's", other);
    fclose(other);
    ASSERT_EQ(rename((folder + "other").c_str(), replaced), 0);
    // The made file lives on under a name the layer never gave out, so it must survive, and its
    // old name now leads to nothing.
    ASSERT_EQ(rename(moved, (folder + "moved").c_str()), 0);

    // An ASSERT inside the helper leaves only the helper; this wrapper makes its failure stop the
    // test as well.
    ASSERT_NO_FATAL_FAILURE(RemoveMadeTempFilesAsAnEndingProcess());

    std::string replacedLeaf = std::strrchr(replaced, '/') + 1;
    std::vector<std::string> expected = {"moved", replacedLeaf};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(temp.Files(), expected) << "only the file still there as made is removed";
    struct stat info;
    ASSERT_EQ(stat(replaced, &info), 0);
    // "someone else's" is 14 bytes long, whereas a made file starts out empty.
    EXPECT_EQ(info.st_size, 14) << "the other file is untouched";
}

TEST_F(KernelTest, ThreadsMakingTempFilesAtOnceEachGetTheirOwnAndAllAreRemembered) {
    ScopedTmpdir temp;
    std::string folder = temp.path() + "/";
    constexpr int kThreads = 4;
    constexpr int kEach = 10;
    // Each thread adds only to its own vector, so no lock is needed, and the vectors are read
    // after the join. A failed call adds nothing and shows as a size below kEach.
    std::vector<std::string> names[kThreads];
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; i++) {
                char name[MAX_PATH] = "";
                if (GetTempFileNameA(folder.c_str(), "who", 0, name) != 0) {
                    names[t].push_back(name);
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::set<std::string> all;
    for (const auto& made : names) {
        EXPECT_EQ(made.size(), static_cast<size_t>(kEach));
        all.insert(made.begin(), made.end());
    }
    // The set drops duplicates, so it reaches 4 * 10 = 40 only if no two calls returned the same
    // name.
    EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kEach)) << "a name given twice";
    EXPECT_EQ(temp.Files().size(), all.size());

    ASSERT_NO_FATAL_FAILURE(RemoveMadeTempFilesAsAnEndingProcess());
    // A file whose entry was lost when threads recorded theirs at the same moment would still be
    // in the folder here.
    EXPECT_EQ(temp.Files(), std::vector<std::string>{}) << "every file made was remembered";
}

}  // namespace
}  // namespace core_test
