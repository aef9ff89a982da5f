// Window frames in cells and where windows lie: the non-client layout (caption row with the
// title and close box, menu bar row, line frames, the box of a bordered child), hit-testing,
// drawing a frame into the composed screen, and the positioning calls (GetClientRect,
// SetWindowPos, ClientToScreen...). One unit is one cell, the screen's origin its top left.
#include <windows.h>
#include <winlayer/paint.h>
#include <winlayer/text.h>

#include <algorithm>
#include <cstring>

#include "user/focus.h"
#include "user/frame.h"
#include "user/input.h"
#include "user/menu.h"
#include "user/queue_internal.h"
#include "user/window_internal.h"

namespace winlayer {

namespace {

// Layout starts from the style predicates and NonClientInsets; client sizes, screen rectangles,
// hit-testing and drawing all build on them, so they must agree on which row holds what. A child's
// rect is relative to its parent's client area, a top-level window's to the screen. Functions
// ending in Locked expect the caller to hold the state lock. A top-level window has two
// rectangles: `placed`, the position asked for, and `rect`, the one in use, which
// KeepOnScreenLocked derives from it. The menu bar is drawn and hit-tested from a copy in the
// window, which RefreshMenuBar brings up to date.
constexpr int kCloseBoxWidth = 3;  // "[X]"

int Width(const RECT& r) {
    return r.right - r.left;
}
int Height(const RECT& r) {
    return r.bottom - r.top;
}

// A child has no bar, whatever its menu field holds.
bool HasMenuBar(const Window& w) {
    return !w.IsChild() && w.menu != nullptr;
}

// Column (from the window's left edge) where the close box starts, or -1 when there is none.
int CloseBoxColumn(const Window& w) {
    if (!HasCaption(w) || !(w.style & WS_SYSMENU))
        return -1;
    int width = Width(w.rect);
    // Below 5 columns the box is dropped: it needs its own 3 and one spare cell at either side.
    if (width < kCloseBoxWidth + 2)
        return -1;
    // One cell stays free at the right edge: in a window 20 wide the box starts at 20 - 3 - 1 = 16
    // and covers columns 16 to 18.
    return width - kCloseBoxWidth - 1;
}

// Row (from the window's top) of the menu bar.
int MenuBarRow(const Window& w) {
    // The caption or, without one, the top line of the side frame takes row 0 and pushes the bar
    // to row 1. This must match the way NonClientInsets adds up its top inset.
    return HasCaption(w) || HasSideFrame(w) ? 1 : 0;
}

// Cells of a menu item's text with its '&' markers left out; the same measure the menu code
// lays its bar out with.
int MnemonicCells(const std::string& text) {
    return MnemonicTextWidth(text.c_str());
}

// Columns (from the window's left edge) where each bar item's text starts.
std::vector<int> MenuItemColumns(const Window& w) {
    std::vector<int> columns;
    // The first text starts one cell inside the frame, which leaves room for the blank that
    // belongs to the item at its left.
    int x = NonClientInsets(w).left + 1;
    for (const auto& item : w.menuBar.items) {
        columns.push_back(x);
        // The 2 are the blanks at either side of an item. With a left inset of 1, "&File" starts
        // at 2 and, being 4 cells wide, puts the next item at 2 + 4 + 2 = 8.
        x += MnemonicCells(item.text) + 2;
    }
    return columns;
}

// Writes cells in screen coordinates, limited to a clip rectangle and to the buffer. It keeps a
// reference to the buffer, so it must not outlive it.
class Painter {
public:
    Painter(ScreenBuffer& screen, const RECT& clip) : screen_(screen), clip_(clip) {}

    // The buffer's bounds are tested as well as the clip, because a clip or a window may reach
    // past the screen.
    bool Inside(int x, int y) const {
        return x >= clip_.left && x < clip_.right && y >= clip_.top && y < clip_.bottom && x >= 0 &&
               y >= 0 && x < screen_.cols && y < screen_.rows;
    }

