// The "LISTBOX" control: an unsorted, single-selection list of 8-bit text entries, with tab
// expansion (LBS_USETABSTOPS), vertical and horizontal scrolling and scroll bars drawn in the
// client area (WM_VSCROLL and WM_HSCROLL scroll it as its bars do), keyboard, mouse and wheel.
// A worker thread may fill it one entry per message from its own thread, so the data messages
// are carried out on the sending thread under the list's lock instead of waiting for the
// owner's thread; an entry costs O(1) and only marks what it changes for painting, which the
// owner does once a frame, covering the visible rows.
// It scrolls sideways as far as the horizontal extent its owner sets, and paints nothing
// while its redrawing is off (WM_SETREDRAW, carried out by DefWindowProcA).
#include <windows.h>
#include <winlayer/paint.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>
#include <vector>

#include "gdi/paint_internal.h"
#include "gdi/surface.h"
#include "user/control_util.h"
#include "user/controls.h"
#include "user/listbox_entries.h"
#include "user/paint_dc.h"
#include "user/window_internal.h"

namespace winlayer {

namespace {

constexpr int kDefaultTabDialogUnits = 32;
constexpr int kDialogUnitsPerColumn = 4;
constexpr int kWheelRows = 3;
enum class Drag { None, Rows, VerticalThumb, HorizontalThumb };

// Where things are in the client area for the current size and style.
struct Layout {
    int cols = 0, rows = 0;
    bool verticalBar = false, horizontalBar = false;
    int textCols = 0, textRows = 0;
};

// The window as one message sees it. Read with the list's lock held, so that a resize, whose
// WM_SIZE takes the lock, comes wholly before or wholly after what the message does.
struct View {
    HWND hwnd = nullptr;
    LONG style = 0;
    Layout layout;
    // What is already marked for painting, as far as this message knows. Rows marked stay so
    // until the owner's BeginPaint takes them, and its painting, which waits for the lock,
    // then shows what this message did: marking them again would change nothing.
    mutable bool invalid = false;
    mutable RECT pending{};
    // Redrawing is off (WM_SETREDRAW): the window drops what is marked, so nothing is marked.
    // The program that turned it off repaints the whole list when it turns it on again.
    bool redrawOff = false;
};

// The list's data. Its lock is taken by whichever thread handles a message, the owner's or a
// sender of a data message, and is never held while the list calls out (to its parent, to
// BeginPaint, to the focus or capture calls). Where it stands among the layer's locks: the lock
// order in user/window_internal.h.
struct ListBox {
    std::mutex lock;
    bool alive = true;  // false from WM_NCDESTROY on: later data messages find nothing
    ListBoxEntries entries;
    TabStops tabs;
    int top = 0;         // first visible entry
    int selection = -1;  // LB_ERR: none
    int scroll = 0;      // cells scrolled to the left
    // LB_SETHORIZONTALEXTENT, in cells: how far the entries scroll sideways. As in Win32 the
    // entries themselves are not measured; without an extent nothing scrolls.
    int extent = 0;
    HFONT font = nullptr;  // WM_SETFONT's: the list hands it back, and draws in cells regardless
    int wheelRemainder = 0;
    Drag drag = Drag::None;
    int dragGrab = 0;  // where in the thumb it was taken
    // The view as a message last read it, and ShapeChanges() when it did. While no window has
    // changed shape since, its style, size and redrawing still hold; with redrawing off nothing
    // is marked for painting either, and a data message works from it with no second trip
    // through the window manager's lock: a long answer is listed, and emptied, that way.
    View known;
    uint64_t knownShapeChanges = 0;
    bool knownValid = false;
};

using Guard = std::unique_lock<std::mutex>;

// A scroll bar's thumb: its first cell and length along the track (cells after the arrow).
struct Thumb {
    bool enabled = false;
    int start = 0;
    int length = 0;
    bool operator==(const Thumb&) const = default;
};

View ViewOf(HWND hwnd, uint64_t* shapeChanges = nullptr) {
    WindowFacts facts;
    ReadWindowFacts(hwnd, &facts, shapeChanges);
    View view;
    view.hwnd = hwnd;
    view.style = static_cast<LONG>(facts.style);
    view.invalid = facts.invalid;
    view.pending = facts.update;
    view.redrawOff = facts.redrawOff;
    Layout& layout = view.layout;
    layout.cols = facts.cols;
    layout.rows = facts.rows;
    layout.verticalBar = (view.style & WS_VSCROLL) && layout.cols >= 2;
    layout.horizontalBar = (view.style & WS_HSCROLL) && layout.rows >= 2;
    layout.textCols = layout.cols - (layout.verticalBar ? 1 : 0);
    layout.textRows = layout.rows - (layout.horizontalBar ? 1 : 0);
    return view;
}

// The view read afresh for a data message, and kept.
const View& FreshDataView(HWND hwnd, ListBox& box) {
    uint64_t shapeChanges = 0;
    box.known = ViewOf(hwnd, &shapeChanges);
    box.knownShapeChanges = shapeChanges;
    box.knownValid = true;
    return box.known;
}

// The view for a data message, with the list's lock held: the one kept in the list while it
// holds (see ListBox::known), else read afresh and kept. Inlined: it is asked once a line.
[[gnu::always_inline]] inline const View& DataView(HWND hwnd, ListBox& box) {
    if (box.knownValid && box.known.redrawOff && box.known.hwnd == hwnd &&
        box.knownShapeChanges == ShapeChanges()) {
        return box.known;
    }
    return FreshDataView(hwnd, box);
}

int Count(const ListBox& box) {
    return static_cast<int>(box.entries.Count());
}

const TabStops* TabsFor(const View& view, const ListBox& box) {
    return (view.style & LBS_USETABSTOPS) ? &box.tabs : nullptr;
}

int MaxTop(const ListBox& box, const Layout& layout) {
    return std::max(0, Count(box) - std::max(1, layout.textRows));
}

int ContentCells(const ListBox& box) {
    return box.extent;
}

int MaxScroll(const ListBox& box, const Layout& layout) {
    return std::max(0, ContentCells(box) - layout.textCols);
}

// A thumb along a track of `track` cells for a view of `visible` out of `total` at `position`
// (0 .. maxPosition). The thumbs are worked out before and after every entry added or removed:
// inlined, they never go through memory on the way back.
[[gnu::always_inline]] inline Thumb ThumbFor(int track, int visible, int total, int position,
                                             int maxPosition) {
    Thumb thumb;
    if (track < 1 || maxPosition <= 0)
        return thumb;
    thumb.enabled = true;
    // Every entry added or removed asks for the thumbs before and after, so the divisions are
    // left out where the result is plain: the shortest thumb of a long list, the start of a
    // list at its top.
    long long shown = static_cast<long long>(track) * visible;
    int total1 = std::max(total, 1);
    long long length = shown < total1 ? 1 : shown / total1;
    thumb.length = static_cast<int>(std::clamp<long long>(length, 1, track));
    long long room = track - thumb.length;
    thumb.start =
        position == 0 ? 0 : static_cast<int>((room * position + maxPosition / 2) / maxPosition);
    return thumb;
}

[[gnu::always_inline]] inline Thumb VerticalThumb(const ListBox& box, const Layout& layout) {
    if (!layout.verticalBar)
        return {};
    return ThumbFor(layout.textRows - 2, layout.textRows, Count(box), box.top, MaxTop(box, layout));
}

[[gnu::always_inline]] inline Thumb HorizontalThumb(const ListBox& box, const Layout& layout) {
    if (!layout.horizontalBar)
        return {};
    return ThumbFor(layout.textCols - 2, layout.textCols, ContentCells(box), box.scroll,
                    MaxScroll(box, layout));
}

// Marks `area` (client cells) for painting, unless it is marked already. Safe from any thread:
// the owner's thread paints it at its next frame.
void Invalidate(const View& view, RECT area) {
    if (view.redrawOff)
        return;
    area.left = std::max<LONG>(area.left, 0);
    area.top = std::max<LONG>(area.top, 0);
    area.right = std::min<LONG>(area.right, view.layout.cols);
    area.bottom = std::min<LONG>(area.bottom, view.layout.rows);
    if (area.left >= area.right || area.top >= area.bottom)
        return;
    const RECT& pending = view.pending;
    if (view.invalid && pending.left <= area.left && pending.top <= area.top &&
        pending.right >= area.right && pending.bottom >= area.bottom) {
        return;
    }
    InvalidateRect(view.hwnd, &area, FALSE);
    view.pending =
        view.invalid
            ? RECT{std::min(pending.left, area.left), std::min(pending.top, area.top),
                   std::max(pending.right, area.right), std::max(pending.bottom, area.bottom)}
            : area;
    view.invalid = true;
}

void InvalidateAll(const View& view) {
    Invalidate(view, RECT{0, 0, view.layout.cols, view.layout.rows});
}

// Rows [from, to) of the text area, as far as they are visible.
void InvalidateRows(const View& view, int from, int to) {
    from = std::max(from, 0);
    to = std::min(to, view.layout.textRows);
    if (from >= to)
        return;
    Invalidate(view, RECT{0, from, view.layout.textCols, to});
}

void InvalidateEntry(const View& view, const ListBox& box, int index) {
    if (index < 0)
        return;
    InvalidateRows(view, index - box.top, index - box.top + 1);
}

// A thumb as it is before a change, to compare after it; none while redrawing is off, when
// nothing is repainted.
[[gnu::always_inline]] inline Thumb BarThumb(const View& view, const ListBox& box,
                                             Thumb (*thumb)(const ListBox&, const Layout&)) {
    return view.redrawOff ? Thumb{} : thumb(box, view.layout);
}

// Repaints the scroll bars whose thumbs moved or changed size since `vertical`/`horizontal`.
void InvalidateBarsIfChanged(const View& view, const ListBox& box, const Thumb& vertical,
                             const Thumb& horizontal) {
    if (view.redrawOff)
        return;
    const Layout& layout = view.layout;
    if (layout.verticalBar && !(VerticalThumb(box, layout) == vertical))
        Invalidate(view, RECT{layout.textCols, 0, layout.cols, layout.textRows});
    if (layout.horizontalBar && !(HorizontalThumb(box, layout) == horizontal))
        Invalidate(view, RECT{0, layout.textRows, layout.textCols, layout.rows});
}

// Brings top and scroll back inside their ranges (after a removal or a resize); repaints
// everything when that moved the view.
void ClampView(const View& view, ListBox& box) {
    int top = std::clamp(box.top, 0, MaxTop(box, view.layout));
    int scroll = std::clamp(box.scroll, 0, MaxScroll(box, view.layout));
    if (top != box.top || scroll != box.scroll) {
        box.top = top;
        box.scroll = scroll;
        InvalidateAll(view);
    }
}

void SetTop(const View& view, ListBox& box, int top) {
    top = std::clamp(top, 0, MaxTop(box, view.layout));
    if (top == box.top)
        return;
    box.top = top;
    InvalidateAll(view);
}

void SetScroll(const View& view, ListBox& box, int scroll) {
    scroll = std::clamp(scroll, 0, MaxScroll(box, view.layout));
    if (scroll == box.scroll)
        return;
    box.scroll = scroll;
    InvalidateAll(view);
}

void EnsureVisible(const View& view, ListBox& box, int index) {
    int rows = std::max(1, view.layout.textRows);
    if (index < box.top) {
        SetTop(view, box, index);
    } else if (index >= box.top + rows) {
        SetTop(view, box, index - rows + 1);
    }
}

// Selects `index` (clamped to the entries) and scrolls it into view. True when the selection
// changed, which the caller tells the parent about, once the lock is released, when the user
// made the change.
bool Select(const View& view, ListBox& box, int index) {
    int count = Count(box);
    if (count == 0)
        return false;
    index = std::clamp(index, 0, count - 1);
    bool changed = index != box.selection;
    if (changed) {
        InvalidateEntry(view, box, box.selection);
        InvalidateEntry(view, box, index);
        box.selection = index;
    }
    EnsureVisible(view, box, index);
    return changed;
}

// ---- Entries ------------------------------------------------------------------------------

// InsertEntry with redrawing on: the rows and scroll bars that the new entry changes are marked
// for painting.
[[gnu::noinline]] LRESULT InsertAndMark(const View& view, ListBox& box, int index,
                                        std::string_view entry) {
    Thumb vertical = BarThumb(view, box, VerticalThumb);
    Thumb horizontal = BarThumb(view, box, HorizontalThumb);
    if (!box.entries.Insert(static_cast<size_t>(index), entry))
        return LB_ERRSPACE;
    if (box.selection >= index)
        ++box.selection;
    // The rows from the new entry down change, those above it do not; an entry above the view
    // moves the view along with the entries it shows.
    if (index < box.top) {
        ++box.top;
    } else {
        InvalidateRows(view, index - box.top, view.layout.textRows);
    }
    InvalidateBarsIfChanged(view, box, vertical, horizontal);
    return index;
}

// Inlined where a worker's LB_ADDSTRING comes in: a long answer is listed one entry at a time.
[[gnu::always_inline]] inline LRESULT InsertEntry(const View& view, ListBox& box, int index,
                                                  const char* text) {
    if (text == nullptr)
        text = "";
    int count = Count(box);
    if (index < 0)
        index = count;
    if (index > count)
        return LB_ERR;
    std::string_view entry(text);  // an entry ends at its first zero byte
    if (!view.redrawOff)
        return InsertAndMark(view, box, index, entry);
    // Nothing is marked for painting: only the entries and the view's place change.
    if (!box.entries.Insert(static_cast<size_t>(index), entry))
        return LB_ERRSPACE;
    if (box.selection >= index)
        ++box.selection;
    if (index < box.top)
        ++box.top;
    return index;
}

LRESULT DeleteEntry(const View& view, ListBox& box, int index) {
    if (index < 0 || index >= Count(box))
        return LB_ERR;
    Thumb vertical = BarThumb(view, box, VerticalThumb);
    Thumb horizontal = BarThumb(view, box, HorizontalThumb);
    box.entries.Erase(static_cast<size_t>(index));
    if (box.selection == index) {
        box.selection = -1;
    } else if (box.selection > index) {
        --box.selection;
    }
    if (index < box.top) {
        --box.top;  // the same entries stay in view
    } else {
        InvalidateRows(view, index - box.top, view.layout.textRows);
    }
    ClampView(view, box);
    InvalidateBarsIfChanged(view, box, vertical, horizontal);
    return Count(box);
}

void ResetContent(const View& view, ListBox& box) {
    box.entries.Clear();
    box.top = 0;
    box.selection = -1;
    box.scroll = 0;
    InvalidateAll(view);
}

int DialogUnitsToColumns(int units) {
    return std::max(1, (units + kDialogUnitsPerColumn / 2) / kDialogUnitsPerColumn);
}

LRESULT SetTabStops(const View& view, ListBox& box, int count, const int* units) {
    if (count < 0 || (count > 0 && units == nullptr))
        return FALSE;
    box.tabs.stops.clear();
    box.tabs.interval = DialogUnitsToColumns(kDefaultTabDialogUnits);
    if (count == 1) {
        box.tabs.interval = DialogUnitsToColumns(units[0]);
    } else {
        for (int i = 0; i < count; ++i) {
            int stop = DialogUnitsToColumns(units[i]);
            if (box.tabs.stops.empty() || stop > box.tabs.stops.back()) {
                box.tabs.stops.push_back(stop);
            }
        }
    }
    InvalidateAll(view);
    return TRUE;
}

LRESULT GetText(const ListBox& box, int index, char* buffer) {
    if (index < 0 || index >= Count(box) || buffer == nullptr)
        return LB_ERR;
    std::string_view text = box.entries.Text(index);
    if (!text.empty())
        memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    return static_cast<LRESULT>(text.size());
}

// ---- Painting -----------------------------------------------------------------------------

void PaintVerticalBar(HDC dc, const ListBox& box, const Layout& layout) {
    int x = layout.textCols;
    int rows = layout.textRows;
    Thumb thumb = VerticalThumb(box, layout);
    int arrow = thumb.enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT;
    PaintCell(dc, x, 0, U'▲', arrow, COLOR_BTNFACE);
    if (rows >= 2)
        PaintCell(dc, x, rows - 1, U'▼', arrow, COLOR_BTNFACE);
    for (int y = 1; y < rows - 1; ++y) {
        int along = y - 1;
        bool inThumb = thumb.enabled && along >= thumb.start && along < thumb.start + thumb.length;
        PaintCell(dc, x, y, inThumb ? U'█' : U'░', COLOR_BTNSHADOW, COLOR_SCROLLBAR);
    }
}

void PaintHorizontalBar(HDC dc, const ListBox& box, const Layout& layout) {
    int y = layout.textRows;
    int cols = layout.textCols;
    Thumb thumb = HorizontalThumb(box, layout);
    int arrow = thumb.enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT;
    PaintCell(dc, 0, y, U'◄', arrow, COLOR_BTNFACE);
    if (cols >= 2)
        PaintCell(dc, cols - 1, y, U'►', arrow, COLOR_BTNFACE);
    for (int x = 1; x < cols - 1; ++x) {
        int along = x - 1;
        bool inThumb = thumb.enabled && along >= thumb.start && along < thumb.start + thumb.length;
        PaintCell(dc, x, y, inThumb ? U'█' : U'░', COLOR_BTNSHADOW, COLOR_SCROLLBAR);
    }
    if (layout.verticalBar)
        PaintCell(dc, layout.textCols, y, U' ', COLOR_BTNFACE, COLOR_BTNFACE);
}

void Paint(HWND hwnd, ListBox& box) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    if (dc == nullptr)
        return;
    // The parent chooses the colours: asked before the lock is taken.
    ControlColors colors =
        QueryControlColors(hwnd, dc, WM_CTLCOLORLISTBOX, COLOR_WINDOWTEXT, COLOR_WINDOW);
    if (!IsWindowEnabled(hwnd))
        colors.fg = COLOR_GRAYTEXT;
    {
        Guard guard(box.lock);
        View view = ViewOf(hwnd);
        const Layout& layout = view.layout;
        const TabStops* tabs = TabsFor(view, box);
        int count = Count(box);
        int firstRow = std::max<int>(0, ps.rcPaint.top);
        int lastRow = std::min<int>(layout.textRows, ps.rcPaint.bottom);
        for (int row = firstRow; row < lastRow; ++row) {
            int index = box.top + row;
            bool selected = index == box.selection;
            int fg = selected ? COLOR_HIGHLIGHTTEXT : colors.fg;
            int bg = selected ? COLOR_HIGHLIGHT : colors.bg;
            RECT line{0, row, layout.textCols, row + 1};
            PaintFill(dc, line, bg, U' ', fg);
            if (index < count) {
                std::string_view text = box.entries.Text(index);
                PaintTextLine(dc, 0, row, text.data(), text.size(), box.scroll, layout.textCols,
                              tabs, fg, bg);
            }
        }
        if (layout.verticalBar)
            PaintVerticalBar(dc, box, layout);
        if (layout.horizontalBar)
            PaintHorizontalBar(dc, box, layout);
    }
    EndPaint(hwnd, &ps);
}

// ---- Input --------------------------------------------------------------------------------

// Runs `change(view)`, which returns whether it changed the selection, under the list's lock;
// then, with the lock released, tells the parent when the style asks for it.
template <typename Change>
void UserChange(HWND hwnd, ListBox& box, Change&& change) {
    View view;
    bool selectionChanged;
    {
        Guard guard(box.lock);
        view = ViewOf(hwnd);
        selectionChanged = change(view);
    }
    if (selectionChanged && (view.style & LBS_NOTIFY))
        NotifyParent(hwnd, LBN_SELCHANGE);
}

bool OnKeyDown(const View& view, ListBox& box, int vk) {
    int page = std::max(1, view.layout.textRows - 1);
    int current = box.selection;
    switch (vk) {
        case VK_UP:
            return Select(view, box, current < 0 ? box.top : current - 1);
        case VK_DOWN:
            return Select(view, box, current < 0 ? box.top : current + 1);
        case VK_PRIOR:
            return Select(view, box, (current < 0 ? box.top : current) - page);
        case VK_NEXT:
            return Select(view, box, (current < 0 ? box.top : current) + page);
        case VK_HOME:
            return Select(view, box, 0);
        case VK_END:
            return Select(view, box, Count(box) - 1);
        case VK_LEFT:
            SetScroll(view, box, box.scroll - 1);
            return false;
        case VK_RIGHT:
            SetScroll(view, box, box.scroll + 1);
            return false;
        default:
            return false;
    }
}

// A typed character selects the next entry that starts with it, as in any list box.
bool OnChar(const View& view, ListBox& box, unsigned char ch) {
    int count = Count(box);
    if (ch <= ' ' || ch == 0x7F || count == 0)
        return false;
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
    for (int step = 1; step <= count; ++step) {
        int index = (box.selection + step) % count;
        if (index < 0)
            index += count;
        std::string_view text = box.entries.Text(index);
        if (!text.empty() && lower(static_cast<unsigned char>(text[0])) == lower(ch))
            return Select(view, box, index);
    }
    return false;
}

// Moves a thumb taken at `dragGrab` so that it stands at `along` cells down/right its track.
int PositionForThumb(int along, int grab, const Thumb& thumb, int track, int maxPosition) {
    int room = track - thumb.length;
    if (room <= 0)
        return 0;
    int start = std::clamp(along - grab, 0, room);
    return (start * maxPosition + room / 2) / room;
}

// WM_VSCROLL and WM_HSCROLL: a line, a page (the view less one row or column), either end, or
// a thumb's position (in entries down, in cells across). The selection stays where it is.
void OnScroll(const View& view, ListBox& box, bool vertical, int action, int position) {
    const Layout& layout = view.layout;
    int page = std::max(1, (vertical ? layout.textRows : layout.textCols) - 1);
    int current = vertical ? box.top : box.scroll;
    int target = current;
    switch (action) {
        case SB_LINEUP:
            target = current - 1;
            break;
        case SB_LINEDOWN:
            target = current + 1;
            break;
        case SB_PAGEUP:
            target = current - page;
            break;
        case SB_PAGEDOWN:
            target = current + page;
            break;
        case SB_TOP:
            target = 0;
            break;
        case SB_BOTTOM:
            target = vertical ? MaxTop(box, layout) : MaxScroll(box, layout);
            break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK:
            target = position;
            break;
        default:
            return;  // SB_ENDSCROLL
    }
    if (vertical) {
        SetTop(view, box, target);
    } else {
        SetScroll(view, box, target);
    }
}

// True when the press took the thumb, which then follows the mouse; a press on an arrow or on
// the track scrolls as WM_VSCROLL or WM_HSCROLL of that part would.
bool OnScrollBarClick(const View& view, ListBox& box, bool vertical, int along) {
    const Layout& layout = view.layout;
    Thumb thumb = vertical ? VerticalThumb(box, layout) : HorizontalThumb(box, layout);
    int length = vertical ? layout.textRows : layout.textCols;
    if (along == 0) {
        OnScroll(view, box, vertical, SB_LINEUP, 0);
    } else if (along == length - 1) {
        OnScroll(view, box, vertical, SB_LINEDOWN, 0);
    } else if (thumb.enabled) {
        int inTrack = along - 1;
        if (inTrack < thumb.start) {
            OnScroll(view, box, vertical, SB_PAGEUP, 0);
        } else if (inTrack >= thumb.start + thumb.length) {
            OnScroll(view, box, vertical, SB_PAGEDOWN, 0);
        } else {
            box.drag = vertical ? Drag::VerticalThumb : Drag::HorizontalThumb;
            box.dragGrab = inTrack - thumb.start;
            return true;
        }
    }
    return false;
}

void OnButtonDown(HWND hwnd, ListBox& box, int x, int y, bool doubleClick) {
    if (GetFocus() != hwnd)
        SetFocus(hwnd);
    View view;
    bool onRow = false;
    bool tookThumb = false;
    bool selectionChanged = false;
    {
        Guard guard(box.lock);
        view = ViewOf(hwnd);
        const Layout& layout = view.layout;
        if (layout.verticalBar && x == layout.textCols) {
            if (y < layout.textRows)
                tookThumb = OnScrollBarClick(view, box, true, y);
        } else if (layout.horizontalBar && y == layout.textRows) {
            if (x < layout.textCols)
                tookThumb = OnScrollBarClick(view, box, false, x);
        } else if (y >= 0 && box.top + y < Count(box)) {
            onRow = true;
            selectionChanged = Select(view, box, box.top + y);
            box.drag = Drag::Rows;
        }
    }
    if (selectionChanged && (view.style & LBS_NOTIFY))
        NotifyParent(hwnd, LBN_SELCHANGE);
    // A press on a row or on a thumb follows the mouse until the button comes up.
    if (onRow || tookThumb)
        SetCapture(hwnd);
    if (onRow && doubleClick && (view.style & LBS_NOTIFY))
        NotifyParent(hwnd, LBN_DBLCLK);
}

bool OnMouseMove(const View& view, ListBox& box, int x, int y) {
    const Layout& layout = view.layout;
    switch (box.drag) {
        case Drag::Rows:
            return Select(view, box, box.top + std::clamp(y, -1, layout.textRows));
        case Drag::VerticalThumb:
            SetTop(view, box,
                   PositionForThumb(y - 1, box.dragGrab, VerticalThumb(box, layout),
                                    layout.textRows - 2, MaxTop(box, layout)));
            return false;
        case Drag::HorizontalThumb:
            SetScroll(view, box,
                      PositionForThumb(x - 1, box.dragGrab, HorizontalThumb(box, layout),
                                       layout.textCols - 2, MaxScroll(box, layout)));
            return false;
        case Drag::None:
            return false;
    }
    return false;
}

void OnWheel(const View& view, ListBox& box, int delta) {
    box.wheelRemainder += delta;
    int notches = box.wheelRemainder / WHEEL_DELTA;
    box.wheelRemainder -= notches * WHEEL_DELTA;
    if (notches != 0)
        SetTop(view, box, box.top - notches * kWheelRows);
}

// ---- Messages -----------------------------------------------------------------------------

// The messages that change or read nothing but the list's own data and what it shows, and that
// any thread may carry out (see AnyThreadMessages): they never notify the parent.
bool IsDataMessage(UINT message) {
    switch (message) {
        case LB_ADDSTRING:
        case LB_INSERTSTRING:
        case LB_DELETESTRING:
        case LB_GETCOUNT:
        case LB_GETTEXT:
        case LB_GETTEXTLEN:
        case LB_RESETCONTENT:
        case LB_GETTOPINDEX:
        case LB_GETCURSEL:
        case LB_GETHORIZONTALEXTENT:
        case LB_SETHORIZONTALEXTENT:
        case WM_SETREDRAW:  // what DefWindowProcA does with it, which the list leaves it to
        case WM_GETFONT:    // asked before measuring lines, by the thread that lists them
            return true;
        default:
            return false;
    }
}

// The LB_ messages and the font, with the list's lock held. False for any other message.
bool HandleListMessage(const View& view, ListBox& box, UINT message, WPARAM wParam, LPARAM lParam,
                       LRESULT* result) {
    int index = static_cast<int>(static_cast<INT_PTR>(wParam));
    switch (message) {
        case LB_ADDSTRING:
            *result = InsertEntry(view, box, -1, reinterpret_cast<const char*>(lParam));
            return true;
        case LB_INSERTSTRING:
            *result = InsertEntry(view, box, index, reinterpret_cast<const char*>(lParam));
            return true;
        case LB_DELETESTRING:
            *result = DeleteEntry(view, box, index);
            return true;
        case LB_RESETCONTENT:
            ResetContent(view, box);
            *result = 0;
            return true;
        case LB_GETCOUNT:
            *result = Count(box);
            return true;
        case LB_GETTEXT:
            *result = GetText(box, index, reinterpret_cast<char*>(lParam));
            return true;
        case LB_GETTEXTLEN:
            *result = index < 0 || index >= Count(box)
                          ? LB_ERR
                          : static_cast<LRESULT>(box.entries.Text(index).size());
            return true;
        case LB_GETCURSEL:
            *result = box.selection;
            return true;
        case LB_SETCURSEL:
            if (index == -1) {
                InvalidateEntry(view, box, box.selection);
                box.selection = -1;
                *result = LB_ERR;  // no error, but this is what -1 answers
            } else if (index < 0 || index >= Count(box)) {
                *result = LB_ERR;
            } else {
                Select(view, box, index);  // set by the program: no notification
                *result = index;
            }
            return true;
        case LB_GETSEL:
            *result = index < 0 || index >= Count(box) ? LB_ERR : index == box.selection ? 1 : 0;
            return true;
        case LB_GETTOPINDEX:
            *result = box.top;
            return true;
        case LB_SETTOPINDEX:
            if (index < 0 || (index >= Count(box) && index != 0)) {
                *result = LB_ERR;
            } else {
                SetTop(view, box, index);
                *result = 0;
            }
            return true;
        case LB_SETTABSTOPS:
            *result = SetTabStops(view, box, index, reinterpret_cast<const int*>(lParam));
            return true;
        case LB_GETHORIZONTALEXTENT:
            *result = box.extent;
            return true;
        case LB_SETHORIZONTALEXTENT:
            box.extent = std::max(0, index);
            ClampView(view, box);
            InvalidateAll(view);
            *result = 0;
            return true;
        case WM_SETFONT:
            box.font = reinterpret_cast<HFONT>(wParam);
            if (LOWORD(lParam) != 0)
                InvalidateAll(view);
            *result = 0;
            return true;
        case WM_GETFONT:
            *result = reinterpret_cast<LRESULT>(box.font);
            return true;
        default:
            return false;
    }
}

// A data message sent from another thread, carried out on that thread. The state outlives the
// window for as long as this runs; a list destroyed meanwhile answers as a window that is gone.
LRESULT RunDataMessage(HWND hwnd, void* state, UINT message, WPARAM wParam, LPARAM lParam) {
    ListBox& box = *static_cast<ListBox*>(state);
    Guard guard(box.lock);
    if (!box.alive)
        return 0;
    if (message == WM_SETREDRAW) {
        SetRedraw(hwnd, wParam != FALSE);
        return 0;
    }
    const View& view = DataView(hwnd, box);
    // A worker fills a list with one of these a line, and empties it with one of the others an
    // entry: straight to the entries.
    if (message == LB_ADDSTRING)
        return InsertEntry(view, box, -1, reinterpret_cast<const char*>(lParam));
    if (message == LB_DELETESTRING)
        return DeleteEntry(view, box, static_cast<int>(static_cast<INT_PTR>(wParam)));
    LRESULT result = 0;
    HandleListMessage(view, box, message, wParam, lParam, &result);
    return result;
}

std::shared_ptr<ListBox> StateOf(HWND hwnd) {
    return std::static_pointer_cast<ListBox>(WindowClassState(hwnd));
}

LRESULT CALLBACK ListBoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        std::shared_ptr<ListBox> created;
        try {
            created = std::make_shared<ListBox>();
        } catch (const std::bad_alloc&) {
            return FALSE;
        }
        SetWindowClassState(hwnd, std::move(created));
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
    std::shared_ptr<ListBox> box = StateOf(hwnd);
    if (!box)
        return DefWindowProcA(hwnd, message, wParam, lParam);
    switch (message) {
        case WM_NCDESTROY: {
            // The entries go now; what is left of the list goes once no other thread holds it
            // (one that sent it data messages keeps it until it sends to another window).
            ListBoxEntries gone;
            Guard guard(box->lock);
            box->alive = false;
            std::swap(gone, box->entries);
            guard.unlock();
            SetWindowClassState(hwnd, nullptr);
            return DefWindowProcA(hwnd, message, wParam, lParam);
        }
        case WM_PAINT:
            Paint(hwnd, *box);
            return 0;
        case WM_ERASEBKGND:
            return 1;  // every cell is painted in WM_PAINT
        case WM_SETREDRAW: {
            // Under the list's lock, as from another thread: a change made meanwhile from
            // another thread comes wholly before (dropped) or after (marked for painting).
            Guard guard(box->lock);
            SetRedraw(hwnd, wParam != FALSE);
            return 0;
        }
        case WM_SIZE: {
            Guard guard(box->lock);
            View view = ViewOf(hwnd);
            ClampView(view, *box);
            InvalidateAll(view);
            return 0;
        }
        case WM_ENABLE:
            InvalidateRect(hwnd, nullptr, FALSE);
            return 0;
        case WM_SETFOCUS:
        case WM_KILLFOCUS: {
            View view;
            {
                Guard guard(box->lock);
                view = ViewOf(hwnd);
                InvalidateEntry(view, *box, box->selection);
            }
            if (view.style & LBS_NOTIFY) {
                NotifyParent(hwnd, message == WM_SETFOCUS ? LBN_SETFOCUS : LBN_KILLFOCUS);
            }
            return 0;
        }
        case WM_GETDLGCODE:
            return DLGC_WANTARROWS | DLGC_WANTCHARS;
        case WM_KEYDOWN:
            UserChange(hwnd, *box, [&](const View& view) {
                return OnKeyDown(view, *box, static_cast<int>(wParam));
            });
            return 0;
        case WM_CHAR:
            UserChange(hwnd, *box, [&](const View& view) {
                return OnChar(view, *box, static_cast<unsigned char>(wParam));
            });
            return 0;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            OnButtonDown(hwnd, *box, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam),
                         message == WM_LBUTTONDBLCLK);
            return 0;
        case WM_MOUSEMOVE:
            if (GetCapture() != hwnd)
                return 0;
            UserChange(hwnd, *box, [&](const View& view) {
                return OnMouseMove(view, *box, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
            });
            return 0;
        case WM_LBUTTONUP: {
            Guard guard(box->lock);
            bool dragged = box->drag != Drag::None;
            box->drag = Drag::None;
            guard.unlock();
            if (dragged && GetCapture() == hwnd)
                ReleaseCapture();
            return 0;
        }
        case WM_MOUSEWHEEL: {
            Guard guard(box->lock);
            OnWheel(ViewOf(hwnd), *box, GET_WHEEL_DELTA_WPARAM(wParam));
            return 0;
        }
        case WM_VSCROLL:
        case WM_HSCROLL: {
            Guard guard(box->lock);
            OnScroll(ViewOf(hwnd), *box, message == WM_VSCROLL, LOWORD(wParam),
                     static_cast<short>(HIWORD(wParam)));
            return 0;
        }
        default: {
            LRESULT result = 0;
            Guard guard(box->lock);
            if (HandleListMessage(DataView(hwnd, *box), *box, message, wParam, lParam, &result))
                return result;
            guard.unlock();
            return DefWindowProcA(hwnd, message, wParam, lParam);
        }
    }
}

}  // namespace

void RegisterListBoxClass() {
    WNDCLASSA wc{};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = ListBoxProc;
    wc.cbWndExtra = kControlExtraBytes;
    wc.lpszClassName = "LISTBOX";
    RegisterClassA(&wc);
    SetAnyThreadMessages("LISTBOX", AnyThreadMessages{IsDataMessage, RunDataMessage});
}

}  // namespace winlayer
