// Message queues, one per thread: posting, sending across threads, retrieval (GetMessageA,
// PeekMessageA), WM_PAINT generation and keyboard translation. A thread that waits
// here, for messages or for the reply to a send of its own, still handles the messages other
// threads send it, so that two threads sending to each other never deadlock.
#include <windows.h>

#include <algorithm>
#include <cctype>

#include "driver.h"
#include "kernel/clock.h"
#include "user/clipboard.h"
#include "user/focus.h"
#include "user/frame.h"
#include "user/input.h"
#include "user/menu.h"
#include "user/queue.h"
#include "user/queue_internal.h"
#include "user/window_internal.h"

namespace winlayer {

namespace {

// A thread waits here without a time slice: whatever gives it work (a post, a send, a reply, a
// window to paint, WM_QUIT) notifies its `wake` under the lock, so an idle thread sleeps until
// then. The only bound is the moment the next WM_PAINT falls due.
template <typename Ready>
void WaitForWork(Lock& lk, ThreadRecord& self, ThreadRecord::Waiting why,
                 Clock::time_point deadline, Ready ready) {
    self.waiting = why;
    if (deadline == Clock::time_point::max())
        self.wake.wait(lk, ready);
    else
        self.wake.wait_until(lk, deadline, ready);
    self.waiting = ThreadRecord::Waiting::No;
}

bool InRange(UINT message, UINT min, UINT max) {
    return (min == 0 && max == 0) || (message >= min && message <= max);
}

bool WindowMatches(HWND filter, HWND hwnd) {
    if (filter == nullptr)
        return true;
    if (filter == reinterpret_cast<HWND>(static_cast<intptr_t>(-1)))
        return hwnd == nullptr;
    return hwnd == filter || IsDescendantLocked(filter, hwnd);
}

std::shared_ptr<ThreadRecord> SelfRefLocked() {
    State& s = St();
    DWORD id = CurrentThreadId();
    auto& slot = s.threads[id];
    if (!slot) {
        slot = std::make_shared<ThreadRecord>();
        slot->id = id;
    }
    return slot;
}

// Runs every message sent to the calling thread, with the lock released around each one.
void HandleSentLocked(Lock& lk, const std::shared_ptr<ThreadRecord>& self) {
    while (!self->sent.empty()) {
        std::shared_ptr<SentItem> item = self->sent.front();
        self->sent.pop_front();
        LRESULT result = 0;
        if (item->task) {
            auto task = item->task;
            lk.unlock();
            result = task();
            lk.lock();
        } else if (Window* w = FindWindowLocked(item->hwnd)) {
            WNDPROC proc = w->proc;
            lk.unlock();
            result = CallWindowProcA(proc, item->hwnd, item->message, item->wParam, item->lParam);
            lk.lock();
        }
        item->result = result;
        item->done = true;
        if (item->sender)
            item->sender->wake.notify_all();
        BumpActivityLocked();
    }
}

// Hands `item` to thread `thread` and waits for its result, handling what is sent to the
// calling thread meanwhile. 0 when that thread is gone or ends before handling it.
LRESULT SendAndWaitLocked(Lock& lk, DWORD thread, const std::shared_ptr<SentItem>& item) {
    auto receiver = ThreadRefLocked(thread);
    if (!receiver || !receiver->alive)
        return 0;
    auto self = SelfRefLocked();
    item->sender = self;
    receiver->sent.push_back(item);
    receiver->wake.notify_all();
    BumpActivityLocked();
    while (!item->done) {
        if (!self->sent.empty()) {
            HandleSentLocked(lk, self);
            continue;
        }
        WaitForWork(lk, *self, ThreadRecord::Waiting::ForReply, Clock::time_point::max(),
                    [&] { return item->done || !self->sent.empty(); });
    }
    return item->result;
}

// A message that the window's class carries out on the calling thread, whichever it is (see
// AnyThreadMessages), with the class's state of the window held for the call.
struct AnyThreadCall {
    LRESULT (*run)(HWND, void*, UINT, WPARAM, LPARAM) = nullptr;
    std::shared_ptr<void> state;
};

AnyThreadCall AnyThreadCallLocked(const Window& w, UINT message) {
    const AnyThreadMessages& messages = w.cls->anyThread;
    // Only the class's own procedure is known to treat these messages so: a subclassed window,
    // and one being destroyed, get every message on their own thread.
    if (messages.run == nullptr || w.destroying || w.proc != w.cls->info.lpfnWndProc ||
        !w.classState || !messages.accepts(message)) {
        return {};
    }
    return {messages.run, w.classState};
}

// The first of the thread's windows that is due a WM_PAINT now, parents before children; sets
// `deadline` to when the next invalid one will be due.
Window* FindPaintLocked(Window* w, HWND filter, Clock::time_point now,
                        Clock::time_point& deadline) {
    if (!(w->style & WS_VISIBLE) || w->redrawOff)
        return nullptr;
    if (w->invalid && (filter == nullptr || WindowMatches(filter, w->handle))) {
        auto due = w->paints.Due();
        if (due <= now)
            return w;
        deadline = std::min(deadline, due);
    }
    for (HWND child : w->children) {
        Window* c = FindWindowLocked(child);
        if (c == nullptr || c->thread != w->thread)
            continue;
        if (Window* found = FindPaintLocked(c, filter, now, deadline))
            return found;
    }
    return nullptr;
}

// Whether any visible window (or its visible descendant) of `thread` below `w` is invalid.
bool AnyInvalidLocked(Window* w, DWORD thread) {
    if (!(w->style & WS_VISIBLE))
        return false;
    if (w->invalid && w->thread == thread)
        return true;
    for (HWND child : w->children) {
        Window* c = FindWindowLocked(child);
        if (c != nullptr && AnyInvalidLocked(c, thread))
            return true;
    }
    return false;
}

Window* WalkForPaintLocked(DWORD thread, HWND filter, Clock::time_point now,
                           Clock::time_point& deadline);

// The first of the thread's windows due a WM_PAINT now; a thread that was found with nothing to
// paint is not walked again until one of its windows is invalidated or shown.
Window* DuePaintLocked(ThreadRecord& self, HWND filter, Clock::time_point now,
                       Clock::time_point& deadline) {
    if (self.cleanPaintSeq == self.paintSeq)
        return nullptr;
    uint64_t seq = self.paintSeq;
    Window* due = WalkForPaintLocked(self.id, filter, now, deadline);
    if (due == nullptr && deadline == Clock::time_point::max() && filter == nullptr) {
        bool anyInvalid = false;
        for (HWND top : St().zorder) {
            Window* w = FindWindowLocked(top);
            if (w != nullptr && AnyInvalidLocked(w, self.id)) {
                anyInvalid = true;
                break;
            }
        }
        if (!anyInvalid)
            self.cleanPaintSeq = seq;
    }
    return due;
}

Window* WalkForPaintLocked(DWORD thread, HWND filter, Clock::time_point now,
                           Clock::time_point& deadline) {
    for (HWND top : St().zorder) {
        Window* w = FindWindowLocked(top);
        if (w == nullptr || w->thread != thread)
            continue;
        if (Window* found = FindPaintLocked(w, filter, now, deadline))
            return found;
    }
    // Children of another thread's windows.
    for (auto& [handle, w] : St().windows) {
        if (!w->IsChild() || w->thread != thread)
            continue;
        Window* parent = FindWindowLocked(w->parent);
        if (parent == nullptr || parent->thread == thread || !IsVisibleLocked(parent))
            continue;
        if (Window* found = FindPaintLocked(w.get(), filter, now, deadline))
            return found;
    }
    return nullptr;
}

enum class Got { Message, Quit, Nothing };

// Retrieval, shared by GetMessageA (block) and PeekMessageA: sent messages are handled first,
// then posted ones in order, then WM_QUIT, then WM_PAINT.
Got Retrieve(MSG* out, HWND filter, UINT min, UINT max, bool remove, bool block) {
    State& s = St();
    Lock lk(s.lock);
    auto self = SelfRefLocked();
    bool menusRefreshed = false;
    for (;;) {
        HandleSentLocked(lk, self);
        for (auto it = self->posted.begin(); it != self->posted.end(); ++it) {
            if (!WindowMatches(filter, it->msg.hwnd) || !InRange(it->msg.message, min, max)) {
                continue;
            }
            *out = it->msg;
            if (!remove)
                return Got::Message;
            PostedMessage taken = std::move(*it);
            self->posted.erase(it);
            if (taken.input)
                self->keyMods = taken.mods;
            if (taken.msg.message == WM_KEYDOWN || taken.msg.message == WM_SYSKEYDOWN) {
                self->lastKey = taken.msg;
                self->lastKeyText = taken.text;
                self->lastKeyValid = true;
            }
            BumpActivityLocked();
            if (taken.input && taken.msg.message == WM_PASTE) {
                lk.unlock();  // the clipboard's lock is taken under no other
                CopyTerminalPaste(taken.text);
                return Got::Message;
            }
            if (taken.activate) {
                Window* top = TopLevelOfLocked(FindWindowLocked(taken.msg.hwnd));
                HWND target = top != nullptr ? top->handle : nullptr;
                bool wanted = top != nullptr && s.active != target && !(top->style & WS_DISABLED);
                lk.unlock();
                if (wanted)
                    SetActive(target, true, true);
            }
            return Got::Message;
        }
        self->seenSeq = self->postSeq;
        if (self->quit && InRange(WM_QUIT, min, max)) {
            *out = MSG{};
            out->message = WM_QUIT;
            out->wParam = static_cast<WPARAM>(self->quitCode);
            out->time = TickNow();
            out->pt = s.cursor;
            if (remove)
                self->quit = false;
            return Got::Quit;
        }
        Clock::time_point now = Now();
        Clock::time_point deadline = Clock::time_point::max();
        self->seenPaintSeq = self->paintSeq;
        if (InRange(WM_PAINT, min, max)) {
            if (Window* w = DuePaintLocked(*self, filter, now, deadline)) {
                *out = MSG{};
                out->hwnd = w->handle;
                out->message = WM_PAINT;
                out->time = TickNow();
                out->pt = s.cursor;
                if (remove)
                    w->paints.Spend(now);
                return Got::Message;
            }
        }
        if (!block)
            return Got::Nothing;
        if (!menusRefreshed && self->menuChangesSeen != MenuChanges()) {
            // Before settling down to wait, let the screen show the state of the menu bars.
            self->menuChangesSeen = MenuChanges();
            lk.unlock();
            RefreshMenuBars();
            lk.lock();
            menusRefreshed = true;
            continue;
        }
        menusRefreshed = false;
        WaitForWork(lk, *self, ThreadRecord::Waiting::ForMessages, deadline, [&] {
            return !self->sent.empty() || self->postSeq != self->seenSeq || self->quit ||
                   self->paintSeq != self->seenPaintSeq;
        });
    }
}

}  // namespace

std::string TextForKey(int vk, bool shift, bool ctrl) {
    if (vk >= 'A' && vk <= 'Z') {
        if (ctrl)
            return std::string(1, static_cast<char>(vk - 'A' + 1));
        return std::string(1, static_cast<char>(shift ? vk : std::tolower(vk)));
    }
    if (vk >= '0' && vk <= '9' && !ctrl)
        return std::string(1, static_cast<char>(vk));
    switch (vk) {
        case VK_SPACE:
            return " ";
        case VK_RETURN:
            return "\r";
        case VK_TAB:
            return "\t";
        case VK_ESCAPE:
            return "\x1b";
        case VK_BACK:
            return "\b";
        default:
            return "";
    }
}

Clock::time_point Now() {
    return Clock::now();
}

void BumpActivityLocked() {
    ++St().activity;
}

ThreadRecord& SelfLocked() {
    return *SelfRefLocked();
}

std::shared_ptr<ThreadRecord> ThreadRefLocked(DWORD id) {
    auto& threads = St().threads;
    auto it = threads.find(id);
    return it == threads.end() ? nullptr : it->second;
}

void RegisterKnownThread(DWORD id) {
    State& s = St();
    Lock lk(s.lock);
    auto& slot = s.threads[id];
    if (!slot) {
        slot = std::make_shared<ThreadRecord>();
        slot->id = id;
    }
    slot->known = true;
    BumpActivityLocked();
}

void ThreadEnded(DWORD id) {
    State& s = St();
    Lock lk(s.lock);
    auto record = ThreadRefLocked(id);
    if (!record)
        return;
    record->alive = false;
    for (auto& item : record->sent) {
        item->done = true;
        item->result = 0;
        if (item->sender)
            item->sender->wake.notify_all();
    }
    record->sent.clear();
    record->posted.clear();
    // The thread's windows go with it, with no message sent: nobody is left to handle one.
    std::vector<HWND> mine;
    for (auto& [handle, w] : s.windows) {
        if (w->thread == id)
            mine.push_back(w->handle);
    }
    for (HWND hwnd : mine)
        ForgetWindowLocked(hwnd);
    s.threads.erase(id);
    BumpActivityLocked();
    MarkScreenDirty();
}

namespace {

// Every thread the kernel starts is known here from the start and tidied away at its end.
[[maybe_unused]] const bool g_threadHooksSet =
    (SetThreadHooks(RegisterKnownThread, ThreadEnded), true);

}  // namespace

bool PostLocked(DWORD thread, PostedMessage message) {
    std::shared_ptr<ThreadRecord> toWake;
    if (!QueuePostLocked(thread, std::move(message), toWake, nullptr))
        return false;
    if (toWake)
        toWake->wake.notify_all();
    return true;
}

bool QueuePostLocked(DWORD thread, PostedMessage message, std::shared_ptr<ThreadRecord>& toWake,
                     DWORD* wakeOwed) {
    auto record = ThreadRefLocked(thread);
    if (!record || !record->alive)
        return false;
    record->posted.push_back(std::move(message));
    ++record->postSeq;
    BumpActivityLocked();
    // A thread that is not waiting sees the new postSeq before it waits: only a waiting one
    // needs the (costly) wake-up.
    if (record->waiting == ThreadRecord::Waiting::No)
        return true;
    if (wakeOwed != nullptr) {
        // A thread that waits for the reply to its own send looks at its queue only after that:
        // it finds the message then. One that sleeps for messages is owed the wake instead.
        if (record->waiting == ThreadRecord::Waiting::ForMessages)
            *wakeOwed = thread;
        return true;
    }
    toWake = std::move(record);
    return true;
}

void PostTaskLocked(DWORD thread, std::function<LRESULT()> task) {
    auto record = ThreadRefLocked(thread);
    if (!record || !record->alive)
        return;
    auto item = std::make_shared<SentItem>();
    item->task = std::move(task);
    record->sent.push_back(item);
    record->wake.notify_all();
    BumpActivityLocked();
}

void NotePaintLocked(Window* w) {
    auto record = ThreadRefLocked(w->thread);
    if (record) {
        ++record->paintSeq;
        if (record->waiting == ThreadRecord::Waiting::ForMessages)
            record->wake.notify_all();
    }
    BumpActivityLocked();
}

namespace {

// The window that this thread last sent a message to which the window's class carries out on
// any thread, as it stood then: while no window has changed shape since
// (ShapeChanges), it still has that class's procedure and state and is not being destroyed,
// and the next such message goes straight to the class without the window manager's lock. A
// worker filling a list sends it one message per line. The class's state is held here, so that
// it outlives the window for such a call (a class lets go of what it holds when its window
// goes, as the list box does of its entries).
struct LastAnyThreadTarget {
    HWND hwnd = nullptr;
    uint64_t shapeChanges = 0;
    AnyThreadMessages messages;
    std::shared_ptr<void> state;
};
thread_local LastAnyThreadTarget t_lastAnyThread;

void RememberAnyThreadTargetLocked(const Window& w, const AnyThreadCall& call) {
    LastAnyThreadTarget& last = t_lastAnyThread;
    last.hwnd = w.handle;
    last.shapeChanges = ShapeChanges();
    last.messages = w.cls->anyThread;
    last.state = call.state;
}

}  // namespace

LRESULT Deliver(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    LastAnyThreadTarget& last = t_lastAnyThread;
    if (hwnd != nullptr && hwnd == last.hwnd && last.shapeChanges == ShapeChanges() &&
        last.messages.accepts(message)) {
        // `run` never sends a message, so nothing replaces `last` meanwhile.
        return last.messages.run(hwnd, last.state.get(), message, wParam, lParam);
    }
    State& s = St();
    Lock lk(s.lock);
    Window* w = WindowOrFail(hwnd);
    if (w == nullptr)
        return 0;
    return DeliverLocked(lk, w, message, wParam, lParam);
}

LRESULT DeliverLocked(Lock& lk, Window* w, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND hwnd = w->handle;
    // The class carries these out as its own procedure would, so the window's own thread takes
    // the same short way as any other: from the next such message on, without this lock.
    if (AnyThreadCall call = AnyThreadCallLocked(*w, message); call.run != nullptr) {
        RememberAnyThreadTargetLocked(*w, call);
        lk.unlock();
        return call.run(hwnd, call.state.get(), message, wParam, lParam);
    }
    if (w->thread == CurrentThreadId()) {
        WNDPROC proc = w->proc;
        lk.unlock();
        return CallWindowProcA(proc, hwnd, message, wParam, lParam);
    }
    auto item = std::make_shared<SentItem>();
    item->hwnd = hwnd;
    item->message = message;
    item->wParam = wParam;
    item->lParam = lParam;
    return SendAndWaitLocked(lk, w->thread, item);
}

LRESULT RunOnOwner(HWND hwnd, const std::function<LRESULT()>& task) {
    State& s = St();
    Lock lk(s.lock);
    Window* w = WindowOrFail(hwnd);
    if (w == nullptr)
        return 0;
    if (w->thread == CurrentThreadId()) {
        lk.unlock();
        return task();
    }
    auto item = std::make_shared<SentItem>();
    item->task = task;
    return SendAndWaitLocked(lk, w->thread, item);
}

}  // namespace winlayer

