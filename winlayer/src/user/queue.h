// Posting from outside the window manager: the one call of the message queues (queue.cpp)
// that another part of the layer needs, so that it reaches no further into user/.
#ifndef WINLAYER_USER_QUEUE_H
#define WINLAYER_USER_QUEUE_H

#include <windows.h>

namespace winlayer {

// PostMessageA, except that nothing is posted while the very same message (window, number,
// wParam, lParam) still waits unretrieved in the window's queue. For notifications that are a
// hint, such as FD_READ: one waiting is as good as many.
BOOL PostMessageUnlessWaiting(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

}  // namespace winlayer

#endif  // WINLAYER_USER_QUEUE_H
