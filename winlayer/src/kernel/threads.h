// The kernel's threads: ids, the layer's own threads, and the hooks by which the layers above
// hear of every thread the kernel starts and ends. The kernel knows no windows.
#ifndef WINLAYER_KERNEL_THREADS_H
#define WINLAYER_KERNEL_THREADS_H

#include <windows.h>

#include <functional>

namespace winlayer {

// A fresh thread id: never 0, never given twice.
DWORD AllocateThreadId();

// The calling thread's id, allocated on first use for a thread the kernel did not start.
DWORD CurrentThreadId();

// Starts a thread that the layer knows, for its own purposes (the test interface's program
// thread); unlike CreateThread it consumes no fault.
DWORD StartLayerThread(std::function<void()> body);

// Told of threads: `started` on the creating thread, with the new id, before the thread runs
// (so that whoever waits for threads sees it at once); `ended` when a thread that has an id
// ends, however it was started, and when a start fails after `started`. Either may be null.
using ThreadHook = void (*)(DWORD id);
void SetThreadHooks(ThreadHook started, ThreadHook ended);

}  // namespace winlayer

#endif  // WINLAYER_KERNEL_THREADS_H
