// The probes: the program run for real (WinMain, lookup dialog, engine, headless driver)
// against whoisd on loopback, one figure per probe process.
//
//   find     Enter in the name field to the last line listed, for one answer and its twin turn
//            about in one dialog, so that each Find starts with the program's own emptying of
//            the list the last one filled; split into the connect, the capture and the
//            listing, with the CPU the program used for it; with
//            --bare each Find is followed by a plain client doing the program's own I/O for the
//            same answer (ProgramIoFetch), timed the same way, and by the same client with its
//            file made fresh by fopen rather than first made as the program's is.
//   idle     wake-ups of the program's threads over ten seconds with nothing to do: first the
//            main window alone, then the lookup dialog open with a list of the answer.
//   trickle  CPU seconds per wall second of the whole process while an answer trickles in,
//            with each thread's share.
//   clear    ClearListBox on the dialog's list of 100,000 entries and the list's memory per
//            entry above the entry's text; to show where the time goes, also the list's own
//            cost on a list of the probe's thread, and bare thread-to-thread hand-overs.
//   peak     peak resident memory during a huge answer, above the idle program.
#include "probes.h"

#include <dirent.h>
#include <malloc.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "answers.h"
#include "bare_fetch.h"
#include "proc_status.h"
#include "wait_for.h"
#include "program_session.h"

#include <winlayer/memory.h>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;

struct ProbeArgs {
    std::string kind;
    int port = 0;
    BenchAnswer answer{"", 0};
    int runs = 1;
    bool bare = false;
};

void Report(const char* name, double value) {
    std::printf("value %s %.9g\n", name, value);
    std::fflush(stdout);
}

