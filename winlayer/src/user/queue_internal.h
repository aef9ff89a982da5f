// The message queues (queue.cpp) as the rest of the window manager uses them: the threads'
// records, delivering and posting, paint notes and the activity count, and the ends of threads.
#ifndef WINLAYER_USER_QUEUE_INTERNAL_H
#define WINLAYER_USER_QUEUE_INTERNAL_H

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "user/window_internal.h"

namespace winlayer {

// The calling thread's record, created on first use.
ThreadRecord& SelfLocked();
std::shared_ptr<ThreadRecord> ThreadRefLocked(DWORD id);

// ---- Messages ------------------------------------------------------------------------------
// Delivers a message to a window: a direct call on its own thread, a wait for the owner
// otherwise (unless the class carries the message out on any thread). 0 for a stale handle.
LRESULT Deliver(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// The same for a window already found with `lk` held; the lock is released on the way.
LRESULT DeliverLocked(Lock& lk, Window* w, UINT message, WPARAM wParam, LPARAM lParam);
// Runs `task` on the thread that owns `hwnd` and returns its result (directly when that is the
// calling thread); 0 when the window or its thread is gone.
LRESULT RunOnOwner(HWND hwnd, const std::function<LRESULT()>& task);
// Hands `task` to thread `thread` to run at its next message retrieval; returns at once.
void PostTaskLocked(DWORD thread, std::function<LRESULT()> task);
// Puts a message on a thread's queue. False when the thread is gone.
bool PostLocked(DWORD thread, PostedMessage message);
// The same, except that a thread that waits is not woken here but handed back in `toWake`, for
// the caller to wake (notify its `wake`) once it has let go of the lock. With `wakeOwed`, the
// thread is not handed back: when it sleeps for messages its id goes to *wakeOwed, for a later
// GiveOwedWake.
bool QueuePostLocked(DWORD thread, PostedMessage message, std::shared_ptr<ThreadRecord>& toWake,
                     DWORD* wakeOwed);
// The bytes a key types on its own: letters and digits, Enter, Tab, Esc, Backspace and the
// space bar; Ctrl with a letter gives its control byte. Other keys type nothing. For key
// messages the input gave no text with (made up by the program, or injected by a test).
std::string TextForKey(int vk, bool shift, bool ctrl);
// A thread's window needs painting: wake the thread if it waits.
void NotePaintLocked(Window* w);
void BumpActivityLocked();

// Gives every WM_PAINT-related wait the same view of "now".
Clock::time_point Now();

// Called when a thread ends: its windows go, its pending sends return 0. The kernel calls it
// for the threads it knows (SetThreadHooks).
void ThreadEnded(DWORD id);
// Registers a thread before it starts, so that WaitIdle and LiveThreadCount see it at once.
// The kernel calls it for every thread it starts.
void RegisterKnownThread(DWORD id);

}  // namespace winlayer

#endif  // WINLAYER_USER_QUEUE_INTERNAL_H
