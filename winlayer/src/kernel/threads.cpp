// Threads: CreateThread starts a detached system thread that the layer knows (WaitIdle and
// LiveThreadCount see it from the moment CreateThread returns), thread ids, each thread's last
// error, Sleep and the process's pseudo-handles. A new thread starts as the system starts any: on
// the processors its creator may run on at that moment.
#include <windows.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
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
thread_local DWORD t_lastError = 0;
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
    try {
        std::thread(RunThread, id, lpStartAddress, lpParameter).detach();
    } catch (const std::system_error&) {
        NoteEnded(id);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (lpThreadId != nullptr)
        *lpThreadId = id;
    return reinterpret_cast<HANDLE>(kThreadHandleTag | id);
}

HANDLE WINAPI GetCurrentProcess(void) {
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));
}

DWORD WINAPI GetLastError(void) {
    return winlayer::t_lastError;
}

void WINAPI SetLastError(DWORD dwErrCode) {
    winlayer::t_lastError = dwErrCode;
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