void Note(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::fputs("  probe: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
}

double SecondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

LRESULT SendToList(UINT message, WPARAM wParam, LPARAM lParam) {
    return SendDlgItemMessageA(LookupDialog, IDC_INFOLIST, message, wParam, lParam);
}

long ListCount() {
    return static_cast<long>(SendToList(LB_GETCOUNT, 0, 0));
}

std::string ListEntry(long index) {
    LRESULT length = SendToList(LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length < 0) {
        return "<no entry>";
    }
    std::string text(static_cast<size_t>(length) + 1, '\0');
    SendToList(LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    text.resize(std::strlen(text.c_str()));
    return text;
}

// The list holds the whole answer: the right count, and a sample of lines in their places.
bool CheckListed(const BenchAnswer& answer) {
    long count = ListCount();
    if (count != static_cast<long>(answer.lines)) {
        Note("%s: the list holds %ld entries, not %llu", answer.name.c_str(), count,
             static_cast<unsigned long long>(answer.lines));
        return false;
    }
    uint64_t samples[] = {
        0, 1, answer.lines / 3, answer.lines / 2, answer.lines - 2, answer.lines - 1};
    for (uint64_t index : samples) {
        std::string entry = ListEntry(static_cast<long>(index));
        if (entry != BenchLine(index, answer.mark)) {
            Note("%s: entry %llu is \"%s\"", answer.name.c_str(),
                 static_cast<unsigned long long>(index), entry.c_str());
            return false;
        }
    }
    return true;
}

// Where the time of one Find went: from the key to the connect (the capture starts), the
// capture (until the worker has closed the socket), and the listing (until the worker ends).
struct FindTiming {
    double total = -1;  // -1: the lookup did not end in time
    double connect = 0;
    double capture = 0;
    double listing = 0;
    long switches = 0;  // context switches of the program's threads (the probe's left out)
    double cpu = 0;     // CPU seconds of the program's threads (the probe's left out)
};

// Context switches so far: of the whole process (ended threads included), or of the calling
// thread alone.
long ContextSwitches(int who) {
    rusage usage;
    getrusage(who, &usage);
    return usage.ru_nvcsw + usage.ru_nivcsw;
}

double CpuSeconds(clockid_t clock) {
    timespec now;
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Presses Enter (Find) and looks every `step` until the lookup has ended with the whole answer
// listed: as many entries as it has lines, the first of them its own (a list still holding the
// twin's answer has as many).
FindTiming TimedFind(const BenchAnswer& answer, microseconds step, int timeoutMs) {
    FindTiming timing;
    double processCpu = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    double ownCpu = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    bool seenRunning = false;
    Clock::time_point captureStart, captureEnd, end, lastCountAsked;
    long processSwitches = ContextSwitches(RUSAGE_SELF);
    long ownSwitches = ContextSwitches(RUSAGE_THREAD);
    auto start = Clock::now();
    hl::Key(VK_RETURN);
    bool listed = WaitFor(
        [&] {
            auto now = Clock::now();
            if (!RetrievalIdle && captureStart == Clock::time_point())
                captureStart = now;
            if (captureStart != Clock::time_point() && captureEnd == Clock::time_point() &&
                QuerySocket == INVALID_SOCKET) {
                captureEnd = now;
            }
            if (!LookupEnded()) {
                seenRunning = true;
                return false;
            }
            // Before the lookup is seen to start, the list is only asked now and then, so that
            // the asking does not get in the way of the key being handled.
            if (!seenRunning && now - lastCountAsked < microseconds(500)) {
                return false;
            }
            lastCountAsked = now;
            if (ListCount() != static_cast<long>(answer.lines) ||
                ListEntry(0) != BenchLine(0, answer.mark)) {
                return false;
            }
            end = Clock::now();
            return true;
        },
        timeoutMs, step);
    if (!listed) {
        Note("%s: the lookup did not end within %d ms", answer.name.c_str(), timeoutMs);
        return timing;
    }
    timing.total = SecondsBetween(start, end);
    timing.cpu = (CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processCpu) -
                 (CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - ownCpu);
    timing.switches = (ContextSwitches(RUSAGE_SELF) - processSwitches) -
                      (ContextSwitches(RUSAGE_THREAD) - ownSwitches);
    if (captureStart != Clock::time_point() && captureEnd != Clock::time_point()) {
        timing.connect = SecondsBetween(start, captureStart);
        timing.capture = SecondsBetween(captureStart, captureEnd);
        timing.listing = SecondsBetween(captureEnd, end);
    }
    return timing;
}

void ReportTiming(const FindTiming& timing) {
    Report("find_seconds", timing.total);
    Report("find_connect_seconds", timing.connect);
    Report("find_capture_seconds", timing.capture);
    Report("find_listing_seconds", timing.listing);
    Report("find_context_switches", static_cast<double>(timing.switches));
    Report("find_cpu_seconds", timing.cpu);
}

// The plain client's fetch of the answer, timed: wall and CPU seconds (CPU of this thread,
// which does all of it). False when the answer did not arrive whole.
bool TimedProgramIoFetch(int port, const BenchAnswer& answer, ScratchFile scratch, double* seconds,
                         double* cpu) {
    const char* base = getenv("TMPDIR");
    std::string path = std::string(base && *base ? base : "/tmp") + "/quorvel-bench-plain-" +
                       std::to_string(getpid());
    std::remove(path.c_str());  // left by a killed run of the same process number
    double cpuStart = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    auto start = Clock::now();
    int64_t lines = ProgramIoFetch(port, answer.name, path, scratch);
    auto end = Clock::now();
    *cpu = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpuStart;
    if (lines != static_cast<int64_t>(answer.lines)) {
        Note("plain client's fetch of %s: %lld lines", answer.name.c_str(),
             static_cast<long long>(lines));
        return false;
    }
    *seconds = SecondsBetween(start, end);
    return true;
}

double ProcessCpuSeconds() {
    timespec now;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Nanoseconds each thread of the process has run, by thread id, with its name.
struct ThreadTime {
    std::string name;
    uint64_t ns = 0;
};
std::map<int, ThreadTime> ThreadTimes() {
    std::map<int, ThreadTime> times;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) {
        return times;
    }
    while (dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        std::string base = std::string("/proc/self/task/") + entry->d_name;
        ThreadTime time;
        std::ifstream(base + "/schedstat") >> time.ns;
        std::getline(std::ifstream(base + "/comm"), time.name);
        times[std::atoi(entry->d_name)] = time;
    }
    closedir(tasks);
    return times;
}

// Bytes the allocator has handed out and not had back, over all its arenas, and the memory
// that the layer's stores (the list's texts) map for themselves and hold.
double HeapInUse() {
    struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd + winlayer::GetLayerMemory().inUseBytes);
}

// Kilobytes of this process's memory that the kernel has been told it may take back at any
// time (MADV_FREE) and has not taken yet: part of VmRSS, held by no one.
long LazyFreeKb() {
    std::ifstream rollup("/proc/self/smaps_rollup");
    std::string line;
    while (std::getline(rollup, line)) {
        if (line.rfind("LazyFree:", 0) == 0)
            return std::atol(line.c_str() + strlen("LazyFree:"));
    }
    return 0;
}

// Resident kilobytes that are actually held: VmRSS less what is lazily freed.
long HeldResidentKb() {
    return ProcStatusField("VmRSS") - LazyFreeKb();
}

bool OpenProgram(ProgramSession& session, const BenchAnswer& answer) {
    if (!session.OpenLookupDialog()) {
        Note("the lookup dialog did not open");
        return false;
    }
    return session.EnterName(answer.name);
}

// A first lookup that is not measured: it makes the layer's poller and warms the caches, and
// it checks that the whole answer arrives.
bool WarmUp(const BenchAnswer& answer, int timeoutMs) {
    return TimedFind(answer, microseconds(200), timeoutMs).total >= 0 && CheckListed(answer);
}

int FindProbe(const ProbeArgs& args) {
    ProgramSession session(args.port);
    int timeoutMs = 60000 + static_cast<int>(args.answer.lines / 10);
    if (!OpenProgram(session, args.answer) || !WarmUp(args.answer, timeoutMs)) {
        return 1;
    }
    // With --bare, each Find is followed by the plain client's fetch of the same answer, so that
    // both see the same load.
    const BenchAnswer twin = args.answer.Twin();
    for (int run = 0; run < args.runs; run++) {
        // The warm-up listed the answer itself: the twin comes first.
        const BenchAnswer& answer = run % 2 == 0 ? twin : args.answer;
        if (!session.EnterName(answer.name)) {
            return 1;
        }
        // Looked at every 20 microseconds, not without a pause: a looking thread that never
        // sleeps takes a processor from the program (one of two on a small machine) and, being
        // in the program's own process, is interrupted by every unmapping the program does. The
        // end is seen late by at most a sleep and a wake-up, tens of microseconds.
        FindTiming timing = TimedFind(answer, microseconds(20), timeoutMs);
        if (timing.total < 0 || !CheckListed(answer)) {
            return 1;
        }
        ReportTiming(timing);
        if (args.bare) {
            double seconds, cpu;
            if (!TimedProgramIoFetch(args.port, answer, ScratchFile::MadeFirst, &seconds, &cpu)) {
                return 1;
            }
            Report("bare_seconds", seconds);
            Report("bare_cpu_seconds", cpu);
            if (!TimedProgramIoFetch(args.port, answer, ScratchFile::Fresh, &seconds, &cpu)) {
                return 1;
            }
            Report("bare_fresh_seconds", seconds);
            Report("bare_fresh_cpu_seconds", cpu);
        }
    }
    return 0;
}

int TrickleProbe(const ProbeArgs& args) {
    ProgramSession session(args.port);
    if (!OpenProgram(session, args.answer)) {
        return 1;
    }
    // The answer comes in 1 KB chunks a second apart: the window closes before the last one,
    // so that it holds only the trickle (no listing).
    const auto window = milliseconds(2800);
    int self = static_cast<int>(syscall(SYS_gettid));
    // Each lookup after the first starts with the program's own emptying of the list.
    for (int run = 0; run < args.runs; run++) {
        hl::Key(VK_RETURN);
        if (!WaitFor([] { return !RetrievalIdle; }, 10000, microseconds(500))) {
            Note("the capture did not start");
            return 1;
        }
        std::map<int, ThreadTime> before = ThreadTimes();
        double cpuBefore = ProcessCpuSeconds();
        auto wallBefore = Clock::now();
        std::this_thread::sleep_for(window);  // one blocking sleep: this thread costs nothing
        double cpuAfter = ProcessCpuSeconds();
        auto wallAfter = Clock::now();
        std::map<int, ThreadTime> after = ThreadTimes();

        double ratio = (cpuAfter - cpuBefore) / SecondsBetween(wallBefore, wallAfter);
        Report("cpu_per_wall", ratio);
        for (const auto& [id, time] : after) {
            uint64_t was = before.count(id) ? before[id].ns : 0;
            double ms = static_cast<double>(time.ns - was) / 1e6;
            if (ms >= 0.05) {
                Note("thread %d (%s%s): %.2f ms CPU in the window", id, time.name.c_str(),
                     id == self ? ", the probe" : "", ms);
            }
        }
        if (!WaitFor(LookupEnded, 20000, milliseconds(1)) || !CheckListed(args.answer)) {
            return 1;
        }
    }
    return 0;
}

// The list's own share of a fill and of a clear: the same additions and emptying on a list of
// this thread, where every message is a plain call instead of a send to another thread. The
// list is not shown. False when no list could be made.
bool TimeSameThreadList(const BenchAnswer& answer, double* addSeconds, double* clearSeconds) {
    HWND list = CreateWindowExA(
        0, "LISTBOX", "",
        WS_POPUP | WS_BORDER | WS_VSCROLL | WS_HSCROLL | LBS_NOTIFY | LBS_USETABSTOPS, 0, 0, 60, 18,
        NULL, NULL, GetModuleHandleA(NULL), NULL);
    if (list == NULL) {
        return false;
    }
    std::vector<std::string> lines;
    for (uint64_t i = 0; i < answer.lines; i++) {
        lines.push_back(BenchLine(i, answer.mark));
    }
    auto start = Clock::now();
    for (const std::string& line : lines) {
        SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
    }
    auto filled = Clock::now();
    SendMessageA(list, LB_RESETCONTENT, 0, 0);  // as ClearListBox empties the dialog's list
    auto end = Clock::now();
    DestroyWindow(list);
    *addSeconds = SecondsBetween(start, filled);
    *clearSeconds = SecondsBetween(filled, end);
    return true;
}

// What any blocking hand-over between two threads costs on this machine: `rounds` round trips
// of a request and its answer through a mutex and two condition variables, as each send of a
// list operation to the dialog's thread is at the least.
double HandOverSeconds(uint64_t rounds) {
    std::mutex mutex;
    std::condition_variable requested, answered;
    bool pending = false;
    bool stop = false;
    std::thread responder([&] {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            requested.wait(lock, [&] { return pending || stop; });
            if (stop)
                return;
            pending = false;
            answered.notify_all();
        }
    });
    auto start = Clock::now();
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (uint64_t i = 0; i < rounds; i++) {
            pending = true;
            requested.notify_all();
            answered.wait(lock, [&] { return !pending; });
        }
        stop = true;
        requested.notify_all();
    }
    auto end = Clock::now();
    responder.join();
    return SecondsBetween(start, end);
}

