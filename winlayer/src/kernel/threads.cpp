// Threads: CreateThread starts a detached thread that the layer knows (WaitIdle and
// LiveThreadCount see it from the moment CreateThread returns), thread ids, Sleep and the
// process's pseudo-handles.
//
// Starting a system thread costs tens of microseconds on the creating thread, and the new one
// runs later still. So one thread is kept started ahead of need, parked, and CreateThread hands
// it the start routine, which it then runs at once. Before it parks, the thread also makes
// ready what a new thread otherwise pays for on its first steps: the pages of its stack and its
// thread-local state (whose clean-up, registered then, also gives it the C library's heap for
// the thread). A parked thread has run none of the program's code before, and it runs one
// routine only and then ends, as every thread does; after its routine it starts the next parked
// thread itself, off the path of whoever created it. Each CreateThread is therefore still a new
// thread of its own: its own id, a fresh last error and thread-local state, its own end, heard
// by the thread-end hooks when the routine returns.
#include <windows.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "kernel/threads.h"

#include "kernel/faults_internal.h"

namespace winlayer {

namespace {

// A thread handle is the thread id tagged so that it is never null and never a pointer; it owns
// nothing, so a handle that is never closed costs nothing.
constexpr uintptr_t kThreadHandleTag = 0x7E000000;

// Set once by the layer above at start-up, read by every thread.
std::atomic<ThreadHook> g_threadStarted{nullptr};
std::atomic<ThreadHook> g_threadEnded{nullptr};

void NoteStarted(DWORD id) {
    if (ThreadHook hook = g_threadStarted.load())
        hook(id);
}

void NoteEnded(DWORD id) {
    if (ThreadHook hook = g_threadEnded.load())
        hook(id);
}

struct ThreadContext {
    DWORD id = 0;
    // Any thread that used the message system leaves it tidy when it ends, whoever started it.
    ~ThreadContext() {
        if (id != 0)
            NoteEnded(id);
    }
};

thread_local ThreadContext t_context;
std::atomic<DWORD> g_nextThreadId{0x100};

}  // namespace

void SetThreadHooks(ThreadHook started, ThreadHook ended) {
    g_threadStarted.store(started);
    g_threadEnded.store(ended);
}

DWORD AllocateThreadId() {
    return g_nextThreadId.fetch_add(4);
}

DWORD CurrentThreadId() {
    if (t_context.id == 0)
        t_context.id = AllocateThreadId();
    return t_context.id;
}

namespace {

// Runs on the new thread: adopts the id chosen by the creator, then the start routine.
void RunThread(DWORD id, LPTHREAD_START_ROUTINE start, LPVOID parameter) {
    t_context.id = id;
    start(parameter);
    NoteEnded(id);
    t_context.id = 0;
}

// What CreateThread hands a parked thread, in that thread's own frame: a thread that was
// handed a routine but has not woken yet must not find its routine taken by the next thread to
// park.
struct HandOver {
    DWORD id = 0;  // the routine's thread id
    LPTHREAD_START_ROUTINE start = nullptr;
    LPVOID parameter = nullptr;
};

// The thread kept parked for the next CreateThread.
struct ParkedThread {
    std::mutex lock;
    std::condition_variable handed;
    HandOver* parked = nullptr;  // the hand-over of the thread that waits for a routine
    bool starting = false;       // a thread is being started to wait
};

// Never destroyed: a parked thread may still wait on it while the process exits.
ParkedThread* g_parked = new ParkedThread;

void StartParkedThread();

// How much of its stack a parked thread touches before it parks: more than a routine such as
// a lookup's worker uses on its way to its first wait.
constexpr size_t kReadyStackBytes = 32 * 1024;

// Touches the pages of the calling thread's stack just below the caller's frame, where the
// frames of the routine it runs later go.
[[gnu::noinline]] void TouchStackPages() {
    volatile char pages[kReadyStackBytes];
    for (size_t at = 0; at < sizeof pages; at += 4096)
        pages[at] = 0;
    pages[sizeof pages - 1] = 0;
}

// What the thread's first steps would otherwise pay for, done while nobody waits for it.
void MakeReady() {
    TouchStackPages();
    t_context.id = 0;  // the thread-local state made, its clean-up registered
}

void ParkedThreadBody() {
    MakeReady();
    ParkedThread& p = *g_parked;
    HandOver handOver;
    std::unique_lock<std::mutex> lk(p.lock);
    p.starting = false;
    if (p.parked != nullptr)
        return;  // another thread waits already
    p.parked = &handOver;
    p.handed.wait(lk, [&] { return handOver.start != nullptr; });
    lk.unlock();
    RunThread(handOver.id, handOver.start, handOver.parameter);
    StartParkedThread();
}

// Starts a thread to park unless one is parked or on its way.
void StartParkedThread() {
    ParkedThread& p = *g_parked;
    {
        std::lock_guard<std::mutex> guard(p.lock);
        if (p.parked != nullptr || p.starting)
            return;
        p.starting = true;
    }
    try {
        std::thread(ParkedThreadBody).detach();
    } catch (const std::system_error&) {
        std::lock_guard<std::mutex> guard(p.lock);
        p.starting = false;  // CreateThread starts its threads itself meanwhile
    }
}

// Hands the routine to the parked thread; false when none is parked.
bool HandToParkedThread(DWORD id, LPTHREAD_START_ROUTINE start, LPVOID parameter) {
    ParkedThread& p = *g_parked;
    {
        std::lock_guard<std::mutex> guard(p.lock);
        HandOver* handOver = p.parked;
        if (handOver == nullptr)
            return false;
        p.parked = nullptr;
        handOver->id = id;
        handOver->parameter = parameter;
        handOver->start = start;
    }
    // After the lock is let go, so that the woken thread does not wait for it. All are woken:
    // a thread handed its routine may still wait beside the next one to park, and only the
    // one whose hand-over it is goes on.
    p.handed.notify_all();
    return true;
}

// A child process has none of its parent's threads: nothing is parked there.
[[maybe_unused]] const bool g_forkHandled =
    (pthread_atfork([] { g_parked->lock.lock(); }, [] { g_parked->lock.unlock(); },
                    [] { g_parked = new ParkedThread; }),
     true);

}  // namespace

DWORD StartLayerThread(std::function<void()> body) {
    DWORD id = AllocateThreadId();
    NoteStarted(id);
    std::thread([id, body = std::move(body)] {
        t_context.id = id;
        body();
        NoteEnded(id);
        t_context.id = 0;
    }).detach();
    return id;
}

}  // namespace winlayer