using namespace winlayer;

extern "C" LRESULT WINAPI SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    return Deliver(hWnd, Msg, wParam, lParam);
}

namespace winlayer {

namespace {

// Posts to a window, with `waiting` set while the message is queued when it is given. The thread
// that owns the window is woken after the lock is let go, so that it does not wake only to wait
// for the lock the poster still holds: the poster may be a worker posting one notification
// after another.
// With `wakeOwed`, a thread of another that sleeps in its message wait is not woken: its id is
// given back there instead (0 when no wake is owed).
BOOL PostToWindow(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, const WaitingFlag* waiting,
                  DWORD* wakeOwed) {
    State& s = St();
    std::shared_ptr<ThreadRecord> toWake;
    {
        Lock lk(s.lock);
        Window* w = WindowOrFail(hwnd);
        if (w == nullptr)
            return FALSE;
        PostedMessage m;
        m.msg = MSG{hwnd, msg, wParam, lParam, TickNow(), s.cursor};
        if (waiting != nullptr) {
            // Set before the message can be taken, under the lock that taking it needs.
            (*waiting)->store(true, std::memory_order_relaxed);
            m.waiting = WaitingMark(*waiting);
        }
        DWORD* owed = wakeOwed != nullptr && w->thread != CurrentThreadId() ? wakeOwed : nullptr;
        if (!QueuePostLocked(w->thread, std::move(m), toWake, owed))
            return FALSE;  // the mark went with the message: the flag is clear again
    }
    if (toWake)
        toWake->wake.notify_all();
    return TRUE;
}

}  // namespace

BOOL PostMessageUnlessWaiting(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam,
                              const WaitingFlag& waiting, DWORD* wakeOwed) {
    if (wakeOwed != nullptr)
        *wakeOwed = 0;
    if (waiting->load(std::memory_order_acquire))
        return TRUE;
    return PostToWindow(hwnd, msg, wParam, lParam, &waiting, wakeOwed);
}

void GiveOwedWake(DWORD thread) {
    State& s = St();
    std::shared_ptr<ThreadRecord> toWake;
    {
        Lock lk(s.lock);
        auto record = ThreadRefLocked(thread);
        // Woken meanwhile by anything else, it has seen the message already.
        if (record && record->waiting == ThreadRecord::Waiting::ForMessages &&
            record->postSeq != record->seenSeq) {
            toWake = std::move(record);
        }
    }
    if (toWake)
        toWake->wake.notify_all();
}

}  // namespace winlayer

