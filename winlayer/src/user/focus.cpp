// Who gets the user's input: showing and hiding windows, the active top-level window (with
// WM_ACTIVATE and WM_NCACTIVATE), the keyboard focus (WM_KILLFOCUS and WM_SETFOCUS), enabling and
// disabling, and mouse capture. There is one active window, one focus and one capture for the
// whole program, whichever thread owns the windows.
#include <windows.h>

#include "user/focus.h"
#include "user/frame.h"
#include "user/input.h"
#include "user/queue_internal.h"
#include "user/window_internal.h"

namespace winlayer {

namespace {

// Popup menus and WS_EX_NOACTIVATE windows take input without ever becoming active.
bool NeverActivatedLocked(const Window* w) {
    return (w->exStyle & WS_EX_NOACTIVATE) || (w->cls && w->cls->name == "#32768");
}

// Accepts null, so callers can pass a lookup result straight in. A window qualifies only while it
// is visible, enabled and not being destroyed.
bool CanActivateLocked(const Window* w) {
    if (w == nullptr || w->destroying || NeverActivatedLocked(w))
        return false;
    if (!(w->style & WS_VISIBLE) || (w->style & WS_DISABLED))
        return false;
    // A window whose thread has ended is passed over too.
    auto thread = ThreadRefLocked(w->thread);
    return thread && thread->alive;
}

// Works for a child window as well as a top-level one: hiding and disabling both ask it about
// whichever window they act on. No focus at all counts as not inside.
bool FocusInsideLocked(HWND top) {
    HWND focus = St().focus;
    return focus != nullptr && (focus == top || IsDescendantLocked(top, focus));
}

bool ActivatesOnShow(int cmd) {
    return cmd != SW_SHOWNOACTIVATE && cmd != SW_SHOWNA && cmd != SW_SHOWMINNOACTIVE &&
           cmd != SW_MINIMIZE && cmd != SW_HIDE;
}

}  // namespace

// Works in two phases. The new active window is recorded under the lock, then the messages go out
// with the lock released, because their handlers may call back into this code. After that the
// focus is restored if asked for. Returns the window that was active before, or null when `hwnd`
// cannot be activated.
HWND SetActive(HWND hwnd, bool restoreFocus, bool byClick) {
    State& s = St();
    HWND previous;
    {
        Lock lk(s.lock);
        previous = s.active;
        if (hwnd != nullptr) {
            // A child handle stands for its top-level window from here on.
            Window* top = TopLevelOfLocked(FindWindowLocked(hwnd));
            if (top == nullptr || NeverActivatedLocked(top))
                return nullptr;
            hwnd = top->handle;
        }
        // The window is already active, so no activation messages are due. The call goes on only
        // if the focus still has to be brought inside it.
        if (hwnd == previous) {
            if (hwnd == nullptr || !restoreFocus || FocusInsideLocked(hwnd))
                return previous;
        } else {
            // Set before any message is sent, so a handler that asks for the active window gets
            // the new one.
            s.active = hwnd;
            if (hwnd != nullptr)
                RaiseLocked(hwnd);
            BumpActivityLocked();
            MarkScreenDirty();
        }
    }
    if (hwnd != previous) {
        // The old window hears of the change first. Its handlers may destroy either window, hence
        // the separate IsWindow check before each pair of messages.
        if (previous != nullptr && IsWindow(previous)) {
            SendMessageA(previous, WM_NCACTIVATE, FALSE, 0);
            SendMessageA(previous, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0),
                         reinterpret_cast<LPARAM>(hwnd));
        }
        if (hwnd != nullptr && IsWindow(hwnd)) {
            SendMessageA(hwnd, WM_NCACTIVATE, TRUE, 0);
            SendMessageA(hwnd, WM_ACTIVATE, MAKEWPARAM(byClick ? WA_CLICKACTIVE : WA_ACTIVE, 0),
                         reinterpret_cast<LPARAM>(previous));
        }
    }
    if (hwnd == nullptr) {
        // With nothing active, nothing keeps the focus either.
        if (GetFocus() != nullptr)
            SetFocus(nullptr);
        return previous;
    }
    // SetFocus activates through this exit: it places the focus itself once the activation is
    // done.
    if (!restoreFocus)
        return previous;
    HWND target = nullptr;
    {
        Lock lk(s.lock);
        Window* top = FindWindowLocked(hwnd);
        // The handlers above may have destroyed the window, activated another one or set the focus
        // themselves. Their choice stands.
        if (top == nullptr || s.active != hwnd || FocusInsideLocked(hwnd))
            return previous;
        // The focus goes back to where it was when the window was last active.
        target = hwnd;
        Window* last = FindWindowLocked(top->lastFocus);
        // The remembered window counts only if it is still below this one, visible and enabled
        // along its whole parent chain; otherwise the top-level window itself is the target.
        if (last != nullptr && IsDescendantLocked(hwnd, last->handle) && IsVisibleLocked(last) &&
            IsEnabledChainLocked(last)) {
            target = last->handle;
        }
    }
    SetFocus(target);
    return previous;
}