int ClearProbe(const ProbeArgs& args) {
    ProgramSession session(args.port);
    int timeoutMs = 60000 + static_cast<int>(args.answer.lines / 10);
    if (!OpenProgram(session, args.answer) || !WarmUp(args.answer, timeoutMs)) {
        return 1;
    }
    for (int run = 0; run < args.runs; run++) {
        // As the worker does at the start of the next lookup, from another thread than the
        // dialog's.
        auto start = Clock::now();
        ClearListBox(IDC_INFOLIST);
        auto end = Clock::now();
        if (ListCount() != 0) {
            Note("ClearListBox left %ld entries", ListCount());
            return 1;
        }
        Report("clear_seconds", SecondsBetween(start, end));

        hl::WaitIdle();
        double heapEmpty = HeapInUse();
        long residentEmpty = HeldResidentKb();
        if (run == 0) {
            // What the emptied list leaves resident and lazily freed (nothing, unless the C
            // library's heap keeps some that way).
            Report("lazy_free_after_clear_kb", static_cast<double>(LazyFreeKb()));
        }
        if (TimedFind(args.answer, microseconds(200), timeoutMs).total < 0 ||
            !CheckListed(args.answer)) {
            return 1;
        }
        if (run == 0) {
            double text = static_cast<double>(args.answer.TextBytes());
            double entries = static_cast<double>(args.answer.lines);
            Report("entry_heap_overhead_bytes", (HeapInUse() - heapEmpty - text) / entries);
            double resident = (HeldResidentKb() - residentEmpty) * 1024.0;
            Report("entry_resident_overhead_bytes", (resident - text) / entries);
        }
    }
    for (int run = 0; run < args.runs; run++) {
        double addSeconds, clearSeconds;
        if (TimeSameThreadList(args.answer, &addSeconds, &clearSeconds)) {
            Report("add_same_thread_seconds", addSeconds);
            Report("clear_same_thread_seconds", clearSeconds);
        }
        Report("handover_floor_seconds", HandOverSeconds(args.answer.lines));
    }
    return 0;
}