    // The drawing methods write their characters and colours through here, so they may pass
    // coordinates off the screen or outside the clip; such cells are dropped.
    void Put(int x, int y, char32_t ch, int fg, int bg, unsigned flags = 0) {
        if (!Inside(x, y))
            return;
        Cell& c = screen_.At(x, y);
        c.ch = ch;
        c.fg = static_cast<uint8_t>(fg);
        // A negative background keeps the one the cell already has.
        c.bg = static_cast<uint8_t>(bg >= 0 ? bg : c.bg);
        c.flags = static_cast<uint8_t>(flags);
        // Clears the mark of a wide character that was here before; Text sets the marks again
        // after its own two calls.
        c.wide = 0;
    }

    // Covers columns x0 up to but not including x1; nothing is drawn when x1 <= x0.
    void Fill(int x0, int y, int x1, int fg, int bg) {
        for (int x = x0; x < x1; ++x)
            Put(x, y, U' ', fg, bg);
    }

    // 8-bit text from column x, at most up to `limit`; '&' marks the mnemonic when `mnemonic`.
    // Returns the column after the text.
    int Text(int x, int y, const std::string& text, int limit, int fg, int bg, bool mnemonic) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
        size_t n = text.size();
        bool underlineNext = false;
        for (size_t i = 0; i < n && x < limit;) {
            if (mnemonic && bytes[i] == '&') {
                // The marker itself takes no cell. "&&" shows one '&' without underline, since the
                // second one is decoded as ordinary text, and a marker at the very end draws
                // nothing.
                ++i;
                if (i >= n)
                    break;
                underlineNext = bytes[i] != '&';
            }
            Glyph g = DecodeGlyph(bytes + i, n - i);
            i += g.length;
            unsigned flags = underlineNext ? static_cast<unsigned>(CellUnderline) : 0u;
            underlineNext = false;
            if (g.width == 2) {
                // A wide character that would cross the limit ends the text, so the returned
                // column can be one short of `limit`.
                if (x + 1 >= limit)
                    break;
                Put(x, y, g.ch, fg, bg, flags);
                Put(x + 1, y, U' ', fg, bg, flags);
                // The halves are marked 1 and 2 only when both are visible. This has to follow the
                // two Put calls, which reset the mark to 0.
                if (Inside(x, y) && Inside(x + 1, y)) {
                    screen_.At(x, y).wide = 1;
                    screen_.At(x + 1, y).wide = 2;
                }
            } else {
                Put(x, y, g.ch, fg, bg, flags);
            }
            // The column advances even when Put dropped the cell, so text cut at the left by the
            // clip keeps its place.
            x += g.width;
        }
        return x;
    }

    int BgAt(int x, int y, int fallback) const {
        return Inside(x, y) ? screen_.At(x, y).bg : fallback;
    }

    // A box along the edges of `r` (screen cells). With `sunken`, the top and left edges take
    // `darkFg` and the bottom and right edges `lightFg`; otherwise all take `darkFg`. A negative
    // `bg` keeps the colour underneath.
    void Box(const RECT& r, int darkFg, int lightFg, int bg, bool sunken) {
        // RECT's right and bottom lie one past the last cell, so the lines go one cell further in.
        int right = r.right - 1, bottom = r.bottom - 1;
        int light = sunken ? lightFg : darkFg;
        // The edges leave out the corners, which are drawn last with their own characters. Of the
        // two mixed corners, the top right counts as light and the bottom left as dark.
        for (int x = r.left + 1; x < right; ++x) {
            Put(x, r.top, U'─', darkFg, bg);
            Put(x, bottom, U'─', light, bg);
        }
        for (int y = r.top + 1; y < bottom; ++y) {
            Put(r.left, y, U'│', darkFg, bg);
            Put(right, y, U'│', light, bg);
        }
        Put(r.left, r.top, U'┌', darkFg, bg);
        Put(right, r.top, U'┐', light, bg);
        Put(r.left, bottom, U'└', darkFg, bg);
        Put(right, bottom, U'┘', light, bg);
    }

private:
    ScreenBuffer& screen_;
    RECT clip_;
};

}  // namespace

