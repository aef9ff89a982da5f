// Painting a window: the update region (InvalidateRect, ValidateRect, GetUpdateRect,
// UpdateWindow), the device contexts of BeginPaint and GetDC over the window's back surface,
// publishing that surface for the compositor (EndPaint, ReleaseDC), and the plain drawing calls
// FillRect and TextOutA with the context's colours.
#include <windows.h>
#include <winlayer/paint.h>

#include <algorithm>
#include <mutex>
#include <unordered_set>

#include "gdi/paint_internal.h"
#include "gdi/surface.h"
#include "user/window_internal.h"

namespace winlayer {

namespace {

constexpr COLORREF kInvalidColor = 0xFFFFFFFF;  // CLR_INVALID

// A context keeps its window's data alive, so that drawing into it stays safe even if the
// window is destroyed meanwhile.
struct DcRecord {
    DeviceContext dc;
    std::shared_ptr<Window> keep;
};

struct DcTable {
    std::mutex lock;
    std::unordered_set<DcRecord*> live;
};

DcTable& Dcs() {
    static DcTable* table = new DcTable;
    return *table;
}

HDC NewDc(HWND hwnd, const std::shared_ptr<Window>& w, const RECT& clip) {
    auto* record = new DcRecord;
    record->keep = w;
    record->dc.window = hwnd;
    record->dc.surface = w ? &w->back : nullptr;
    record->dc.clip = clip;
    DcTable& t = Dcs();
    std::lock_guard<std::mutex> guard(t.lock);
    t.live.insert(record);
    return reinterpret_cast<HDC>(record);
}

// Forgets a context; gives its window and whether anything was drawn into it. False for a
// handle that is no live context.
bool FreeDc(HDC hdc, HWND* window, bool* drew) {
    auto* record = reinterpret_cast<DcRecord*>(hdc);
    {
        DcTable& t = Dcs();
        std::lock_guard<std::mutex> guard(t.lock);
        if (t.live.erase(record) == 0)
            return false;
    }
    if (window != nullptr)
        *window = record->dc.window;
    if (drew != nullptr)
        *drew = record->dc.drew;
    delete record;
    return true;
}

RECT ClientRectOf(const Window& w) {
    return RECT{0, 0, ClientWidth(w), ClientHeight(w)};
}

RECT Union(const RECT& a, const RECT& b) {
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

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
    w->update = wasInvalid ? Union(w->update, area) : area;
    w->invalid = true;
    bool newErase = erase && !w->eraseDue;
    if (erase)
        w->eraseDue = true;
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
        // What was marked before stays marked: its owner, which may be waiting, paints it now.
        if (on && w->invalid)
            NotePaintLocked(w);
        BumpActivityLocked();
    }
}

DeviceContext* DeviceFromHandle(HDC dc) {
    auto* record = reinterpret_cast<DcRecord*>(dc);
    DcTable& t = Dcs();
    std::lock_guard<std::mutex> guard(t.lock);
    return t.live.count(record) ? &record->dc : nullptr;
}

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

extern "C" BOOL WINAPI InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL bErase) {
    State& s = St();
    Lock lk(s.lock);
    if (hWnd == nullptr) {
        // Every window is redrawn.
        for (auto& [handle, w] : s.windows)
            InvalidateLocked(w.get(), nullptr, bErase != FALSE);
        return TRUE;
    }
    Window* w = FindWindowLocked(hWnd);
    if (w == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    InvalidateLocked(w, lpRect, bErase != FALSE);
    return TRUE;
}

extern "C" BOOL WINAPI ValidateRect(HWND hWnd, const RECT* lpRect) {
    State& s = St();
    Lock lk(s.lock);
    Window* w = FindWindowLocked(hWnd);
    if (w == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (!w->invalid)
        return TRUE;
    // The update region is one rectangle: it goes when the validated part covers it.
    RECT covered{};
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

extern "C" BOOL WINAPI GetUpdateRect(HWND hWnd, LPRECT lpRect, BOOL) {
    State& s = St();
    Lock lk(s.lock);
    Window* w = FindWindowLocked(hWnd);
    if (w == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (lpRect != nullptr)
        *lpRect = w->invalid ? w->update : RECT{0, 0, 0, 0};
    return w->invalid ? TRUE : FALSE;
}

extern "C" BOOL WINAPI UpdateWindow(HWND hWnd) {
    std::vector<HWND> due;
    {
        State& s = St();
        Lock lk(s.lock);
        Window* w = FindWindowLocked(hWnd);
        if (w == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        CollectInvalid(w, due);
    }
    for (HWND hwnd : due) {
        {
            State& s = St();
            Lock lk(s.lock);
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
        auto w = WindowRefLocked(hWnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        RECT area = w->invalid ? w->update : RECT{0, 0, 0, 0};
        erase = w->invalid && w->eraseDue;
        w->invalid = false;
        w->eraseDue = false;
        BumpActivityLocked();
        dc = NewDc(hWnd, w, area);
        lpPaint->rcPaint = area;
    }
    lpPaint->hdc = dc;
    lpPaint->fErase =
        erase ? !SendMessageA(hWnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) : FALSE;
    return dc;
}

extern "C" BOOL WINAPI EndPaint(HWND hWnd, const PAINTSTRUCT* lpPaint) {
    if (lpPaint != nullptr)
        FreeDc(lpPaint->hdc, nullptr, nullptr);
    PublishSurface(hWnd);
    return TRUE;
}

extern "C" HDC WINAPI GetDC(HWND hWnd) {
    State& s = St();
    Lock lk(s.lock);
    if (hWnd == nullptr)
        return NewDc(nullptr, nullptr, RECT{0, 0, 0, 0});
    auto w = WindowRefLocked(hWnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    return NewDc(hWnd, w, ClientRectOf(*w));
}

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

extern "C" int WINAPI FillRect(HDC hDC, const RECT* lprc, HBRUSH hbr) {
    int color = BrushColor(hbr);
    if (lprc == nullptr || color < 0 || DeviceFromHandle(hDC) == nullptr)
        return 0;
    PaintFill(hDC, *lprc, color);
    return 1;
}

extern "C" BOOL WINAPI TextOutA(HDC hdc, int x, int y, LPCSTR lpString, int c) {
    DeviceContext* dc = DeviceFromHandle(hdc);
    if (dc == nullptr || lpString == nullptr)
        return FALSE;
    PaintText(hdc, x, y, lpString, c, dc->textColor, dc->bkMode == TRANSPARENT ? -1 : dc->bkColor);
    return TRUE;
}

extern "C" COLORREF WINAPI SetTextColor(HDC hdc, COLORREF color) {
    DeviceContext* dc = DeviceFromHandle(hdc);
    if (dc == nullptr)
        return kInvalidColor;
    COLORREF previous = GetSysColor(dc->textColor);
    dc->textColor = SystemColorIndex(color);
    return previous;
}

extern "C" COLORREF WINAPI SetBkColor(HDC hdc, COLORREF color) {
    DeviceContext* dc = DeviceFromHandle(hdc);
    if (dc == nullptr)
        return kInvalidColor;
    COLORREF previous = GetSysColor(dc->bkColor);
    dc->bkColor = SystemColorIndex(color);
    return previous;
}

extern "C" int WINAPI SetBkMode(HDC hdc, int mode) {
    DeviceContext* dc = DeviceFromHandle(hdc);
    if (dc == nullptr || (mode != TRANSPARENT && mode != OPAQUE))
        return 0;
    int previous = dc->bkMode;
    dc->bkMode = mode;
    return previous;
}

extern "C" HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h) {
    DeviceContext* dc = DeviceFromHandle(hdc);
    if (dc == nullptr || h == nullptr)
        return nullptr;
    HGDIOBJ previous = dc->font;
    dc->font = h;
    return previous;
}

extern "C" BOOL WINAPI GetTextExtentPoint32A(HDC hdc, LPCSTR lpString, int c, LPSIZE psizl) {
    if (DeviceFromHandle(hdc) == nullptr || psizl == nullptr || c < 0 ||
        (lpString == nullptr && c > 0)) {
        return FALSE;
    }
    psizl->cx = c > 0 ? LineCells(lpString, static_cast<size_t>(c), nullptr) : 0;
    psizl->cy = 1;
    return TRUE;
}

// Without positions a tab goes to the next multiple of eight cells (eight average characters);
// one position is the interval; more are the stops, after which the last interval repeats.
extern "C" DWORD WINAPI GetTabbedTextExtentA(HDC hdc, LPCSTR lpString, int chCount,
                                             int nTabPositions, const int* lpnTabStopPositions) {
    if (DeviceFromHandle(hdc) == nullptr || chCount <= 0 || lpString == nullptr)
        return 0;
    TabStops tabs;
    if (nTabPositions == 1 && lpnTabStopPositions != nullptr) {
        tabs.interval = std::max(1, lpnTabStopPositions[0]);
    } else if (nTabPositions > 1 && lpnTabStopPositions != nullptr) {
        for (int i = 0; i < nTabPositions; ++i) {
            if (tabs.stops.empty() || lpnTabStopPositions[i] > tabs.stops.back())
                tabs.stops.push_back(lpnTabStopPositions[i]);
        }
    }
    int cells = LineCells(lpString, static_cast<size_t>(chCount), &tabs);
    return MAKELONG(static_cast<WORD>(std::min(cells, 0xFFFF)), 1);
}
