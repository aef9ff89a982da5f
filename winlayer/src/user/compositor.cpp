// The compositor: builds the screen from what the windows have published. Top-level windows are
// drawn bottom to top in z-order: frame, client surface, then the children's frames and surfaces
// recursively, each clipped to its parent's client area. Hidden windows are skipped; the area
// outside every window shows the desktop colour. It reads only published data, under the lock,
// and never calls a window procedure.
#include <windows.h>
#include <winlayer/paint.h>

#include <algorithm>

#include "user/frame.h"
#include "user/window_internal.h"

namespace winlayer {

namespace {

RECT Intersect(const RECT& a, const RECT& b) {
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    if (r.right < r.left)
        r.right = r.left;
    if (r.bottom < r.top)
        r.bottom = r.top;
    return r;
}

int ClassColor(const Window& w) {
    int color = w.cls ? BrushColor(w.cls->info.hbrBackground) : -1;
    return color >= 0 ? color : COLOR_WINDOW;
}

void DrawClient(ScreenBuffer& screen, const RECT& clip, const Window& w) {
    RECT client = ClientScreenRectLocked(&w);
    RECT visible = Intersect(client, clip);
    int bg = ClassColor(w);
    for (int y = visible.top; y < visible.bottom; ++y) {
        for (int x = visible.left; x < visible.right; ++x) {
            int sx = x - client.left, sy = y - client.top;
            Cell& out = screen.At(x, y);
            if (sx < w.front.cols && sy < w.front.rows) {
                out = w.front.cells[static_cast<size_t>(sy) * w.front.cols + sx];
            } else {
                out = Cell{};
                out.bg = static_cast<uint8_t>(bg);
            }
        }
    }
}

void DrawWindow(ScreenBuffer& screen, const RECT& clip, const Window& w) {
    if (!(w.style & WS_VISIBLE))
        return;
    RECT whole = Intersect(WindowScreenRectLocked(&w), clip);
    if (!w.IsChild() && CastsShadow(w))
        DrawShadowLocked(screen, w);
    DrawFrameLocked(screen, whole, w, St().active == w.handle);
    DrawClient(screen, clip, w);
    RECT inner = Intersect(ClientScreenRectLocked(&w), clip);
    for (HWND child : w.children) {
        if (const Window* c = FindWindowLocked(child))
            DrawWindow(screen, inner, *c);
    }
}

// Where the focused window's caret shows, if it does: inside its client area and every
// ancestor's.
bool CaretCell(const ScreenBuffer& screen, int& x, int& y) {
    State& s = St();
    const Caret& caret = s.caret;
    if (caret.owner == nullptr || caret.owner != s.focus || caret.hideCount > 0)
        return false;
    const Window* w = FindWindowLocked(caret.owner);
    if (w == nullptr || !IsVisibleLocked(w))
        return false;
    RECT client = ClientScreenRectLocked(w);
    x = client.left + caret.x;
    y = client.top + caret.y;
    RECT clip{0, 0, screen.cols, screen.rows};
    for (const Window* a = w; a != nullptr;
         a = a->IsChild() ? FindWindowLocked(a->parent) : nullptr) {
        clip = Intersect(clip, ClientScreenRectLocked(a));
    }
    POINT pt{x, y};
    return PtInRect(&clip, pt);
}

// A wide character cut in half by a window drawn over it shows as blanks.
void RepairWideCells(ScreenBuffer& screen) {
    for (int y = 0; y < screen.rows; ++y) {
        for (int x = 0; x < screen.cols; ++x) {
            Cell& c = screen.At(x, y);
            if (c.wide == 1 && (x + 1 >= screen.cols || screen.At(x + 1, y).wide != 2)) {
                c = Cell{U' ', c.fg, c.bg, c.flags, 0};
            } else if (c.wide == 2 && (x == 0 || screen.At(x - 1, y).wide != 1)) {
                c = Cell{U' ', c.fg, c.bg, c.flags, 0};
            }
        }
    }
}

}  // namespace

void ComposeLocked(ScreenBuffer& screen) {
    State& s = St();
    screen.cols = s.cols;
    screen.rows = s.rows;
    Cell desktop;
    desktop.bg = COLOR_DESKTOP;
    screen.cells.assign(static_cast<size_t>(s.cols) * s.rows, desktop);
    RECT whole{0, 0, s.cols, s.rows};
    for (HWND top : s.zorder) {
        if (const Window* w = FindWindowLocked(top))
            DrawWindow(screen, whole, *w);
    }
    RepairWideCells(screen);
    screen.caretX = screen.caretY = -1;
    int x, y;
    if (CaretCell(screen, x, y)) {
        screen.caretX = x;
        screen.caretY = y;
        screen.At(x, y).flags |= CellCaret;
    }
}

}  // namespace winlayer
