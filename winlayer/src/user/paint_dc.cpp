// Painting a window: the update region (InvalidateRect, ValidateRect, GetUpdateRect,
// UpdateWindow), the device contexts of BeginPaint and GetDC over the window's back surface,
// publishing that surface for the compositor (EndPaint, ReleaseDC), and FillRect.
#include <windows.h>
#include <winlayer/paint.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "gdi/dc.h"
#include "user/frame.h"
#include "user/input.h"
#include "user/paint_dc.h"
#include "user/queue_internal.h"
#include "user/window_internal.h"

namespace winlayer {

namespace {

RECT ClientRectOf(const Window& w) {
    return RECT{0, 0, ClientWidth(w), ClientHeight(w)};
}

// The bounding box of both, which can cover cells in neither: (0,0,2,2) and (5,5,6,6) give
// (0,0,6,6). An empty rectangle at the origin would stretch the result to 0,0, so callers pass
// non-empty ones.
RECT Union(const RECT& a, const RECT& b) {
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

// The caller holds the state lock. While redraw is off the request is dropped, not saved for
// later.
void InvalidateLocked(Window* w, const RECT* rect, bool erase) {
    if (w->redrawOff)
        return;
    RECT client = ClientRectOf(*w);
    RECT area = client;
    if (rect != nullptr && !IntersectRect(&area, rect, &client))
        return;
    if (IsRectEmpty(&area))
        return;
    bool wasInvalid = w->invalid;
    // An old update rectangle is left in place once the window is valid, so it counts only while
    // invalid is set.
    w->update = wasInvalid ? Union(w->update, area) : area;
    w->invalid = true;
    bool newErase = erase && !w->eraseDue;
    if (erase)
        w->eraseDue = true;
    // A window already waiting to paint is not noted again when its area merely grows, only when
    // an erase is newly due.
    if (!wasInvalid || newErase)
        NotePaintLocked(w);
    BumpActivityLocked();
}

// The window and its descendants, parents first, that are visible and need painting.
void CollectInvalid(Window* w, std::vector<HWND>& out) {
    if (!(w->style & WS_VISIBLE) || w->redrawOff)
        return;
    if (w->invalid)
        out.push_back(w->handle);
    for (HWND child : w->children) {
        if (Window* c = FindWindowLocked(child))
            CollectInvalid(c, out);
    }
}

}  // namespace

void SetRedraw(HWND hwnd, bool on) {
    State& s = St();
    Lock lk(s.lock);
    if (Window* w = FindWindowLocked(hwnd)) {
        w->redrawOff = !on;
        NoteShapeChangeLocked();
        // What was marked before stays marked: its owner, which may be waiting, paints it now.
        if (on && w->invalid)
            NotePaintLocked(w);
        BumpActivityLocked();
    }
}
// Drawing goes to the back surface and becomes the front one here. A window destroyed in the
// meantime is skipped.
void PublishSurface(HWND hwnd) {
    State& s = St();
    Lock lk(s.lock);
    Window* w = FindWindowLocked(hwnd);
    if (w == nullptr)
        return;
    w->front = w->back;
    BumpActivityLocked();
    MarkScreenDirty();
}

}  // namespace winlayer

using namespace winlayer;

// With a null window the rectangle is ignored and each window's whole client area is marked.
extern "C" BOOL WINAPI InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL bErase) {
    State& s = St();
    Lock lk(s.lock);
    if (hWnd == nullptr) {
        // Every window is redrawn.
        for (auto& [handle, w] : s.windows)
            InvalidateLocked(w.get(), nullptr, bErase != FALSE);
        return TRUE;
    }
    Window* w = WindowOrFail(hWnd);
    if (w == nullptr)
        return FALSE;
    InvalidateLocked(w, lpRect, bErase != FALSE);
    return TRUE;
}

extern "C" BOOL WINAPI ValidateRect(HWND hWnd, const RECT* lpRect) {
    State& s = St();
    Lock lk(s.lock);
    Window* w = WindowOrFail(hWnd);
    if (w == nullptr)
        return FALSE;
    if (!w->invalid)
        return TRUE;
    // The update region is one rectangle: it goes when the validated part covers it.
    RECT covered{};
    // With an update region of (0,0,10,5), validating (0,0,10,3) changes nothing and all of it is
    // still painted, while (0,0,20,20) clears it together with the pending erase.
    if (lpRect == nullptr ||
        (IntersectRect(&covered, lpRect, &w->update) && covered.left == w->update.left &&
         covered.top == w->update.top && covered.right == w->update.right &&
         covered.bottom == w->update.bottom)) {
        w->invalid = false;
        w->eraseDue = false;
    }
    BumpActivityLocked();
    return TRUE;
}

