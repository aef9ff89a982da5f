// The "LISTBOX" control: an unsorted, single-selection list of 8-bit text entries, with tab
// expansion (LBS_USETABSTOPS), vertical and horizontal scrolling and scroll bars drawn in the
// client area, keyboard, mouse and wheel. The lookup's worker fills it one entry per message,
// so an entry costs O(1) and repaints only what it changes; painting covers the visible rows.
#include <windows.h>
#include <winlayer/paint.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "gdi/paint_internal.h"
#include "gdi/surface.h"
#include "user/control_util.h"
#include "user/controls.h"
#include "user/listbox_entries.h"

namespace winlayer {

namespace {

constexpr int kDefaultTabDialogUnits = 32;
constexpr int kDialogUnitsPerColumn = 4;
constexpr int kWheelRows = 3;
// Widths beyond this are counted as this: no one scrolls further right.
constexpr int kMaxTrackedWidth = 65535;

// How many entries have each width, so that the widest one is known after any removal without
// a pass over the list.
class WidthCounts {
public:
    void Add(int width) {
        width = std::min(width, kMaxTrackedWidth);
        if (static_cast<size_t>(width) >= counts_.size())
            counts_.resize(width + 1, 0);
        ++counts_[width];
        widest_ = std::max(widest_, width);
    }
    void Remove(int width) {
        width = std::min(width, kMaxTrackedWidth);
        if (static_cast<size_t>(width) >= counts_.size() || counts_[width] == 0)
            return;
        --counts_[width];
        while (widest_ > 0 && counts_[widest_] == 0)
            --widest_;
    }
    void Clear() {
        counts_.clear();
        widest_ = 0;
    }
    int Widest() const { return widest_; }

private:
    std::vector<uint32_t> counts_;
    int widest_ = 0;
};

enum class Drag { None, Rows, VerticalThumb, HorizontalThumb };

struct ListBox {
    ListBoxEntries entries;
    WidthCounts widths;
    TabStops tabs;
    int top = 0;         // first visible entry
    int selection = -1;  // LB_ERR: none
    int scroll = 0;      // cells scrolled to the left
    int extent = 0;      // LB_SETHORIZONTALEXTENT, in cells
    int wheelRemainder = 0;
    Drag drag = Drag::None;
    int dragGrab = 0;  // where in the thumb it was taken
};

// Where things are in the client area for the current size and style.
struct Layout {
    int cols = 0, rows = 0;
    bool verticalBar = false, horizontalBar = false;
    int textCols = 0, textRows = 0;
};

// A scroll bar's thumb: its first cell and length along the track (cells after the arrow).
struct Thumb {
    bool enabled = false;
    int start = 0;
    int length = 0;
    bool operator==(const Thumb&) const = default;
};

LONG Style(HWND hwnd) {
    return GetWindowLongA(hwnd, GWL_STYLE);
}

Layout LayOut(HWND hwnd) {
    Layout layout;
    ClientSize(hwnd, &layout.cols, &layout.rows);
    LONG style = Style(hwnd);
    layout.verticalBar = (style & WS_VSCROLL) && layout.cols >= 2;
    layout.horizontalBar = (style & WS_HSCROLL) && layout.rows >= 2;
    layout.textCols = layout.cols - (layout.verticalBar ? 1 : 0);
    layout.textRows = layout.rows - (layout.horizontalBar ? 1 : 0);
    return layout;
}

int Count(const ListBox& box) {
    return static_cast<int>(box.entries.Count());
}

const TabStops* TabsFor(HWND hwnd, const ListBox& box) {
    return (Style(hwnd) & LBS_USETABSTOPS) ? &box.tabs : nullptr;
}

int EntryCells(std::string_view text, const TabStops* tabs) {
    return LineCells(text.data(), text.size(), tabs);
}

int MaxTop(const ListBox& box, const Layout& layout) {
    return std::max(0, Count(box) - std::max(1, layout.textRows));
}

int ContentCells(const ListBox& box) {
    return std::max(box.widths.Widest(), box.extent);
}

int MaxScroll(const ListBox& box, const Layout& layout) {
    return std::max(0, ContentCells(box) - layout.textCols);
}

// A thumb along a track of `track` cells for a view of `visible` out of `total` at `position`
// (0 .. maxPosition).
Thumb ThumbFor(int track, int visible, int total, int position, int maxPosition) {
    Thumb thumb;
    if (track < 1 || maxPosition <= 0)
        return thumb;
    thumb.enabled = true;
    long long length = static_cast<long long>(track) * visible / std::max(total, 1);
    thumb.length = static_cast<int>(std::clamp<long long>(length, 1, track));
    long long room = track - thumb.length;
    thumb.start = static_cast<int>((room * position + maxPosition / 2) / maxPosition);
    return thumb;
}

Thumb VerticalThumb(const ListBox& box, const Layout& layout) {
    if (!layout.verticalBar)
        return {};
    return ThumbFor(layout.textRows - 2, layout.textRows, Count(box), box.top, MaxTop(box, layout));
}

Thumb HorizontalThumb(const ListBox& box, const Layout& layout) {
    if (!layout.horizontalBar)
        return {};
    return ThumbFor(layout.textCols - 2, layout.textCols, ContentCells(box), box.scroll,
                    MaxScroll(box, layout));
}

void InvalidateAll(HWND hwnd) {
    InvalidateRect(hwnd, nullptr, FALSE);
}

// Rows [from, to) of the text area, as far as they are visible.
void InvalidateRows(HWND hwnd, const Layout& layout, int from, int to) {
    from = std::max(from, 0);
    to = std::min(to, layout.textRows);
    if (from >= to)
        return;
    RECT rows{0, from, layout.textCols, to};
    InvalidateRect(hwnd, &rows, FALSE);
}

void InvalidateEntry(HWND hwnd, const ListBox& box, const Layout& layout, int index) {
    if (index < 0)
        return;
    InvalidateRows(hwnd, layout, index - box.top, index - box.top + 1);
}

// Repaints the scroll bars whose thumbs moved or changed size since `vertical`/`horizontal`.
void InvalidateBarsIfChanged(HWND hwnd, const ListBox& box, const Layout& layout,
                             const Thumb& vertical, const Thumb& horizontal) {
    if (layout.verticalBar && !(VerticalThumb(box, layout) == vertical)) {
        RECT bar{layout.textCols, 0, layout.cols, layout.textRows};
        InvalidateRect(hwnd, &bar, FALSE);
    }
    if (layout.horizontalBar && !(HorizontalThumb(box, layout) == horizontal)) {
        RECT bar{0, layout.textRows, layout.textCols, layout.rows};
        InvalidateRect(hwnd, &bar, FALSE);
    }
}

// Brings top and scroll back inside their ranges (after a removal or a resize); repaints
// everything when that moved the view.
void ClampView(HWND hwnd, ListBox& box, const Layout& layout) {
    int top = std::clamp(box.top, 0, MaxTop(box, layout));
    int scroll = std::clamp(box.scroll, 0, MaxScroll(box, layout));
    if (top != box.top || scroll != box.scroll) {
        box.top = top;
        box.scroll = scroll;
        InvalidateAll(hwnd);
    }
}

void SetTop(HWND hwnd, ListBox& box, int top) {
    Layout layout = LayOut(hwnd);
    top = std::clamp(top, 0, MaxTop(box, layout));
    if (top == box.top)
        return;
    box.top = top;
    InvalidateAll(hwnd);
}

void SetScroll(HWND hwnd, ListBox& box, int scroll) {
    Layout layout = LayOut(hwnd);
    scroll = std::clamp(scroll, 0, MaxScroll(box, layout));
    if (scroll == box.scroll)
        return;
    box.scroll = scroll;
    InvalidateAll(hwnd);
}

void EnsureVisible(HWND hwnd, ListBox& box, int index) {
    Layout layout = LayOut(hwnd);
    int rows = std::max(1, layout.textRows);
    if (index < box.top) {
        SetTop(hwnd, box, index);
    } else if (index >= box.top + rows) {
        SetTop(hwnd, box, index - rows + 1);
    }
}

// Selects `index` (clamped to the entries) and scrolls it into view; tells the parent when the
// user made the change and the style asks for it.
void Select(HWND hwnd, ListBox& box, int index, bool byUser) {
    int count = Count(box);
    if (count == 0)
        return;
    index = std::clamp(index, 0, count - 1);
    bool changed = index != box.selection;
    if (changed) {
        Layout layout = LayOut(hwnd);
        InvalidateEntry(hwnd, box, layout, box.selection);
        InvalidateEntry(hwnd, box, layout, index);
        box.selection = index;
    }
    EnsureVisible(hwnd, box, index);
    if (changed && byUser && (Style(hwnd) & LBS_NOTIFY))
        NotifyParent(hwnd, LBN_SELCHANGE);
}

// ---- Entries ------------------------------------------------------------------------------

LRESULT InsertEntry(HWND hwnd, ListBox& box, int index, const char* text) {
    if (text == nullptr)
        text = "";
    int count = Count(box);
    if (index < 0)
        index = count;
    if (index > count)
        return LB_ERR;
    Layout layout = LayOut(hwnd);
    Thumb vertical = VerticalThumb(box, layout);
    Thumb horizontal = HorizontalThumb(box, layout);
    std::string_view entry(text);  // an entry ends at its first zero byte
    int cells = EntryCells(entry, TabsFor(hwnd, box));
    try {
        box.widths.Add(cells);
    } catch (const std::bad_alloc&) {
        return LB_ERRSPACE;
    }
    if (!box.entries.Insert(static_cast<size_t>(index), entry)) {
        box.widths.Remove(cells);
        return LB_ERRSPACE;
    }
    if (box.selection >= index)
        ++box.selection;
    // The rows from the new entry down change, those above it do not; an entry above the view
    // moves the view along with the entries it shows.
    if (index < box.top) {
        ++box.top;
    } else {
        InvalidateRows(hwnd, layout, index - box.top, layout.textRows);
    }
    InvalidateBarsIfChanged(hwnd, box, layout, vertical, horizontal);
    return index;
}

LRESULT DeleteEntry(HWND hwnd, ListBox& box, int index) {
    if (index < 0 || index >= Count(box))
        return LB_ERR;
    Layout layout = LayOut(hwnd);
    Thumb vertical = VerticalThumb(box, layout);
    Thumb horizontal = HorizontalThumb(box, layout);
    box.widths.Remove(EntryCells(box.entries.Text(index), TabsFor(hwnd, box)));
    box.entries.Erase(static_cast<size_t>(index));
    if (box.selection == index) {
        box.selection = -1;
    } else if (box.selection > index) {
        --box.selection;
    }
    if (index < box.top) {
        --box.top;  // the same entries stay in view
    } else {
        InvalidateRows(hwnd, layout, index - box.top, layout.textRows);
    }
    ClampView(hwnd, box, layout);
    InvalidateBarsIfChanged(hwnd, box, layout, vertical, horizontal);
    return Count(box);
}

void ResetContent(HWND hwnd, ListBox& box) {
    box.entries.Clear();
    box.widths.Clear();
    box.top = 0;
    box.selection = -1;
    box.scroll = 0;
    InvalidateAll(hwnd);
}

void RecountWidths(HWND hwnd, ListBox& box) {
    box.widths.Clear();
    const TabStops* tabs = TabsFor(hwnd, box);
    for (size_t i = 0; i < box.entries.Count(); ++i) {
        box.widths.Add(EntryCells(box.entries.Text(i), tabs));
    }
}

int DialogUnitsToColumns(int units) {
    return std::max(1, (units + kDialogUnitsPerColumn / 2) / kDialogUnitsPerColumn);
}

LRESULT SetTabStops(HWND hwnd, ListBox& box, int count, const int* units) {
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
    RecountWidths(hwnd, box);
    ClampView(hwnd, box, LayOut(hwnd));
    InvalidateAll(hwnd);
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
    Layout layout = LayOut(hwnd);
    ControlColors colors =
        QueryControlColors(hwnd, dc, WM_CTLCOLORLISTBOX, COLOR_WINDOWTEXT, COLOR_WINDOW);
    if (!IsWindowEnabled(hwnd))
        colors.fg = COLOR_GRAYTEXT;
    const TabStops* tabs = TabsFor(hwnd, box);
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
            PaintTextLine(dc, 0, row, text.data(), text.size(), box.scroll, layout.textCols, tabs,
                          fg, bg);
        }
    }
    if (layout.verticalBar)
        PaintVerticalBar(dc, box, layout);
    if (layout.horizontalBar)
        PaintHorizontalBar(dc, box, layout);
    EndPaint(hwnd, &ps);
}

