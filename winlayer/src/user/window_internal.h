// The window manager's shared state: window classes, windows, the message queue of each thread,
// activation and focus, and the screen's size. One data lock guards all of it; it is never held
// while a window procedure runs, because a procedure may call back into the layer or send to
// another thread. Beside the state, the calls of window.cpp that the rest of the window
// manager uses (lookups, classes, the z-order); the queues' calls are in queue_internal.h, the
// frames' in frame.h.
#ifndef WINLAYER_WINDOW_INTERNAL_H
#define WINLAYER_WINDOW_INTERNAL_H

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "gdi/surface.h"
#include "kernel/threads.h"
#include "user/queue.h"

namespace winlayer {

using Clock = std::chrono::steady_clock;
using Lock = std::unique_lock<std::mutex>;

// A window is painted, and the screen presented, about once per frame of this length.
constexpr auto kPaintInterval = std::chrono::milliseconds(16);

// The pacing of frames: one per kPaintInterval in the long run, and one more at once after a
// pause, so that a change coming just after a frame (a list emptied, then filled again) shows
// without waiting for the next one; only a continuous stream of changes is held back.
class FramePacer {
public:
    // When the next frame may come.
    Clock::time_point Due() const {
        if (credit_ >= 1)
            return last_;
        return last_ + std::chrono::duration_cast<Clock::duration>((1 - credit_) * kPaintInterval);
    }
    void Spend(Clock::time_point now) {
        double earned = std::chrono::duration<double>(now - last_) /
                        std::chrono::duration<double>(kPaintInterval);
        credit_ = std::min(kMostCredit, credit_ + earned) - 1;
        last_ = now;
    }

private:
    static constexpr double kMostCredit = 2;
    Clock::time_point last_{};
    double credit_ = kMostCredit;
};

// Messages that a class's procedure can carry out on whichever thread sends them, under a lock
// of its own, instead of the sender waiting for the window's thread: the list box's data
// messages, which a worker thread filling a list may send by the hundred thousand. `run` does
// for them what the class's procedure does, and is called in its place on the window's own
// thread too. It gets the class's state of the window (see Window::classState), kept alive for
// the call; it must never send a message or call into a window procedure.
struct AnyThreadMessages {
    bool (*accepts)(UINT message) = nullptr;
    LRESULT (*run)(HWND hwnd, void* state, UINT message, WPARAM wParam, LPARAM lParam) = nullptr;
};

struct WindowClass {
    std::string name;
    std::string menuName;  // empty when lpszMenuName is null or a number
    WNDCLASSA info{};      // lpszClassName and lpszMenuName point into this object
    ATOM atom = 0;
    bool system = false;  // one of the layer's own classes, kept across a test reset
    // The messages the class carries out on any thread; most classes have none.
    AnyThreadMessages anyThread;
};

// What the frame shows of a window's menu bar, taken on the window's own thread so that the
// compositor never reads the menu objects themselves.
struct MenuBarItemView {
    std::string text;  // '&' marks the mnemonic
    UINT flags = 0;
    bool operator==(const MenuBarItemView&) const = default;
};
struct MenuBarView {
    std::vector<MenuBarItemView> items;
    int highlight = -1;
    bool operator==(const MenuBarView&) const = default;
};

struct Window {
    HWND handle = nullptr;
    DWORD thread = 0;
    std::shared_ptr<WindowClass> cls;
    WNDPROC proc = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    std::string text;
    HWND parent = nullptr;  // child windows
    HWND owner = nullptr;   // top-level windows
    LONG_PTR id = 0;
    HMENU menu = nullptr;  // top-level windows
    LONG_PTR userData = 0;
    HINSTANCE instance = nullptr;
    RECT rect{};    // in the parent's client cells; screen cells for a top-level window
    RECT placed{};  // top-level: where the program put it; `rect` is that, kept on screen
    std::vector<HWND> children;        // creation order; a later child is drawn over an earlier one
    std::vector<unsigned char> extra;  // the class's cbWndExtra bytes
    bool fullScreen = false;  // created with CW_USEDEFAULT sizes: follows the screen's size
    bool destroying = false;

    // Painting.
    bool invalid = false;
    bool eraseDue = false;
    RECT update{};  // client cells, valid while `invalid`
    // WM_SETREDRAW FALSE: nothing is marked for painting and nothing is painted until it is
    // turned on again, which by itself repaints nothing.
    bool redrawOff = false;
    FramePacer paints;
    Surface back;   // drawn by the owner thread with no lock held
    Surface front;  // published copy, read by the compositor under the lock

