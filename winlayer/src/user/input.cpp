// The driver thread: waits for the driver's input (or a wake-up), routes each event to the
// window it is meant for as a posted message, and presents a newly composed screen when
// something changed: as soon as a burst of work has settled, and about 60 times a second while
// changes keep coming without a pause. It never calls a window procedure: what
// must happen on a window's own thread (activation by a click, following a resize) travels
// with the messages it posts.
#include "user/input.h"

#include <windows.h>

#include <atomic>
#include <thread>

#include "kernel/clock.h"
#include "user/compositor.h"
#include "user/frame.h"
#include "user/queue_internal.h"
#include "user/window_internal.h"

namespace winlayer {

namespace {

// A burst of work is over when nothing has marked the screen for this long: it is presented
// then, rather than at the next frame, so that the result of a short burst shows at once and whole.
constexpr auto kSettleInterval = std::chrono::milliseconds(1);
// With nothing to present, the driver waits for input or a wake-up without a bound.
constexpr int kWaitForever = -1;

struct DriverHost {
    std::mutex lock;  // guards the members; never held while waiting for the thread
    std::shared_ptr<Driver> driver;
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> stop;
};

DriverHost& Host() {
    static DriverHost* host = new DriverHost;
    return *host;
}

std::atomic<bool> g_dirty{true};
std::atomic<uint64_t> g_marks{0};  // bumped by every MarkScreenDirty, so a burst's end shows
// The mouse buttons held down (MK_LBUTTON, MK_RBUTTON), as the driver last said; guarded by
// the state lock, like the routing that uses it.
WPARAM g_buttonsHeld = 0;
// The window a button went down in, which gets the mouse until every button is up. The
// controls take the capture when the press reaches them; the moves and the release that the
// terminal sent with the press (in one read, say) are routed before that, and must not get
// lost to the windows they pass over.
HWND g_pressTarget = nullptr;

std::shared_ptr<Driver> CurrentDriver() {
    DriverHost& h = Host();
    std::lock_guard<std::mutex> guard(h.lock);
    return h.driver;
}

// lParam of a key message: repeat count 1, Alt in bit 29, and for a release the previous-state
// and transition bits.
LPARAM KeyLParam(bool alt, bool release) {
    LPARAM lp = 1;
    if (alt)
        lp |= static_cast<LPARAM>(KF_ALTDOWN) << 16;
    if (release)
        lp |= (static_cast<LPARAM>(1) << 30) | (static_cast<LPARAM>(1) << 31);
    return lp;
}

// The window keys go to: the focus, when it lies in the active window; else the active window.
Window* KeyTargetLocked() {
    State& s = St();
    Window* active = FindWindowLocked(s.active);
    if (active == nullptr)
        return nullptr;
    Window* focus = FindWindowLocked(s.focus);
    if (focus != nullptr &&
        (focus == active || IsDescendantLocked(active->handle, focus->handle))) {
        return focus;
    }
    return active;
}

void PostInputLocked(Window* w, UINT message, WPARAM wParam, LPARAM lParam, unsigned mods,
                     std::string text = {}, bool activate = false) {
    PostedMessage m;
    m.msg = MSG{w->handle, message, wParam, lParam, TickNow(), St().cursor};
    m.mods = mods;
    m.input = true;
    m.text = std::move(text);
    m.activate = activate;
    PostLocked(w->thread, std::move(m));
}

void RouteKeyLocked(const InputEvent& e) {
    Window* target = KeyTargetLocked();
    if (target == nullptr || !IsEnabledChainLocked(target))
        return;
    bool alt = (e.mods & ModAlt) != 0;
    bool system = alt || e.vk == VK_F10;
    PostInputLocked(target, system ? WM_SYSKEYDOWN : WM_KEYDOWN, static_cast<WPARAM>(e.vk),
                    KeyLParam(alt, false), e.mods, e.text);
    PostInputLocked(target, system ? WM_SYSKEYUP : WM_KEYUP, static_cast<WPARAM>(e.vk),
                    KeyLParam(alt, true), e.mods);
}

// The terminal's paste is a paste of what the user copied: WM_PASTE to the window with the
// focus, whose text goes on the clipboard as the thread takes the message (see queue.cpp), so
// that it comes in order with the keys around it. An edit pastes its first line; a window that
// takes no text does nothing with it.
void RoutePasteLocked(const InputEvent& e) {
    Window* target = KeyTargetLocked();
    if (target == nullptr || !IsEnabledChainLocked(target))
        return;
    PostInputLocked(target, WM_PASTE, 0, 0, 0, e.text);
}

// The key state of a mouse message: the buttons held, the one just pressed among them.
WPARAM MouseKeys(const InputEvent& e) {
    WPARAM keys = g_buttonsHeld;
    if (e.mods & ModShift)
        keys |= MK_SHIFT;
    if (e.mods & ModCtrl)
        keys |= MK_CONTROL;
    return keys;
}

LPARAM ClientPoint(const Window* w, POINT pt) {
    RECT client = ClientScreenRectLocked(w);
    return MAKELPARAM(static_cast<WORD>(static_cast<short>(pt.x - client.left)),
                      static_cast<WORD>(static_cast<short>(pt.y - client.top)));
}

void RouteMouseLocked(const InputEvent& e) {
    State& s = St();
    POINT pt{e.x, e.y};
    s.cursor = pt;
    WPARAM button = e.button == 1 ? MK_RBUTTON : MK_LBUTTON;
    if (e.kind == InputEvent::MouseDown)
        g_buttonsHeld |= button;
    if (e.kind == InputEvent::MouseUp)
        g_buttonsHeld &= ~button;
    Window* target = FindWindowLocked(s.capture);
    if (target == nullptr && g_pressTarget != nullptr && e.kind != InputEvent::MouseDown)
        target = FindWindowLocked(g_pressTarget);
    if (g_buttonsHeld == 0)
        g_pressTarget = nullptr;
    bool captured = target != nullptr;
    if (!captured) {
        target = WindowAtLocked(pt);
        if (target == nullptr)
            return;
        // A click on a disabled window, for example the main window under a modal dialog,
        // does nothing; within an enabled window a disabled control passes it to its parent.
        Window* top = TopLevelOfLocked(target);
        if (top == nullptr || (top->style & WS_DISABLED))
            return;
        while (target->IsChild() && !IsEnabledChainLocked(target)) {
            target = FindWindowLocked(target->parent);
            if (target == nullptr)
                return;
        }
    }
    if (e.kind == InputEvent::Wheel) {
        WPARAM wp = MAKEWPARAM(static_cast<WORD>(MouseKeys(e)),
                               static_cast<WORD>(static_cast<short>(e.delta)));
        PostInputLocked(target, WM_MOUSEWHEEL, wp, MAKELPARAM(pt.x, pt.y), e.mods);
        return;
    }
    int hit = captured ? HTCLIENT : HitTestLocked(target, pt);
    bool down = e.kind == InputEvent::MouseDown;
    bool up = e.kind == InputEvent::MouseUp;
    if (hit != HTCLIENT) {
        if (down && e.button == 0) {
            Window* top = TopLevelOfLocked(target);
            PostInputLocked(target, WM_NCLBUTTONDOWN, static_cast<WPARAM>(hit),
                            MAKELPARAM(pt.x, pt.y), e.mods, {}, top->handle != s.active);
        } else if (up && e.button == 0) {
            // The window may not have taken the capture yet: a press on its close box is
            // followed until this release, wherever it lands.
            PostInputLocked(target, WM_NCLBUTTONUP, static_cast<WPARAM>(hit),
                            MAKELPARAM(pt.x, pt.y), e.mods);
        }
        return;
    }
    UINT message = WM_MOUSEMOVE;
    if (down)
        message = e.button == 1 ? WM_RBUTTONDOWN : WM_LBUTTONDOWN;
    if (up)
        message = e.button == 1 ? WM_RBUTTONUP : WM_LBUTTONUP;
    bool activate = false;
    if (down && !captured) {
        Window* top = TopLevelOfLocked(target);
        activate = top->handle != s.active;
        g_pressTarget = target->handle;
    }
    PostInputLocked(target, message, MouseKeys(e), ClientPoint(target, pt), e.mods, {}, activate);
}

void RouteResizeLocked(const InputEvent& e) {
    State& s = St();
    if (e.cols <= 0 || e.rows <= 0)
        return;
    s.cols = e.cols;
    s.rows = e.rows;
    KeepTopLevelsOnScreenLocked();
    int cols = e.cols, rows = e.rows;
    for (HWND top : s.zorder) {
        Window* w = FindWindowLocked(top);
        if (w == nullptr || !w->fullScreen)
            continue;
        // The window follows on its own thread, which gets WM_SIZE there.
        PostTaskLocked(w->thread, [top, cols, rows] {
            return static_cast<LRESULT>(
                SetWindowPos(top, nullptr, 0, 0, cols, rows, SWP_NOZORDER | SWP_NOACTIVATE));
        });
    }
    MarkScreenDirty();
}

// The terminal went away: every thread with a top-level window is asked to end.
void RouteQuitLocked() {
    State& s = St();
    for (HWND top : s.zorder) {
        Window* w = FindWindowLocked(top);
        if (w == nullptr)
            continue;
        if (auto thread = ThreadRefLocked(w->thread)) {
            thread->quit = true;
            thread->wake.notify_all();
        }
    }
    BumpActivityLocked();
}

// Milliseconds from `now` to `due`, rounded up so that a wait never ends before it.
int WaitMs(Clock::time_point now, Clock::time_point due) {
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(due - now).count();
    return left <= 0 ? 0 : static_cast<int>((left + 999) / 1000);
}

void DriverLoop(std::shared_ptr<Driver> driver, std::shared_ptr<std::atomic<bool>> stop) {
    FramePacer presents;
    Clock::time_point presented{};   // the last present
    Clock::time_point dirtySince{};  // when the driver first saw the screen changed; {}: clean
    Clock::time_point lastMark{};    // when it last saw another change come
    uint64_t marksSeen = 0;
    while (!stop->load()) {
        int timeout = kWaitForever;
        if (g_dirty.load()) {
            Clock::time_point now = Now();
            uint64_t marks = g_marks.load();
            if (dirtySince == Clock::time_point{} || marks != marksSeen) {
                if (dirtySince == Clock::time_point{})
                    dirtySince = now;
                lastMark = now;
                marksSeen = marks;
            }
            Clock::time_point settled = lastMark + kSettleInterval;
            Clock::time_point streaming = std::max(dirtySince, presented) + kPaintInterval;
            Clock::time_point due = std::max(std::min(settled, streaming), presents.Due());
            if (now >= due) {
                g_dirty.store(false);
                dirtySince = Clock::time_point{};
                ScreenBuffer screen;
                {
                    State& s = St();
                    Lock lk(s.lock);
                    ComposeLocked(screen);
                }
                driver->Present(screen);
                presented = Now();
                presents.Spend(presented);
                continue;
            }
            timeout = WaitMs(now, due);
        }
        InputEvent event;
        if (driver->ReadInput(event, timeout))
            RouteInput(event);
    }
}

}  // namespace

void MarkScreenDirty() {
    g_marks.fetch_add(1, std::memory_order_relaxed);
    if (g_dirty.exchange(true))
        return;
    if (auto driver = CurrentDriver())
        driver->Wake();
}

void RouteInput(const InputEvent& event) {
    State& s = St();
    {
        Lock lk(s.lock);
        switch (event.kind) {
            case InputEvent::Key:
                RouteKeyLocked(event);
                break;
            case InputEvent::Paste:
                RoutePasteLocked(event);
                break;
            case InputEvent::MouseDown:
            case InputEvent::MouseUp:
            case InputEvent::MouseMove:
            case InputEvent::Wheel:
                RouteMouseLocked(event);
                break;
            case InputEvent::Resize:
                RouteResizeLocked(event);
                break;
            case InputEvent::Quit:
                RouteQuitLocked();
                break;
            case InputEvent::None:
                break;
        }
        BumpActivityLocked();
    }
}

void StopDriver() {
    DriverHost& h = Host();
    std::thread thread;
    std::shared_ptr<Driver> driver;
    {
        std::lock_guard<std::mutex> guard(h.lock);
        if (h.stop)
            h.stop->store(true);
        thread = std::move(h.thread);
        driver = std::move(h.driver);
        h.stop.reset();
    }
    if (driver)
        driver->Wake();
    if (thread.joinable())
        thread.join();
    driver.reset();
}

void InstallDriver(std::unique_ptr<Driver> driver) {
    StopDriver();
    if (!driver)
        return;
    int cols = 80, rows = 25;
    driver->GetSize(cols, rows);
    {
        State& s = St();
        Lock lk(s.lock);
        if (cols > 0 && rows > 0) {
            s.cols = cols;
            s.rows = rows;
        }
    }
    std::shared_ptr<Driver> shared(std::move(driver));
    DriverHost& h = Host();
    {
        std::lock_guard<std::mutex> guard(h.lock);
        h.driver = shared;
        h.stop = std::make_shared<std::atomic<bool>>(false);
        h.thread = std::thread(DriverLoop, shared, h.stop);
    }
    g_dirty.store(true);
    shared->Wake();
}

void EnsureDriver() {
    {
        DriverHost& h = Host();
        std::lock_guard<std::mutex> guard(h.lock);
        if (h.driver)
            return;
    }
    InstallDriver(MakeHeadlessDriver(80, 25));
}

}  // namespace winlayer
