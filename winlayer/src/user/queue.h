// The calls of the message queues (queue.cpp) that other parts of the layer need (posting from
// outside the window manager, the loops that run inside another), so that they reach no
// further into user/.
#ifndef WINLAYER_USER_QUEUE_H
#define WINLAYER_USER_QUEUE_H

#include <windows.h>

#include <atomic>
#include <memory>

namespace winlayer {

// A poster's own record of whether its notification still waits: set when the message is
// queued, cleared the moment it leaves the queue (taken by GetMessageA or PeekMessageA, or
// dropped with its window or thread), so that the poster can tell without the window manager's
// lock.
using WaitingFlag = std::shared_ptr<std::atomic<bool>>;

// PostMessageA for notifications that are a hint, such as FD_READ, where one waiting is as good
// as many: nothing is posted while the message posted before with `waiting` is still in the
// queue, and that is told from the flag alone. One flag serves one poster, under its own lock.
//
// With `wakeOwed` (the FD_READ that a recv re-enables while data is left), the message is
// queued at once, but a thread of another that sleeps in its message wait is not woken for it.
// Its id then goes to *wakeOwed (0 when nobody is owed a wake), and the poster gives the wake
// with GiveOwedWake soon after (the reader drained the socket, it closed, or a short bound
// passed), so that a stream of such posts wakes the window's thread a few times, not once for
// each. Anything else that wakes the thread meanwhile lets it find the message at once.
BOOL PostMessageUnlessWaiting(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam,
                              const WaitingFlag& waiting, DWORD* wakeOwed = nullptr);
// Wakes `thread` if it still sleeps in its message wait with a message it has not seen.
void GiveOwedWake(DWORD thread);

// The next message of a loop that runs inside the caller's own (a modal dialog, a menu, a held
// button): GetMessageA for the calling thread. False when the loop must end: on WM_QUIT, which
// is posted again for the loop that called in (and `*quit` set), or on an error.
bool GetModalMessage(MSG* msg, bool* quit = nullptr);

}  // namespace winlayer

#endif  // WINLAYER_USER_QUEUE_H