// The list's own cost, for a profiler: fills and empties a list of the calling thread, with
// no server and no dialog. Run by hand (quorvel_bench --probe list --port 1 --name x --lines N
// --runs R); the bench itself does not start it.
int ListProbe(const ProbeArgs& args) {
    for (int run = 0; run < args.runs; run++) {
        double addSeconds, clearSeconds;
        if (!TimeSameThreadList(args.answer, &addSeconds, &clearSeconds))
            return 1;
        Report("add_same_thread_seconds", addSeconds);
        Report("clear_same_thread_seconds", clearSeconds);
    }
    return 0;
}

int PeakProbe(const ProbeArgs& args) {
    ProgramSession session(args.port);
    if (!OpenProgram(session, args.answer)) {
        return 1;
    }
    std::this_thread::sleep_for(milliseconds(200));
    long idleKb = ProcStatusField("VmRSS");
    double heapIdle = HeapInUse();
    // From here VmHWM is the peak since this moment rather than since the process started.
    std::ofstream("/proc/self/clear_refs") << "5";
    int timeoutMs = 60000 + static_cast<int>(args.answer.lines / 4);
    FindTiming timing = TimedFind(args.answer, microseconds(200), timeoutMs);
    if (timing.total < 0) {
        return 1;
    }
    long peakKb = ProcStatusField("VmHWM");
    long afterKb = ProcStatusField("VmRSS");
    double listBytes = HeapInUse() - heapIdle;
    if (!CheckListed(args.answer)) {
        return 1;
    }
    ReportTiming(timing);
    Report("idle_kb", static_cast<double>(idleKb));
    Report("peak_kb", static_cast<double>(peakKb));
    Report("after_kb", static_cast<double>(afterKb));
    Report("list_kb", listBytes / 1024);
    Report("peak_less_list_mb", ((peakKb - idleKb) * 1024.0 - listBytes) / (1024 * 1024));
    return 0;
}