// Only reports: the region stays due until BeginPaint or ValidateRect clears it, and the erase
// argument is ignored.
extern "C" BOOL WINAPI GetUpdateRect(HWND hWnd, LPRECT lpRect, BOOL) {
    State& s = St();
    Lock lk(s.lock);
    Window* w = WindowOrFail(hWnd);
    if (w == nullptr)
        return FALSE;
    if (lpRect != nullptr)
        *lpRect = w->invalid ? w->update : RECT{0, 0, 0, 0};
    return w->invalid ? TRUE : FALSE;
}

// Collects handles under the lock and sends WM_PAINT after releasing it, since a handler calls
// BeginPaint, which takes the lock itself.
extern "C" BOOL WINAPI UpdateWindow(HWND hWnd) {
    std::vector<HWND> due;
    {
        State& s = St();
        Lock lk(s.lock);
        Window* w = WindowOrFail(hWnd);
        if (w == nullptr)
            return FALSE;
        CollectInvalid(w, due);
    }
    for (HWND hwnd : due) {
        {
            State& s = St();
            Lock lk(s.lock);
            // Looked up again because an earlier handler in this loop may have destroyed or
            // validated this window.
            Window* w = FindWindowLocked(hwnd);
            if (w == nullptr || !w->invalid)
                continue;
            w->paints.Spend(Now());
        }
        SendMessageA(hwnd, WM_PAINT, 0, 0);
    }
    return TRUE;
}

extern "C" HDC WINAPI BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint) {
    if (lpPaint == nullptr)
        return nullptr;
    *lpPaint = PAINTSTRUCT{};
    HDC dc;
    bool erase;
    {
        State& s = St();
        Lock lk(s.lock);
        auto w = WindowRefOrFail(hWnd);
        if (!w)
            return nullptr;
        RECT area = w->invalid ? w->update : RECT{0, 0, 0, 0};
        erase = w->invalid && w->eraseDue;
        // Cleared before any drawing, so an InvalidateRect made while the handler paints marks the
        // window afresh and leads to another paint.
        w->invalid = false;
        w->eraseDue = false;
        BumpActivityLocked();
        dc = NewDc(hWnd, w, &w->back, area);
        lpPaint->rcPaint = area;
    }
    lpPaint->hdc = dc;
    // Sent outside the lock, as the handler is window code that may call back into these
    // functions. fErase becomes TRUE only when an erase was due and the handler returned 0,
    // leaving the background to the painter.
    lpPaint->fErase =
        erase ? !SendMessageA(hWnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) : FALSE;
    return dc;
}

// Publishes even without a paint structure; the context is freed first, so drawing through it is
// over by then.
extern "C" BOOL WINAPI EndPaint(HWND hWnd, const PAINTSTRUCT* lpPaint) {
    if (lpPaint != nullptr)
        FreeDc(lpPaint->hdc, nullptr, nullptr);
    PublishSurface(hWnd);
    return TRUE;
}

// Covers the whole client area whatever the update region is, and leaves that region due. A null
// window gives a context with no surface behind it.
extern "C" HDC WINAPI GetDC(HWND hWnd) {
    State& s = St();
    Lock lk(s.lock);
    if (hWnd == nullptr)
        return NewDc(nullptr, nullptr, nullptr, RECT{0, 0, 0, 0});
    auto w = WindowRefOrFail(hWnd);
    if (!w)
        return nullptr;
    return NewDc(hWnd, w, &w->back, ClientRectOf(*w));
}

// The window comes from the context itself, not from the ignored argument. Returns 0 when the
// handle cannot be freed.
extern "C" int WINAPI ReleaseDC(HWND, HDC hDC) {
    HWND window = nullptr;
    bool drew = false;
    if (!FreeDc(hDC, &window, &drew))
        return 0;
    // A context taken only to measure text (from any thread) leaves the window's surface
    // alone: its owner may be drawing into it.
    if (window != nullptr && drew)
        PublishSurface(window);
    return 1;
}
// A brush without a colour, a null rectangle or a handle that is no device context draws nothing
// and returns 0.
extern "C" int WINAPI FillRect(HDC hDC, const RECT* lprc, HBRUSH hbr) {
    int color = BrushColor(hbr);
    if (lprc == nullptr || color < 0 || DeviceFromHandle(hDC) == nullptr)
        return 0;
    PaintFill(hDC, *lprc, color);
    return 1;
}