extern "C" {

HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES, size_t, LPTHREAD_START_ROUTINE lpStartAddress,
                           LPVOID lpParameter, DWORD, LPDWORD lpThreadId) {
    using namespace winlayer;
    if (ConsumeFault(Fault::CreateThread) || lpStartAddress == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    DWORD id = AllocateThreadId();
    NoteStarted(id);
    if (!HandToParkedThread(id, lpStartAddress, lpParameter)) {
        try {
            std::thread(RunThread, id, lpStartAddress, lpParameter).detach();
        } catch (const std::system_error&) {
            NoteEnded(id);
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        // The next CreateThread finds one waiting.
        StartParkedThread();
    }
    if (lpThreadId != nullptr)
        *lpThreadId = id;
    return reinterpret_cast<HANDLE>(kThreadHandleTag | id);
}

HANDLE WINAPI GetCurrentProcess(void) {
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));
}

DWORD WINAPI GetCurrentThreadId(void) {
    return winlayer::CurrentThreadId();
}

DWORD WINAPI GetCurrentProcessId(void) {
    return static_cast<DWORD>(getpid());
}

BOOL WINAPI CloseHandle(HANDLE hObject) {
    if (hObject == nullptr || hObject == INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

void WINAPI Sleep(DWORD dwMilliseconds) {
    if (dwMilliseconds == 0) {
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds));
}

}  // extern "C"