// WS_CAPTION is WS_BORDER and WS_DLGFRAME together, so the whole mask has to match; either bit
// alone means a border without a title.
bool HasCaption(const Window& w) {
    return !w.IsChild() && (w.style & WS_CAPTION) == WS_CAPTION;
}

// An overlapped window with a caption but none of the styles below gets just its caption row, and
// its client area runs to the left, right and bottom edges.
bool HasSideFrame(const Window& w) {
    if (w.IsChild())
        return false;
    if ((w.style & DS_MODALFRAME) || (w.exStyle & WS_EX_DLGMODALFRAME))
        return true;
    // With WS_BORDER also set the pair would be WS_CAPTION, which does not ask for side lines by
    // itself.
    if ((w.style & WS_DLGFRAME) && !(w.style & WS_BORDER))
        return true;
    return (w.style & WS_POPUP) && (w.style & WS_BORDER);
}

// The box depends on size as well as style: it needs 3 rows so that one is left for the content. A
// bordered control one row high keeps that row as its client area, and one 3 rows high also has
// one client row, inside the box. Resizing a child can therefore change its insets.
bool HasChildBox(const Window& w) {
    return w.IsChild() && ((w.style & WS_BORDER) || (w.exStyle & WS_EX_CLIENTEDGE)) &&
           Height(w.rect) >= 3 && Width(w.rect) >= 2;
}

bool CastsShadow(const Window& w) {
    return ThreeDLook() && !w.IsChild() && ((w.style & WS_POPUP) || HasSideFrame(w));
}

// Cells the frame takes at each edge. With caption, side frame and menu bar the top inset is 2 and
// the others 1, so a window of 40 by 12 has a client area of 38 by 9.
Insets NonClientInsets(const Window& w) {
    Insets in;
    if (w.IsChild()) {
        if (HasChildBox(w))
            in = Insets{1, 1, 1, 1};
        return in;
    }
    if (HasCaption(w))
        in.top = 1;
    if (HasSideFrame(w)) {
        in.left = in.right = in.bottom = 1;
        // The caption and the frame's top line share row 0, so the two together still count as one
        // row.
        if (!HasCaption(w))
            in.top = 1;  // without a caption the frame closes along the top
    }
    // Added last, so the bar lies below whatever closes the top: a frame without a caption plus a
    // menu also gives a top inset of 2.
    if (HasMenuBar(w))
        in.top += 1;
    return in;
}

// Fills in a temporary window so that the rules of NonClientInsets need not be written twice.
// WS_CHILD is cleared to get the top-level layout, for which the window's size does not matter.
Insets TopLevelInsets(DWORD style, DWORD exStyle) {
    Window w;
    w.style = style & ~static_cast<DWORD>(WS_CHILD);
    w.exStyle = exStyle;
    return NonClientInsets(w);
}

int ClientWidth(const Window& w) {
    Insets in = NonClientInsets(w);
    // A window narrower than its frame has an empty client area, not a negative one: width 1 with
    // two side lines gives 1 - 2 = -1, raised to 0.
    return std::max(0, Width(w.rect) - in.left - in.right);
}

int ClientHeight(const Window& w) {
    Insets in = NonClientInsets(w);
    return std::max(0, Height(w.rect) - in.top - in.bottom);
}

// Climbs to the top-level window by calling ClientScreenRectLocked on the parent, which calls back
// here. A child at (2, 1) in a parent whose client area starts at (11, 7) comes out at (13, 8). If
// the parent is not found, the rect is returned as it stands.
RECT WindowScreenRectLocked(const Window* w) {
    RECT r = w->rect;
    if (w->IsChild()) {
        if (Window* parent = FindWindowLocked(w->parent)) {
            RECT pc = ClientScreenRectLocked(parent);
            OffsetRect(&r, pc.left, pc.top);
        }
    }
    return r;
}