extern "C" BOOL WINAPI PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    if (hWnd == nullptr)
        return PostThreadMessageA(GetCurrentThreadId(), Msg, wParam, lParam);
    return PostToWindow(hWnd, Msg, wParam, lParam, nullptr, nullptr);
}

extern "C" BOOL WINAPI PostThreadMessageA(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam) {
    State& s = St();
    Lock lk(s.lock);
    if (idThread == CurrentThreadId())
        SelfLocked();
    PostedMessage m;
    m.msg = MSG{nullptr, Msg, wParam, lParam, TickNow(), s.cursor};
    if (!PostLocked(idThread, std::move(m))) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    return TRUE;
}

extern "C" void WINAPI PostQuitMessage(int nExitCode) {
    State& s = St();
    Lock lk(s.lock);
    ThreadRecord& self = SelfLocked();
    self.quit = true;
    self.quitCode = nExitCode;
    BumpActivityLocked();
}

extern "C" BOOL WINAPI GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
    if (hWnd != nullptr && hWnd != reinterpret_cast<HWND>(static_cast<intptr_t>(-1)) &&
        !IsWindow(hWnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return -1;
    }
    Got got = Retrieve(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, true, true);
    return got == Got::Quit || lpMsg->message == WM_QUIT ? FALSE : TRUE;
}