// Prefers the owner of `leaving`, so closing a dialog returns to the window that owns it, and
// otherwise takes the highest window that can be activated. If there is none, `next` stays null
// and SetActive leaves nothing active.
void ActivateOtherWindow(HWND leaving) {
    State& s = St();
    HWND next = nullptr;
    {
        Lock lk(s.lock);
        // If another window is active, hiding this one changes nothing. With no active window at
        // all, the search still runs.
        if (s.active != leaving && s.active != nullptr)
            return;
        Window* w = FindWindowLocked(leaving);
        if (w != nullptr && w->owner != nullptr && w->owner != leaving) {
            Window* owner = FindWindowLocked(w->owner);
            if (CanActivateLocked(owner))
                next = owner->handle;
        }
        // The end of `zorder` is the top of the stack, so the walk goes from the top down. It does
        // not run at all when the owner was chosen.
        for (auto it = s.zorder.rbegin(); next == nullptr && it != s.zorder.rend(); ++it) {
            if (*it == leaving)
                continue;
            Window* candidate = FindWindowLocked(*it);
            // Windows owned by `leaving` are not chosen in its place.
            if (CanActivateLocked(candidate) && candidate->owner != leaving)
                next = *it;
        }
    }
    SetActive(next, true, false);
}

// Shows or hides on the window's own thread.
static BOOL ShowOnOwnThread(HWND hwnd, int cmd) {
    State& s = St();
    bool show = cmd != SW_HIDE;
    bool wasVisible;
    bool topLevel;
    HWND parent = nullptr;
    {
        Lock lk(s.lock);
        Window* w = FindWindowLocked(hwnd);
        if (w == nullptr)
            return FALSE;
        wasVisible = (w->style & WS_VISIBLE) != 0;
        topLevel = !w->IsChild();
        parent = w->parent;
    }
    // Sent before the style changes, and only when the visibility really changes. The handler may
    // destroy the window, so both branches below look it up again.
    if (show != wasVisible)
        SendMessageA(hwnd, WM_SHOWWINDOW, show, 0);
    if (show) {
        Lock lk(s.lock);
        Window* w = FindWindowLocked(hwnd);
        if (w == nullptr)
            return FALSE;
        w->style |= WS_VISIBLE;
        NoteShapeChangeLocked();
        // Must follow the setting of WS_VISIBLE, since only visible windows are moved onto the
        // screen.
        KeepOnScreenLocked(w);
        // Even a valid window's invalid children may become due now.
        NotePaintLocked(w);
        BumpActivityLocked();
        MarkScreenDirty();
    } else if (wasVisible) {
        bool focusHere;
        {
            Lock lk(s.lock);
            focusHere = FocusInsideLocked(hwnd);
        }
        // A child hands the focus to its parent while it is still visible. For a top-level window,
        // ActivateOtherWindow deals with it at the end.
        if (focusHere && !topLevel)
            SetFocus(parent);
        Lock lk(s.lock);
        Window* w = FindWindowLocked(hwnd);
        if (w == nullptr)
            return FALSE;
        w->style &= ~WS_VISIBLE;
        NoteShapeChangeLocked();
        KeepOnScreenLocked(w);
        // The parent can refuse the focus, for instance when it is disabled. A hidden child must
        // not keep it, so it is dropped here without a message.
        if (FocusInsideLocked(hwnd) && !topLevel)
            s.focus = nullptr;
        BumpActivityLocked();
        MarkScreenDirty();
    }
    // Both calls send messages, so they come after the locked blocks have ended.
    if (topLevel && show && ActivatesOnShow(cmd)) {
        SetActive(hwnd, true, false);
    } else if (topLevel && !show) {
        ActivateOtherWindow(hwnd);
    }
    return wasVisible ? TRUE : FALSE;
}

}  // namespace winlayer

using namespace winlayer;

extern "C" BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow) {
    return static_cast<BOOL>(RunOnOwner(hWnd, [=] { return ShowOnOwnThread(hWnd, nCmdShow); }));
}