RECT ClientScreenRectLocked(const Window* w) {
    RECT r = WindowScreenRectLocked(w);
    Insets in = NonClientInsets(*w);
    return RECT{r.left + in.left, r.top + in.top, r.left + in.left + ClientWidth(*w),
                r.top + in.top + ClientHeight(*w)};
}

int HitTestLocked(const Window* w, POINT pt) {
    RECT r = WindowScreenRectLocked(w);
    if (!PtInRect(&r, pt))
        return HTNOWHERE;
    // The client area is tested first, so the checks below see frame cells only. A child has
    // neither caption nor menu bar, so its box ends up as HTBORDER.
    RECT client = ClientScreenRectLocked(w);
    if (PtInRect(&client, pt))
        return HTCLIENT;
    int col = pt.x - r.left, row = pt.y - r.top;
    if (HasCaption(*w) && row == 0) {
        int close = CloseBoxColumn(*w);
        if (close >= 0 && col >= close && col < close + kCloseBoxWidth)
            return HTCLOSE;
        return HTCAPTION;
    }
    if (HasMenuBar(*w) && row == MenuBarRow(*w)) {
        Insets in = NonClientInsets(*w);
        // The cells at both ends of the bar's row belong to the side frame, when there is one, and
        // fall through to HTBORDER.
        if (col >= in.left && col < Width(r) - in.right)
            return HTMENU;
    }
    return HTBORDER;
}

// `x` is a screen column. The row is not checked, so the caller has to know that the point is on
// the bar, as HitTestLocked tells with HTMENU.
int MenuBarItemAtLocked(const Window* w, int x) {
    if (!HasMenuBar(*w))
        return -1;
    int col = x - WindowScreenRectLocked(w).left;
    std::vector<int> columns = MenuItemColumns(*w);
    for (size_t i = 0; i < columns.size(); ++i) {
        int cells = MnemonicCells(w->menuBar.items[i].text);
        // An item owns the blank at either side, so neighbours meet without a gap: a 4-cell text
        // at column 2 answers to columns 1 to 6, and the next item, at 8, starts answering at 7.
        if (col >= columns[i] - 1 && col < columns[i] + cells + 1)
            return static_cast<int>(i);
    }
    return -1;
}

static Window* DeepestChildAtLocked(Window* w, POINT pt) {
    RECT client = ClientScreenRectLocked(w);
    // A point on the window's own frame belongs to the window; children count only inside its
    // client area, even where their rectangles reach beyond it.
    if (!PtInRect(&client, pt))
        return w;
    // The last child lies on top, so the search runs backwards and the first visible hit wins.
    // Disabled windows are found too.
    for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) {
        Window* c = FindWindowLocked(*it);
        if (c == nullptr || !(c->style & WS_VISIBLE))
            continue;
        RECT r = WindowScreenRectLocked(c);
        if (PtInRect(&r, pt) && PtInRect(&client, pt))
            return DeepestChildAtLocked(c, pt);
    }
    return w;
}

Window* WindowAtLocked(POINT pt) {
    State& s = St();
    // The end of `zorder` is the top of the stack. The rect can be used directly because these are
    // top-level windows; a null result means the point is over none of them.
    for (auto it = s.zorder.rbegin(); it != s.zorder.rend(); ++it) {
        Window* w = FindWindowLocked(*it);
        if (w == nullptr || !(w->style & WS_VISIBLE))
            continue;
        RECT r = w->rect;
        if (PtInRect(&r, pt))
            return DeepestChildAtLocked(w, pt);
    }
    return nullptr;
}