// ---- Input --------------------------------------------------------------------------------

void OnKeyDown(HWND hwnd, ListBox& box, int vk) {
    Layout layout = LayOut(hwnd);
    int page = std::max(1, layout.textRows - 1);
    int current = box.selection;
    switch (vk) {
        case VK_UP:
            Select(hwnd, box, current < 0 ? box.top : current - 1, true);
            break;
        case VK_DOWN:
            Select(hwnd, box, current < 0 ? box.top : current + 1, true);
            break;
        case VK_PRIOR:
            Select(hwnd, box, (current < 0 ? box.top : current) - page, true);
            break;
        case VK_NEXT:
            Select(hwnd, box, (current < 0 ? box.top : current) + page, true);
            break;
        case VK_HOME:
            Select(hwnd, box, 0, true);
            break;
        case VK_END:
            Select(hwnd, box, Count(box) - 1, true);
            break;
        case VK_LEFT:
            SetScroll(hwnd, box, box.scroll - 1);
            break;
        case VK_RIGHT:
            SetScroll(hwnd, box, box.scroll + 1);
            break;
        default:
            break;
    }
}

// A typed character selects the next entry that starts with it, as in any list box.
void OnChar(HWND hwnd, ListBox& box, unsigned char ch) {
    int count = Count(box);
    if (ch <= ' ' || ch == 0x7F || count == 0)
        return;
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
    for (int step = 1; step <= count; ++step) {
        int index = (box.selection + step) % count;
        if (index < 0)
            index += count;
        std::string_view text = box.entries.Text(index);
        if (!text.empty() && lower(static_cast<unsigned char>(text[0])) == lower(ch)) {
            Select(hwnd, box, index, true);
            return;
        }
    }
}