extern "C" HWND WINAPI SetActiveWindow(HWND hWnd) {
    // Null is let through on purpose: it leaves the program with no active window.
    if (hWnd != nullptr && !IsWindow(hWnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    return SetActive(hWnd, true, false);
}

extern "C" HWND WINAPI GetActiveWindow(void) {
    State& s = St();
    Lock lk(s.lock);
    return s.active;
}

extern "C" HWND WINAPI GetForegroundWindow(void) {
    return GetActiveWindow();
}

extern "C" BOOL WINAPI SetForegroundWindow(HWND hWnd) {
    if (!IsWindow(hWnd))
        return FALSE;
    SetActive(hWnd, true, false);
    return TRUE;
}

// Checks the target, activates its top-level window if needed, then swaps the focus and sends the
// two messages outside the lock. Returns the previous holder, or null if the focus was refused.
extern "C" HWND WINAPI SetFocus(HWND hWnd) {
    State& s = St();
    HWND previous;
    if (hWnd == nullptr) {
        {
            Lock lk(s.lock);
            previous = s.focus;
            s.focus = nullptr;
            MarkScreenDirty();
        }
        if (previous != nullptr)
            SendMessageA(previous, WM_KILLFOCUS, 0, 0);
        return previous;
    }
    HWND top;
    bool activate;
    {
        Lock lk(s.lock);
        Window* w = WindowOrFail(hWnd);
        if (w == nullptr)
            return nullptr;
        // A disabled window, or one inside a disabled window, cannot take the focus.
        if (!IsEnabledChainLocked(w))
            return nullptr;
        if (s.focus == hWnd)
            return hWnd;
        Window* topWindow = TopLevelOfLocked(w);
        top = topWindow->handle;
        // A window that never becomes active can still hold the focus; its activation is simply
        // left out.
        activate = s.active != top && !NeverActivatedLocked(topWindow);
    }
    if (activate) {
        // No focus restoring here, or the window's last focused child would briefly get the focus
        // before `hWnd` does.
        SetActive(top, false, false);
        Lock lk(s.lock);
        // Activation handlers may have destroyed the target or activated something else, in which
        // case the focus is left alone.
        if (FindWindowLocked(hWnd) == nullptr || s.active != top)
            return nullptr;
    }
    {
        Lock lk(s.lock);
        // Read only now, because the activation above may have moved the focus.
        previous = s.focus;
        s.focus = hWnd;
        // Remembered for SetActive, which returns the focus here when the window is activated
        // again.
        if (Window* topWindow = FindWindowLocked(top))
            topWindow->lastFocus = hWnd;
        BumpActivityLocked();
        MarkScreenDirty();
    }
    if (previous != nullptr && IsWindow(previous)) {
        SendMessageA(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hWnd), 0);
    }
    // The WM_KILLFOCUS handler may have moved the focus on; then this window must not be told that
    // it has it.
    if (GetFocus() == hWnd)
        SendMessageA(hWnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
    return previous;
}

extern "C" HWND WINAPI GetFocus(void) {
    State& s = St();
    Lock lk(s.lock);
    return s.focus;
}

extern "C" BOOL WINAPI EnableWindow(HWND hWnd, BOOL bEnable) {
    State& s = St();
    bool wasDisabled;
    bool loseFocus = false;
    {
        Lock lk(s.lock);
        Window* w = WindowOrFail(hWnd);
        if (w == nullptr)
            return FALSE;
        wasDisabled = (w->style & WS_DISABLED) != 0;
        // Nothing to change: a disabled window being disabled gives true == true, an enabled one
        // being enabled false == false. No WM_ENABLE is sent then.
        if (wasDisabled == !bEnable)
            return wasDisabled;
        NoteShapeChangeLocked();
        if (bEnable) {
            w->style &= ~WS_DISABLED;
        } else {
            w->style |= WS_DISABLED;
            loseFocus = FocusInsideLocked(hWnd);
            // A disabled window, or one inside it, cannot go on holding the mouse.
            if (s.capture != nullptr &&
                (s.capture == hWnd || IsDescendantLocked(hWnd, s.capture))) {
                s.capture = nullptr;
            }
        }
        BumpActivityLocked();
        MarkScreenDirty();
    }
    // Waits until the lock is released, because SetFocus sends WM_KILLFOCUS.
    if (loseFocus)
        SetFocus(nullptr);
    SendMessageA(hWnd, WM_ENABLE, bEnable ? TRUE : FALSE, 0);
    return wasDisabled;
}

extern "C" HWND WINAPI SetCapture(HWND hWnd) {
    State& s = St();
    Lock lk(s.lock);
    HWND previous = s.capture;
    // A handle that matches no window leaves the current capture in place.
    if (FindWindowLocked(hWnd) != nullptr)
        s.capture = hWnd;
    return previous;
}

extern "C" BOOL WINAPI ReleaseCapture(void) {
    State& s = St();
    Lock lk(s.lock);
    s.capture = nullptr;
    return TRUE;
}

extern "C" HWND WINAPI GetCapture(void) {
    State& s = St();
    Lock lk(s.lock);
    return s.capture;
}