namespace winlayer {

bool GetModalMessage(MSG* msg, bool* quit) {
    BOOL got = GetMessageA(msg, nullptr, 0, 0);
    if (got == 0) {
        PostQuitMessage(static_cast<int>(msg->wParam));  // for the loop that called in
        if (quit != nullptr)
            *quit = true;
    }
    return got > 0;
}

}  // namespace winlayer

extern "C" BOOL WINAPI PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax,
                                    UINT wRemoveMsg) {
    Got got =
        Retrieve(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, (wRemoveMsg & PM_REMOVE) != 0, false);
    return got == Got::Nothing ? FALSE : TRUE;
}

extern "C" BOOL WINAPI TranslateMessage(const MSG* lpMsg) {
    if (lpMsg == nullptr)
        return FALSE;
    UINT message = lpMsg->message;
    if (message == WM_KEYUP || message == WM_SYSKEYUP)
        return TRUE;
    if (message != WM_KEYDOWN && message != WM_SYSKEYDOWN)
        return FALSE;
    State& s = St();
    Lock lk(s.lock);
    ThreadRecord& self = SelfLocked();
    bool altDown = (lpMsg->lParam & (static_cast<LPARAM>(KF_ALTDOWN) << 16)) != 0;
    std::string text;
    unsigned mods = self.keyMods;
    if (self.lastKeyValid && self.lastKey.hwnd == lpMsg->hwnd && self.lastKey.message == message &&
        self.lastKey.wParam == lpMsg->wParam && self.lastKey.lParam == lpMsg->lParam) {
        text = self.lastKeyText;
    } else {
        text = TextForKey(static_cast<int>(lpMsg->wParam), (mods & ModShift) != 0,
                          (mods & ModCtrl) != 0);
    }
    self.lastKeyValid = false;
    UINT charMessage = (message == WM_SYSKEYDOWN && altDown) ? WM_SYSCHAR : WM_CHAR;
    if (message == WM_SYSKEYDOWN && !altDown)
        return TRUE;  // F10 types nothing
    // The characters come next, before any other message already queued.
    auto at = self.posted.begin();
    for (unsigned char byte : text) {
        PostedMessage m;
        m.msg = MSG{lpMsg->hwnd, charMessage, byte, lpMsg->lParam, lpMsg->time, lpMsg->pt};
        m.mods = mods;
        m.input = true;
        at = self.posted.insert(at, std::move(m)) + 1;
        ++self.postSeq;
    }
    if (!text.empty())
        BumpActivityLocked();
    return TRUE;
}

extern "C" LRESULT WINAPI DispatchMessageA(const MSG* lpMsg) {
    if (lpMsg == nullptr || lpMsg->hwnd == nullptr)
        return 0;
    WNDPROC proc;
    {
        State& s = St();
        Lock lk(s.lock);
        Window* w = WindowOrFail(lpMsg->hwnd);
        if (w == nullptr)
            return 0;
        if (w->thread != CurrentThreadId()) {
            SetLastError(ERROR_WINDOW_OF_OTHER_THREAD);
            return 0;
        }
        proc = w->proc;
    }
    return CallWindowProcA(proc, lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}

extern "C" SHORT WINAPI GetKeyState(int nVirtKey) {
    State& s = St();
    Lock lk(s.lock);
    unsigned mods = SelfLocked().keyMods;
    bool down = (nVirtKey == VK_SHIFT && (mods & ModShift)) ||
                (nVirtKey == VK_CONTROL && (mods & ModCtrl)) ||
                (nVirtKey == VK_MENU && (mods & ModAlt));
    return down ? static_cast<SHORT>(0x8000) : 0;
}