void DrawFrameLocked(ScreenBuffer& screen, const RECT& clip, const Window& w, bool active) {
    Painter p(screen, clip);
    RECT r = WindowScreenRectLocked(&w);
    Insets in = NonClientInsets(w);
    if (w.IsChild()) {
        if (!HasChildBox(w))
            return;
        bool sunken = ThreeDLook();
        // Reads the colour under the top left corner before drawing and uses it for the whole box,
        // so the box blends with its surroundings. What lies behind must already be in the buffer;
        // a corner that is clipped gives COLOR_BTNFACE.
        int bg = p.BgAt(r.left, r.top, COLOR_BTNFACE);
        p.Box(r, sunken ? COLOR_BTNSHADOW : COLOR_WINDOWFRAME, COLOR_BTNHIGHLIGHT, bg, sunken);
        return;
    }
    if (HasSideFrame(w)) {
        // With a caption, the caption row drawn next covers the box's top edge.
        p.Box(r, COLOR_WINDOWFRAME, COLOR_WINDOWFRAME, COLOR_BTNFACE, false);
    }
    if (HasCaption(w)) {
        int fg = active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT;
        int bg = active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION;
        p.Fill(r.left, r.top, r.right, fg, bg);
        int close = CloseBoxColumn(w);
        // The limit is exclusive and keeps a blank before the close box: in a window 20 wide the
        // box is at 16, the limit at 15, and the title can use columns 1 to 14.
        int limit = close >= 0 ? r.left + close - 1 : r.right - 1;
        p.Text(r.left + 1, r.top, w.text, limit, fg, bg, false);
        if (close >= 0)
            p.Text(r.left + close, r.top, "[X]", r.right, fg, bg, false);
    }
    if (HasMenuBar(w)) {
        int y = r.top + MenuBarRow(w);
        int x0 = r.left + in.left, x1 = r.right - in.right;
        p.Fill(x0, y, x1, COLOR_MENUTEXT, COLOR_MENU);
        // A disabled window shows all its items gray and none of them highlighted.
        bool disabled = (w.style & WS_DISABLED) != 0;
        std::vector<int> columns = MenuItemColumns(w);
        for (size_t i = 0; i < columns.size(); ++i) {
            const MenuBarItemView& item = w.menuBar.items[i];
            bool gray = disabled || (item.flags & (MF_GRAYED | MF_DISABLED));
            bool lit = !disabled && static_cast<int>(i) == w.menuBar.highlight;
            int fg = lit ? COLOR_HIGHLIGHTTEXT : gray ? COLOR_GRAYTEXT : COLOR_MENUTEXT;
            int bg = lit ? COLOR_HIGHLIGHT : COLOR_MENU;
            int x = r.left + columns[i];
            // A narrower clip for the items: the blank drawn after a highlighted text can fall on
            // x1, where it would overwrite the side frame.
            Painter bar(screen, RECT{std::max(clip.left, static_cast<LONG>(x0)), clip.top,
                                     std::min(clip.right, static_cast<LONG>(x1)), clip.bottom});
            if (lit)
                bar.Put(x - 1, y, U' ', fg, bg);
            int end = bar.Text(x, y, item.text, x1, fg, bg, true);
            if (lit)
                bar.Put(end, y, U' ', fg, bg);
        }
    }
}

// Recolours the cells one step right of and below the window and leaves their characters, so
// whatever is behind must be drawn first. A window of 10 by 4 at the origin darkens column 10 in
// rows 1 to 4 and row 4 in columns 1 to 9.
void DrawShadowLocked(ScreenBuffer& screen, const Window& w) {
    Painter p(screen, RECT{0, 0, screen.cols, screen.rows});
    RECT r = w.rect;
    auto darken = [&](int x, int y) {
        if (!p.Inside(x, y))
            return;
        Cell& c = screen.At(x, y);
        c.fg = COLOR_GRAYTEXT;
        c.bg = COLOR_3DDKSHADOW;
        c.flags = 0;
    };
    // Runs through r.bottom inclusive, so this loop takes the shadow's corner and the next one
    // stops short of it.
    for (int y = r.top + 1; y <= r.bottom; ++y)
        darken(r.right, y);
    for (int x = r.left + 1; x < r.right; ++x)
        darken(x, r.bottom);
}