    HWND lastFocus = nullptr;  // top-level: the descendant that had the focus last
    MenuBarView menuBar;

    // What a layer class keeps for the window, shared with its AnyThreadMessages so that a
    // call from another thread can outlive the window's destruction.
    std::shared_ptr<void> classState;

    bool IsChild() const { return (style & WS_CHILD) != 0; }
};

// A message sent to a window of another thread, or a piece of work handed to a thread.
struct ThreadRecord;
struct SentItem {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    std::function<LRESULT()> task;  // run instead of a window procedure when set
    LRESULT result = 0;
    bool done = false;
    std::shared_ptr<ThreadRecord> sender;  // null when nobody waits for the result
};

// Clears a poster's WaitingFlag when the message that carries it leaves the queue: it moves with
// the message, and whatever ends the message (destroyed, or overwritten in the queue) clears it.
class WaitingMark {
public:
    WaitingMark() = default;
    explicit WaitingMark(WaitingFlag flag) : flag_(std::move(flag)) {}
    WaitingMark(WaitingMark&& other) noexcept : flag_(std::move(other.flag_)) {}
    WaitingMark& operator=(WaitingMark&& other) noexcept {
        if (this != &other) {
            Clear();
            flag_ = std::move(other.flag_);
        }
        return *this;
    }
    ~WaitingMark() { Clear(); }

private:
    void Clear() {
        if (flag_)
            flag_->store(false, std::memory_order_release);
        flag_.reset();
    }
    WaitingFlag flag_;
};

struct PostedMessage {
    MSG msg{};
    unsigned mods = 0;      // input messages: modifier keys held (InputModifier bits)
    bool input = false;     // keyboard or mouse input routed by the driver
    std::string text;       // key messages: the bytes the key types; a paste: the text
    bool activate = false;  // mouse down: activate the clicked top-level window first
    WaitingMark waiting;    // a hint posted by PostMessageUnlessWaiting
};

// One per thread that uses windows or messages, or that CreateThread started.
struct ThreadRecord {
    DWORD id = 0;
    bool known = false;  // started by CreateThread or as the program's main thread
    bool alive = true;
    std::deque<std::shared_ptr<SentItem>> sent;
    std::deque<PostedMessage> posted;
    bool quit = false;
    int quitCode = 0;
    std::condition_variable wake;
    enum class Waiting { No, ForMessages, ForReply } waiting = Waiting::No;
    uint64_t postSeq = 0;   // bumped by each post, so a waiter notices new messages
    uint64_t seenSeq = 0;   // postSeq when the thread last looked at its queue
    uint64_t paintSeq = 0;  // bumped when one of the thread's windows needs painting
    uint64_t seenPaintSeq = 0;
    // paintSeq when a look found none of the thread's windows invalid: until it changes there is
    // nothing to paint, and the windows need not be walked again on every wake.
    uint64_t cleanPaintSeq = UINT64_MAX;
    // MenuChanges() when the thread last brought its menu bars up to date.
    uint64_t menuChangesSeen = UINT64_MAX;

