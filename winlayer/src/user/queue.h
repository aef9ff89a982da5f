// The calls of the message queues (queue.cpp) that other parts of the layer need (posting from
// outside the window manager, the loops that run inside another), so that they reach no
// further into user/.
#ifndef WINLAYER_USER_QUEUE_H
#define WINLAYER_USER_QUEUE_H

#include <windows.h>

namespace winlayer {

// PostMessageA, except that nothing is posted while the very same message (window, number,
// wParam, lParam) still waits unretrieved in the window's queue. For notifications that are a
// hint, such as FD_READ: one waiting is as good as many.
BOOL PostMessageUnlessWaiting(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// The next message of a loop that runs inside the caller's own (a modal dialog, a menu, a held
// button): GetMessageA for the calling thread. False when the loop must end: on WM_QUIT, which
// is posted again for the loop that called in (and `*quit` set), or on an error.
bool GetModalMessage(MSG* msg, bool* quit = nullptr);

}  // namespace winlayer

#endif  // WINLAYER_USER_QUEUE_H