// Voluntary context switches so far of every thread of the process but the caller's: each is a
// time a thread went to sleep, so between two readings it counts the wake-ups in between.
long OtherThreadsSleeps() {
    long total = 0;
    int self = static_cast<int>(syscall(SYS_gettid));
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) {
        return -1;
    }
    while (dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == self) {
            continue;
        }
        std::ifstream status(std::string("/proc/self/task/") + entry->d_name + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.compare(0, 24, "voluntary_ctxt_switches:") == 0) {
                total += std::atol(line.c_str() + 24);
            }
        }
    }
    closedir(tasks);
    return total;
}

// Wake-ups of the program over `window` in which nothing happens, after a moment to settle.
long IdleWakeups(milliseconds window) {
    std::this_thread::sleep_for(milliseconds(500));
    long before = OtherThreadsSleeps();
    std::this_thread::sleep_for(window);  // one blocking sleep: this thread adds nothing
    long after = OtherThreadsSleeps();
    return before < 0 || after < 0 ? -1 : after - before;
}

int IdleProbe(const ProbeArgs& args) {
    ProgramSession session(args.port);
    const auto window = milliseconds(10000);
    hl::WaitIdle();
    long alone = IdleWakeups(window);
    Report("idle_main_window_wakeups", static_cast<double>(alone));
    int timeoutMs = 60000 + static_cast<int>(args.answer.lines / 10);
    if (!OpenProgram(session, args.answer) || !WarmUp(args.answer, timeoutMs)) {
        return 1;
    }
    hl::WaitIdle();
    long dialog = IdleWakeups(window);
    Report("idle_dialog_wakeups", static_cast<double>(dialog));
    return alone < 0 || dialog < 0 ? 1 : 0;
}

bool ParseProbeArgs(const std::vector<std::string>& args, ProbeArgs& parsed) {
    if (args.empty()) {
        return false;
    }
    parsed.kind = args[0];
    for (size_t i = 1; i < args.size(); i++) {
        const std::string& arg = args[i];
        if (arg == "--bare") {
            parsed.bare = true;
            continue;
        }
        if (i + 1 >= args.size()) {
            return false;
        }
        const std::string& value = args[++i];
        if (arg == "--port") {
            parsed.port = std::atoi(value.c_str());
        } else if (arg == "--name") {
            parsed.answer.name = value;
        } else if (arg == "--lines") {
            parsed.answer.lines = std::strtoull(value.c_str(), nullptr, 10);
        } else if (arg == "--runs") {
            parsed.runs = std::atoi(value.c_str());
        } else {
            return false;
        }
    }
    return parsed.port > 0 && !parsed.answer.name.empty() && parsed.answer.lines > 2 &&
           parsed.runs > 0;
}

}  // namespace

int RunProbe(const std::vector<std::string>& args) {
    ProbeArgs parsed;
    if (!ParseProbeArgs(args, parsed)) {
        std::fprintf(
            stderr,
            "usage: quorvel_bench --probe find|trickle|clear|peak|idle|list --port N --name Q "
            "--lines N [--runs N] [--bare]\n");
        return 2;
    }
    // Short sleeps of the waiting loops should be as short as asked.
    prctl(PR_SET_TIMERSLACK, 1000UL);
    if (parsed.kind == "find")
        return FindProbe(parsed);
    if (parsed.kind == "trickle")
        return TrickleProbe(parsed);
    if (parsed.kind == "clear")
        return ClearProbe(parsed);
    if (parsed.kind == "peak")
        return PeakProbe(parsed);
    if (parsed.kind == "list")
        return ListProbe(parsed);
    if (parsed.kind == "idle")
        return IdleProbe(parsed);
    Note("unknown probe %s", parsed.kind.c_str());
    return 2;
}