    // Touched by the thread itself only.
    unsigned keyMods = 0;  // modifiers of the input message being handled (GetKeyState)
    MSG lastKey{};
    std::string lastKeyText;
    bool lastKeyValid = false;
};

struct Caret {
    HWND owner = nullptr;
    int x = 0, y = 0;
    int hideCount = 1;
};

// ---- Lock order ----------------------------------------------------------------------------
//
// Every lock of the layer, and the only ways they nest: a lock may be taken while one of an
// earlier rank is held, never while one of the same or a later rank is held.
//
//   1. A list box's lock (ListBox::lock, listbox.cpp), held by whichever thread carries out the
//      list's message, or WinSock's mutex (WinsockState::mutex, winsock_state.h). Never two of
//      these at once. The window-manager lock is taken under them: for what a list asks of its
//      window, and for every notification WinSock posts (the poller's, recv's and connect's)
//      and every wake it gives a thread that it owes one (GiveOwedWake).
//   2. The window manager's lock (State::lock, below). Never held while a window procedure
//      runs, and nothing under it calls into WinSock or takes a list box's lock.
//   3. Locks that nothing is taken under, taken under any of the above or under none: the clock
//      (kernel/clock.cpp) and the fault counts (kernel/faults.cpp), the table of device contexts
//      (gdi/dc.cpp), the driver host (input.cpp; the driver is woken after it is released) and
//      the headless driver's own lock (drivers/headless_driver.cpp).
//
// Beside these, the headless driver's "current driver" lock is held around a call that takes
// that driver's own lock (WithHeadlessDriver) and is taken under no other; and these are taken
// with no other lock held and none under them: the menu tables (menu.cpp), the dialog table
// (dialog.cpp), the icon store (icon.cpp), the clipboard (clipboard.cpp), the global memory
// blocks (kernel/global_memory.cpp), the message-box records (msgbox.cpp), the resource tables
// (resources.cpp) and the record of the program that the test interface runs (headless_api.cpp).
struct State {
    std::mutex lock;
    std::unordered_map<uintptr_t, std::shared_ptr<Window>> windows;
    std::vector<HWND> zorder;  // top-level windows, bottom first
    std::vector<std::shared_ptr<WindowClass>> classes;
    std::unordered_map<DWORD, std::shared_ptr<ThreadRecord>> threads;
    uintptr_t nextHandle = 0x10020;
    ATOM nextAtom = 0xC000;
    HWND active = nullptr;
    HWND focus = nullptr;
    HWND capture = nullptr;
    Caret caret;
    int cols = 80;
    int rows = 25;
    POINT cursor{};         // last mouse position, for MSG::pt
    uint64_t activity = 0;  // bumped by every change that WaitIdle must see settle
    // Bumped when a child's id changes after its creation (GetDlgItem remembers items).
    uint64_t childIdChanges = 0;
};

// The one instance; never destroyed, so that threads still running at exit can use it.
State& St();

// Bumped with State::lock held (NoteShapeChangeLocked) whenever a window goes, or its
// procedure, styles, place or size, class state or redrawing change. What a thread read of a
// window under the lock is still true, without taking the lock again, for as long as this
// reads the same (ShapeChanges): a sender of list messages keeps where to send them, and a
// list the size it has, from one message to the next.
inline std::atomic<uint64_t> g_shapeChanges{0};

inline void NoteShapeChangeLocked() {
    g_shapeChanges.fetch_add(1, std::memory_order_release);
}
inline uint64_t ShapeChanges() {
    return g_shapeChanges.load(std::memory_order_acquire);
}

// The desktop window's handle: the whole screen, parent of nothing the program creates.
HWND DesktopHandle();

// ---- Lookups, all with the lock held ------------------------------------------------------
Window* FindWindowLocked(HWND hwnd);
std::shared_ptr<Window> WindowRefLocked(HWND hwnd);
// As the two above, but a handle that is no window also sets ERROR_INVALID_WINDOW_HANDLE, as a
// call given one reports it.
Window* WindowOrFail(HWND hwnd);
std::shared_ptr<Window> WindowRefOrFail(HWND hwnd);
Window* TopLevelOfLocked(Window* w);
bool IsVisibleLocked(const Window* w);       // itself and every ancestor
bool IsEnabledChainLocked(const Window* w);  // itself and every ancestor enabled
bool IsDescendantLocked(HWND ancestor, HWND hwnd);

// ---- Windows --------------------------------------------------------------------------------
void EnsureSystemClasses();
// Gives a registered class its AnyThreadMessages.
void SetAnyThreadMessages(const char* className, const AnyThreadMessages& messages);
// What a control works from, read at one moment: its window's style, client size in cells,
// and the part of the client area already marked for painting.
struct WindowFacts {
    DWORD style = 0;
    int cols = 0;
    int rows = 0;
    bool invalid = false;
    RECT update{};           // valid while `invalid`
    bool redrawOff = false;  // WM_SETREDRAW FALSE: marking for painting is dropped
};
// False, and no facts, for a stale handle. `shapeChanges`, when given, gets ShapeChanges() as
// it stood when the facts were read: while it still reads so, they hold but for `invalid` and
// `update`, which painting changes without a note.
bool ReadWindowFacts(HWND hwnd, WindowFacts* facts, uint64_t* shapeChanges = nullptr);
// The class's state of a window (null for a stale handle), and setting it (null to let it go).
std::shared_ptr<void> WindowClassState(HWND hwnd);
void SetWindowClassState(HWND hwnd, std::shared_ptr<void> state);
// Removes a window and its descendants with no message sent (its thread ended, or a reset).
void ForgetWindowLocked(HWND hwnd);
// Raises a top-level window (and the windows it owns) to the top of the z-order.
void RaiseLocked(HWND hwnd);

// ---- Reset for tests -------------------------------------------------------------------------
void ResetWindowsForTest();

}  // namespace winlayer

#endif  // WINLAYER_WINDOW_INTERNAL_H