// Moves a thumb taken at `dragGrab` so that it stands at `along` cells down/right its track.
int PositionForThumb(int along, int grab, const Thumb& thumb, int track, int maxPosition) {
    int room = track - thumb.length;
    if (room <= 0)
        return 0;
    int start = std::clamp(along - grab, 0, room);
    return (start * maxPosition + room / 2) / room;
}

void OnScrollBarClick(HWND hwnd, ListBox& box, const Layout& layout, bool vertical, int along) {
    Thumb thumb = vertical ? VerticalThumb(box, layout) : HorizontalThumb(box, layout);
    int length = vertical ? layout.textRows : layout.textCols;
    int page = std::max(1, (vertical ? layout.textRows : layout.textCols) - 1);
    int position = vertical ? box.top : box.scroll;
    auto scrollTo = [&](int value) {
        if (vertical) {
            SetTop(hwnd, box, value);
        } else {
            SetScroll(hwnd, box, value);
        }
    };
    if (along == 0) {
        scrollTo(position - 1);
    } else if (along == length - 1) {
        scrollTo(position + 1);
    } else if (thumb.enabled) {
        int inTrack = along - 1;
        if (inTrack < thumb.start) {
            scrollTo(position - page);
        } else if (inTrack >= thumb.start + thumb.length) {
            scrollTo(position + page);
        } else {
            box.drag = vertical ? Drag::VerticalThumb : Drag::HorizontalThumb;
            box.dragGrab = inTrack - thumb.start;
            SetCapture(hwnd);
        }
    }
}

