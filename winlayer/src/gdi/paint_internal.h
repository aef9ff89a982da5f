// Painting helpers that the layer's controls share beyond paint.h: lines of text laid out with
// tab stops and a horizontal offset, one glyph at a time, and a narrowed clip for drawing
// inside part of a control.
#ifndef WINLAYER_PAINT_INTERNAL_H
#define WINLAYER_PAINT_INTERNAL_H

#include <winlayer/paint.h>
#include <winlayer/text.h>

#include <cstddef>
#include <vector>

#include "gdi/surface.h"

namespace winlayer {

// Where tabs stop, in cells. With no explicit stops a tab goes to the next multiple of
// `interval`; beyond the last explicit stop it does the same.
struct TabStops {
    std::vector<int> stops;  // increasing, in cells
    int interval = 8;

    int Next(int cell) const;
};

// One glyph of a laid-out line: the bytes [byte, byte + glyph.length) of the text, shown at
// cells [cell, cell + cells). A tab is shown as `cells` blanks.
struct PlacedGlyph {
    size_t byte;
    int cell;
    int cells;
    Glyph glyph;
    bool tab;
};

// Calls `visit(const PlacedGlyph&)` for every glyph of `bytes` from the left; `tabs` null shows
// a tab as the placeholder. Stops early when `visit` returns false. Returns the line's cells
// up to where it stopped.
template <typename Visit>
int LayOutLine(const char* bytes, size_t n, const TabStops* tabs, Visit&& visit) {
    const auto* text = reinterpret_cast<const unsigned char*>(bytes);
    int cell = 0;
    size_t i = 0;
    while (i < n) {
        PlacedGlyph placed{i, cell, 0, {}, false};
        if (text[i] == '\t' && tabs != nullptr) {
            placed.glyph = Glyph{U' ', 1, 1};
            placed.cells = tabs->Next(cell) - cell;
            placed.tab = true;
        } else {
            placed.glyph = DecodeGlyph(text + i, n - i);
            placed.cells = placed.glyph.width;
        }
        if (!visit(static_cast<const PlacedGlyph&>(placed)))
            return cell;
        cell += placed.cells;
        i += placed.glyph.length;
    }
    return cell;
}

// Cells of a line with its tabs expanded (tabs null: a tab is one placeholder cell).
int LineCells(const char* bytes, size_t n, const TabStops* tabs);

// Draws a line whose cell `skip` lands at client cell x; the cells before it are hidden and at
// most `width` cells are drawn (so a control can scroll text horizontally). A wide character
// cut by either edge shows as a blank. Negative colours keep the cell's colour. Returns the
// line's cells.
int PaintTextLine(HDC dc, int x, int y, const char* bytes, size_t n, int skip, int width,
                  const TabStops* tabs, int fg, int bg, unsigned flags = 0);

// One character at (x, y): a wide one takes (x, y) and (x + 1, y), or shows as the
// placeholder where its second half would fall outside the clip. `marks` (kGlyphMarks of
// them, or null) are the zero-width characters drawn in its cell.
void PutGlyph(DeviceContext& dc, int x, int y, char32_t ch, int width, int fg, int bg,
              unsigned flags, const char32_t* marks = nullptr);

// Narrows a context's clip to `rect` (client cells) for as long as it lives.
class ClipTo {
public:
    ClipTo(HDC dc, const RECT& rect);
    ~ClipTo();
    ClipTo(const ClipTo&) = delete;
    ClipTo& operator=(const ClipTo&) = delete;

private:
    DeviceContext* dc_;
    RECT saved_{};
};

}  // namespace winlayer

#endif  // WINLAYER_PAINT_INTERNAL_H