void RefreshMenuBar(HWND hwnd) {
    State& s = St();
    HMENU menu;
    {
        // The lock is held just long enough to read the menu handle and is released before the
        // calls into the menu code.
        Lock lk(s.lock);
        Window* w = FindWindowLocked(hwnd);
        if (w == nullptr || w->IsChild())
            return;
        menu = w->menu;
    }
    // Without a menu the view stays empty, which clears a bar copied earlier.
    MenuBarView view;
    if (menu != nullptr) {
        if (Menu* m = MenuFromHandle(menu)) {
            for (const MenuItem& item : m->items)
                view.items.push_back({item.text, item.flags});
        }
        view.highlight = MenuBarHighlight(hwnd);
    }
    Lock lk(s.lock);
    // Looked up again, since the window may have gone while the lock was released. An unchanged
    // view is dropped, so that a refresh without effect does not cause the screen to be composed
    // again.
    Window* w = FindWindowLocked(hwnd);
    if (w != nullptr && !(w->menuBar == view)) {
        w->menuBar = std::move(view);
        BumpActivityLocked();
        MarkScreenDirty();
    }
}

void RefreshMenuBars() {
    std::vector<HWND> mine;
    {
        State& s = St();
        Lock lk(s.lock);
        DWORD self = CurrentThreadId();
        for (HWND top : s.zorder) {
            Window* w = FindWindowLocked(top);
            // Takes windows of the calling thread, including those whose menu was removed but
            // whose copied bar still has items to clear.
            if (w != nullptr && w->thread == self &&
                (w->menu != nullptr || !w->menuBar.items.empty())) {
                mine.push_back(top);
            }
        }
    }
    // Done from a collected list after the lock is released, because RefreshMenuBar takes the lock
    // itself and lets go of it midway.
    for (HWND hwnd : mine)
        RefreshMenuBar(hwnd);
}

void KeepOnScreenLocked(Window* w) {
    if (w->IsChild())
        return;
    // Starts from the requested position, not the current one, so a window pushed in by a small
    // screen returns to its place when there is room again. A hidden window is not shifted.
    RECT r = w->placed;
    if (w->style & WS_VISIBLE) {
        State& s = St();
        // On 80 columns a window 30 wide asked for at 60 goes to 50. One 100 wide would give -20,
        // and the outer max then puts it at 0, so a window too large for the screen keeps its top
        // left corner in view.
        int x = std::max(0, std::min<int>(r.left, s.cols - Width(r)));
        int y = std::max(0, std::min<int>(r.top, s.rows - Height(r)));
        OffsetRect(&r, x - r.left, y - r.top);
    }
    if (r.left != w->rect.left || r.top != w->rect.top || r.right != w->rect.right ||
        r.bottom != w->rect.bottom) {
        w->rect = r;
        NoteShapeChangeLocked();
        MarkScreenDirty();
    }
}

void KeepTopLevelsOnScreenLocked() {
    State& s = St();
    for (HWND top : s.zorder) {
        if (Window* w = FindWindowLocked(top))
            KeepOnScreenLocked(w);
    }
}