void OnButtonDown(HWND hwnd, ListBox& box, int x, int y, bool doubleClick) {
    if (GetFocus() != hwnd)
        SetFocus(hwnd);
    Layout layout = LayOut(hwnd);
    if (layout.verticalBar && x == layout.textCols) {
        if (y < layout.textRows)
            OnScrollBarClick(hwnd, box, layout, true, y);
        return;
    }
    if (layout.horizontalBar && y == layout.textRows) {
        if (x < layout.textCols)
            OnScrollBarClick(hwnd, box, layout, false, x);
        return;
    }
    int index = box.top + y;
    if (y < 0 || index >= Count(box))
        return;
    Select(hwnd, box, index, true);
    box.drag = Drag::Rows;
    SetCapture(hwnd);
    if (doubleClick && (Style(hwnd) & LBS_NOTIFY))
        NotifyParent(hwnd, LBN_DBLCLK);
}

void OnMouseMove(HWND hwnd, ListBox& box, int x, int y) {
    if (box.drag == Drag::None || GetCapture() != hwnd)
        return;
    Layout layout = LayOut(hwnd);
    switch (box.drag) {
        case Drag::Rows:
            Select(hwnd, box, box.top + std::clamp(y, -1, layout.textRows), true);
            break;
        case Drag::VerticalThumb:
            SetTop(hwnd, box,
                   PositionForThumb(y - 1, box.dragGrab, VerticalThumb(box, layout),
                                    layout.textRows - 2, MaxTop(box, layout)));
            break;
        case Drag::HorizontalThumb:
            SetScroll(hwnd, box,
                      PositionForThumb(x - 1, box.dragGrab, HorizontalThumb(box, layout),
                                       layout.textCols - 2, MaxScroll(box, layout)));
            break;
        case Drag::None:
            break;
    }
}

void OnWheel(HWND hwnd, ListBox& box, int delta) {
    box.wheelRemainder += delta;
    int notches = box.wheelRemainder / WHEEL_DELTA;
    box.wheelRemainder -= notches * WHEEL_DELTA;
    if (notches != 0)
        SetTop(hwnd, box, box.top - notches * kWheelRows);
}