// Moves and sizes on the window's own thread.
static BOOL SetPosOnOwnThread(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags) {
    State& s = St();
    bool moved = false, sized = false, topLevel = false;
    {
        Lock lk(s.lock);
        Window* w = FindWindowLocked(hwnd);
        if (w == nullptr)
            return FALSE;
        topLevel = !w->IsChild();
        RECT old = w->rect;
        RECT next = topLevel ? w->placed : old;
        if (!(flags & SWP_NOMOVE))
            OffsetRect(&next, x - old.left, y - old.top);
        if (!(flags & SWP_NOSIZE)) {
            // A negative size counts as 0, so the rectangle is never inverted.
            next.right = next.left + std::max(0, cx);
            next.bottom = next.top + std::max(0, cy);
        }
        w->rect = next;
        NoteShapeChangeLocked();
        if (topLevel) {
            // The request is stored before the window is pushed onto the screen, and `next` is
            // read back afterwards, so `moved` and `sized` compare the rectangles really in use.
            w->placed = next;
            KeepOnScreenLocked(w);
            next = w->rect;
        }
        moved = next.left != old.left || next.top != old.top;
        sized = Width(next) != Width(old) || Height(next) != Height(old);
        if (sized) {
            // The back buffer has to match the new client area, and all of it is marked for
            // erasing and painting.
            w->back.Resize(ClientWidth(*w), ClientHeight(*w));
            w->invalid = true;
            w->eraseDue = true;
            w->update = RECT{0, 0, ClientWidth(*w), ClientHeight(*w)};
            NotePaintLocked(w);
        }
        if (!(flags & SWP_NOZORDER) && topLevel) {
            if (after == HWND_TOPMOST)
                w->exStyle |= WS_EX_TOPMOST;
            if (after == HWND_NOTOPMOST)
                w->exStyle &= ~WS_EX_TOPMOST;
            if (after == HWND_BOTTOM) {
                // The front of the list is the bottom of the stack, so the window is taken out and
                // put back there.
                auto& z = s.zorder;
                z.erase(std::remove(z.begin(), z.end(), hwnd), z.end());
                z.insert(z.begin(), hwnd);
            } else {
                RaiseLocked(hwnd);
            }
        }
        if (moved || sized)
            BumpActivityLocked();
        MarkScreenDirty();
    }
    // From here on the lock is released: showing the window and sending messages runs window
    // procedures, which may call functions here that take the lock, or may change the window.
    if (flags & SWP_SHOWWINDOW)
        ShowWindow(hwnd, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
    if (flags & SWP_HIDEWINDOW)
        ShowWindow(hwnd, SW_HIDE);
    if (sized) {
        // Read anew instead of kept from above, so WM_SIZE carries the size as it is after any
        // handler that ran in between.
        RECT client{};
        GetClientRect(hwnd, &client);
        SendMessageA(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
    }
    if (moved) {
        // WM_MOVE carries the client area's origin, not the window's corner: in screen cells for a
        // top-level window, in the parent's client cells for a child.
        POINT origin{0, 0};
        ClientToScreen(hwnd, &origin);
        if (!topLevel)
            ScreenToClient(GetParent(hwnd), &origin);
        SendMessageA(hwnd, WM_MOVE, 0, MAKELPARAM(origin.x, origin.y));
    }
    // Left out with SWP_SHOWWINDOW or SWP_HIDEWINDOW, where ShowWindow has already dealt with
    // activation.
    if (topLevel && !(flags & (SWP_NOACTIVATE | SWP_SHOWWINDOW | SWP_HIDEWINDOW)) &&
        IsWindowVisible(hwnd)) {
        SetActive(hwnd, true, false);
    }
    return TRUE;
}

}  // namespace winlayer

using namespace winlayer;

extern "C" BOOL WINAPI GetClientRect(HWND hWnd, LPRECT lpRect) {
    State& s = St();
    Lock lk(s.lock);
    if (lpRect == nullptr)
        return FALSE;
    // The desktop has no frame, so its client area is the whole screen.
    if (hWnd == DesktopHandle()) {
        *lpRect = RECT{0, 0, s.cols, s.rows};
        return TRUE;
    }
    Window* w = WindowOrFail(hWnd);
    if (w == nullptr)
        return FALSE;
    *lpRect = RECT{0, 0, ClientWidth(*w), ClientHeight(*w)};
    return TRUE;
}

extern "C" BOOL WINAPI GetWindowRect(HWND hWnd, LPRECT lpRect) {
    State& s = St();
    Lock lk(s.lock);
    if (lpRect == nullptr)
        return FALSE;
    if (hWnd == DesktopHandle()) {
        *lpRect = RECT{0, 0, s.cols, s.rows};
        return TRUE;
    }
    Window* w = WindowOrFail(hWnd);
    if (w == nullptr)
        return FALSE;
    *lpRect = WindowScreenRectLocked(w);
    return TRUE;
}

// The arguments are captured by value, so the closure handed to RunOnOwner does not refer back to
// this call's stack.
extern "C" BOOL WINAPI SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy,
                                    UINT uFlags) {
    return static_cast<BOOL>(RunOnOwner(
        hWnd, [=] { return SetPosOnOwnThread(hWnd, hWndInsertAfter, X, Y, cx, cy, uFlags); }));
}

// Screen position of the client origin of `hwnd` (null or the desktop: the screen's origin).
static bool ClientOrigin(HWND hwnd, POINT& origin) {
    origin = POINT{0, 0};
    // Null is accepted for MapWindowPoints, where it stands for the screen; ClientToScreen and
    // ScreenToClient refuse it before they call.
    if (hwnd == nullptr || hwnd == DesktopHandle())
        return true;
    State& s = St();
    Lock lk(s.lock);
    Window* w = WindowOrFail(hwnd);
    if (w == nullptr)
        return false;
    RECT client = ClientScreenRectLocked(w);
    origin = POINT{client.left, client.top};
    return true;
}

extern "C" BOOL WINAPI ClientToScreen(HWND hWnd, LPPOINT lpPoint) {
    POINT origin;
    // The origin is fetched before the point is touched, so a failing call leaves the caller's
    // point as it was.
    if (lpPoint == nullptr || hWnd == nullptr || !ClientOrigin(hWnd, origin))
        return FALSE;
    lpPoint->x += origin.x;
    lpPoint->y += origin.y;
    return TRUE;
}

extern "C" BOOL WINAPI ScreenToClient(HWND hWnd, LPPOINT lpPoint) {
    POINT origin;
    if (lpPoint == nullptr || hWnd == nullptr || !ClientOrigin(hWnd, origin))
        return FALSE;
    lpPoint->x -= origin.x;
    lpPoint->y -= origin.y;
    return TRUE;
}

extern "C" int WINAPI MapWindowPoints(HWND hWndFrom, HWND hWndTo, LPPOINT lpPoints, UINT cPoints) {
    POINT from, to;
    if (!ClientOrigin(hWndFrom, from) || !ClientOrigin(hWndTo, to))
        return 0;
    // One offset serves all points: from an origin of (11, 7) to one of (5, 2) it is (6, 5), and
    // the point (1, 1) becomes (7, 6).
    int dx = from.x - to.x, dy = from.y - to.y;
    for (UINT i = 0; lpPoints != nullptr && i < cPoints; ++i) {
        lpPoints[i].x += dx;
        lpPoints[i].y += dy;
    }
    // A return of 0 can also mean that the two origins coincide. Clearing the error keeps one left
    // by an earlier call from being taken for a failure of this one.
    SetLastError(0);
    return MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy));
}

extern "C" int WINAPI GetSystemMetrics(int nIndex) {
    State& s = St();
    Lock lk(s.lock);
    switch (nIndex) {
        case SM_CXSCREEN:
            return s.cols;
        case SM_CYSCREEN:
            return s.rows;
        // Scroll bars, caption and menu bar are one cell thick, in line with the single rows
        // NonClientInsets reserves for the last two.
        case SM_CXVSCROLL:
        case SM_CYHSCROLL:
        case SM_CYCAPTION:
        case SM_CYMENU:
            return 1;
        default:
            return 0;
    }
}