LRESULT HandleListMessage(HWND hwnd, ListBox& box, UINT message, WPARAM wParam, LPARAM lParam) {
    int index = static_cast<int>(static_cast<INT_PTR>(wParam));
    switch (message) {
        case LB_ADDSTRING:
            return InsertEntry(hwnd, box, -1, reinterpret_cast<const char*>(lParam));
        case LB_INSERTSTRING:
            return InsertEntry(hwnd, box, index, reinterpret_cast<const char*>(lParam));
        case LB_DELETESTRING:
            return DeleteEntry(hwnd, box, index);
        case LB_RESETCONTENT:
            ResetContent(hwnd, box);
            return 0;
        case LB_GETCOUNT:
            return Count(box);
        case LB_GETTEXT:
            return GetText(box, index, reinterpret_cast<char*>(lParam));
        case LB_GETTEXTLEN:
            if (index < 0 || index >= Count(box))
                return LB_ERR;
            return static_cast<LRESULT>(box.entries.Text(index).size());
        case LB_GETCURSEL:
            return box.selection;
        case LB_SETCURSEL:
            if (index == -1) {
                InvalidateEntry(hwnd, box, LayOut(hwnd), box.selection);
                box.selection = -1;
                return LB_ERR;  // no error, but this is what -1 answers
            }
            if (index < 0 || index >= Count(box))
                return LB_ERR;
            Select(hwnd, box, index, false);
            return index;
        case LB_GETSEL:
            if (index < 0 || index >= Count(box))
                return LB_ERR;
            return index == box.selection ? 1 : 0;
        case LB_GETTOPINDEX:
            return box.top;
        case LB_SETTOPINDEX:
            if (index < 0 || (index >= Count(box) && index != 0))
                return LB_ERR;
            SetTop(hwnd, box, index);
            return 0;
        case LB_SETTABSTOPS:
            return SetTabStops(hwnd, box, index, reinterpret_cast<const int*>(lParam));
        case LB_GETHORIZONTALEXTENT:
            return box.extent;
        case LB_SETHORIZONTALEXTENT:
            box.extent = std::max(0, index);
            ClampView(hwnd, box, LayOut(hwnd));
            InvalidateAll(hwnd);
            return 0;
        default:
            return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

LRESULT CALLBACK ListBoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* created = new (std::nothrow) ListBox;
        if (created == nullptr)
            return FALSE;
        SetControlState(hwnd, created);
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
    ListBox* box = ControlState<ListBox>(hwnd);
    if (box == nullptr)
        return DefWindowProcA(hwnd, message, wParam, lParam);
    switch (message) {
        case WM_NCDESTROY:
            SetControlState<ListBox>(hwnd, nullptr);
            delete box;
            return DefWindowProcA(hwnd, message, wParam, lParam);
        case WM_PAINT:
            Paint(hwnd, *box);
            return 0;
        case WM_ERASEBKGND:
            return 1;  // every cell is painted in WM_PAINT
        case WM_SIZE:
            ClampView(hwnd, *box, LayOut(hwnd));
            InvalidateAll(hwnd);
            return 0;
        case WM_ENABLE:
            InvalidateAll(hwnd);
            return 0;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            InvalidateEntry(hwnd, *box, LayOut(hwnd), box->selection);
            if (Style(hwnd) & LBS_NOTIFY) {
                NotifyParent(hwnd, message == WM_SETFOCUS ? LBN_SETFOCUS : LBN_KILLFOCUS);
            }
            return 0;
        case WM_GETDLGCODE:
            return DLGC_WANTARROWS | DLGC_WANTCHARS;
        case WM_KEYDOWN:
            OnKeyDown(hwnd, *box, static_cast<int>(wParam));
            return 0;
        case WM_CHAR:
            OnChar(hwnd, *box, static_cast<unsigned char>(wParam));
            return 0;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            OnButtonDown(hwnd, *box, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam),
                         message == WM_LBUTTONDBLCLK);
            return 0;
        case WM_MOUSEMOVE:
            OnMouseMove(hwnd, *box, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
            return 0;
        case WM_LBUTTONUP:
            if (box->drag != Drag::None) {
                box->drag = Drag::None;
                if (GetCapture() == hwnd)
                    ReleaseCapture();
            }
            return 0;
        case WM_MOUSEWHEEL:
            OnWheel(hwnd, *box, GET_WHEEL_DELTA_WPARAM(wParam));
            return 0;
        default:
            return HandleListMessage(hwnd, *box, message, wParam, lParam);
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
}

}  // namespace winlayer
