// Drawing into a window's cell surface for the layer's controls and frames: text (8-bit bytes
// decoded as text.cpp says), single cells, fills and line-drawing frames, all clipped to the
// device context. A wide character always owns both of its cells: whatever overwrites one half
// blanks the other, so the surface never holds half a character.
#include <winlayer/paint.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "gdi/dc.h"
#include "gdi/paint_internal.h"
#include "gdi/surface.h"
#include "gdi/text_internal.h"

namespace winlayer {

namespace {

std::atomic<bool> g_threeDLook{false};

bool InClip(const DeviceContext& dc, int x, int y) {
    return x >= dc.clip.left && x < dc.clip.right && y >= dc.clip.top && y < dc.clip.bottom &&
           x >= 0 && y >= 0 && x < dc.surface->cols && y < dc.surface->rows;
}

void Blank(Cell* cell) {
    cell->ch = U' ';
    cell->wide = 0;
}

// Before (x, y) is overwritten: the other half of a wide character standing there goes blank.
void ReleaseWideHalves(Surface& surface, int x, int y) {
    Cell* cell = surface.At(x, y);
    if (cell->wide == 2) {
        Cell* left = surface.At(x - 1, y);
        if (left != nullptr && left->wide == 1)
            Blank(left);
    } else if (cell->wide == 1) {
        Cell* right = surface.At(x + 1, y);
        if (right != nullptr && right->wide == 2)
            Blank(right);
    }
}

void Put(DeviceContext& dc, int x, int y, char32_t ch, uint8_t wide, int fg, int bg,
         unsigned flags) {
    ReleaseWideHalves(*dc.surface, x, y);
    Cell* cell = dc.surface->At(x, y);
    cell->ch = ch;
    cell->wide = wide;
    cell->marks[0] = cell->marks[1] = 0;
    if (fg >= 0)
        cell->fg = static_cast<uint8_t>(fg);
    if (bg >= 0)
        cell->bg = static_cast<uint8_t>(bg);
    cell->flags = static_cast<uint8_t>(flags);
}

DeviceContext* Usable(HDC handle) {
    DeviceContext* dc = DeviceFromHandle(handle);
    if (dc == nullptr || dc->surface == nullptr)
        return nullptr;
    dc->drew = true;
    return dc;
}

// Walks a caption: '&' makes the next character the mnemonic, "&&" is one '&', and a '&' at
// the very end shows nothing. `visit(bytes, n, underline)` gets each piece to show.
template <typename Visit>
void WalkMnemonicText(const char* text, Visit&& visit) {
    const char* run = text;
    const char* p = text;
    while (*p != '\0') {
        if (*p != '&') {
            ++p;
            continue;
        }
        if (p > run)
            visit(run, static_cast<size_t>(p - run), false);
        ++p;
        if (*p == '\0') {
            run = p;
            break;
        }
        if (*p == '&') {
            visit(p, 1, false);
            ++p;
        } else {
            size_t rest = strlen(p);
            Glyph glyph = DecodeGlyph(reinterpret_cast<const unsigned char*>(p), rest);
            visit(p, glyph.length, true);
            p += glyph.length;
        }
        run = p;
    }
    if (p > run)
        visit(run, static_cast<size_t>(p - run), false);
}

}  // namespace

int TabStops::Next(int cell) const {
    for (int stop : stops) {
        if (stop > cell)
            return stop;
    }
    int step = interval > 0 ? interval : 1;
    return (cell / step + 1) * step;
}

int BrushColor(HBRUSH brush) {
    if (brush == nullptr)
        return -1;
    auto value = reinterpret_cast<uintptr_t>(brush);
    if (value > COLOR_INFOBK + 1)
        return -1;
    return static_cast<int>(value) - 1;
}

void PutGlyph(DeviceContext& dc, int x, int y, char32_t ch, int width, int fg, int bg,
              unsigned flags, const char32_t* marks) {
    if (!InClip(dc, x, y))
        return;
    if (width == 2) {
        if (InClip(dc, x + 1, y)) {
            Put(dc, x, y, ch, 1, fg, bg, flags);
            Put(dc, x + 1, y, U' ', 2, fg, bg, flags);
            if (marks != nullptr)
                std::copy(marks, marks + kGlyphMarks, dc.surface->At(x, y)->marks);
            return;
        }
        ch = kPlaceholder;
        marks = nullptr;
    }
    Put(dc, x, y, ch, 0, fg, bg, flags);
    if (marks != nullptr)
        std::copy(marks, marks + kGlyphMarks, dc.surface->At(x, y)->marks);
}

namespace {

constexpr uint64_t kEveryByte(unsigned char byte) {
    return 0x0101010101010101ull * byte;
}

// The cells of a line of 7-bit bytes: a cell a byte (a control byte shows as a one-cell
// placeholder, and so does a tab without stops) but for its tabs, found thirty-two, sixteen or
// eight bytes at a time. The last few bytes of a line are looked at as the last sixteen (or
// eight) of it, with the tabs among the bytes already counted left out. False, with nothing
// counted, when a byte is 0x80 or above. Inlined into LineCells, which every line goes through.
static_assert(std::endian::native == std::endian::little, "the first byte is the word's lowest");
[[gnu::always_inline]] inline bool SevenBitLineCells(const unsigned char* text, size_t n,
                                                     const TabStops* tabs, int* cells) {
    int cell = 0;
    size_t run = 0;  // where the bytes since the last tab start
    auto tabAt = [&](size_t at) {
        cell = tabs->Next(cell + static_cast<int>(at - run));
        run = at + 1;
    };
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i tabBytes = _mm_set1_epi8('\t');
    // Sixteen bytes from `at`, of which those before `from` are counted already.
    auto sixteen = [&](size_t at, size_t from) {
        __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
        if (_mm_movemask_epi8(block) != 0)
            return false;
        if (tabs == nullptr)
            return true;
        auto found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, tabBytes)));
        for (found &= 0xFFFFu << (from - at); found != 0; found &= found - 1)
            tabAt(at + static_cast<size_t>(std::countr_zero(found)));
        return true;
    };
    if (n >= 16) {
        for (; i + 32 <= n; i += 32) {
            __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
            __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i + 16));
            if (_mm_movemask_epi8(_mm_or_si128(low, high)) != 0)
                return false;
            if (tabs == nullptr)
                continue;
            auto found = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(low, tabBytes))) |
                         static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(high, tabBytes)))
                             << 16;
            for (; found != 0; found &= found - 1)
                tabAt(i + static_cast<size_t>(std::countr_zero(found)));
        }
        if (i + 16 <= n) {
            if (!sixteen(i, i))
                return false;
            i += 16;
        }
        if (i < n && !sixteen(n - 16, i))
            return false;
        *cells = cell + static_cast<int>(n - run);
        return true;
    }
#endif
    // 0x80 in each byte of `word` that is a tab: the bytes of word ^ tabs that are zero, found
    // without a borrow from one byte into the next.
    auto tabsOf = [](uint64_t word) {
        uint64_t x = word ^ kEveryByte('\t');
        return ~(((x & kEveryByte(0x7F)) + kEveryByte(0x7F)) | x | kEveryByte(0x7F));
    };
    // Eight bytes from `at`, of which those before `from` are counted already.
    auto eight = [&](size_t at, size_t from) {
        uint64_t word;
        memcpy(&word, text + at, sizeof word);
        if ((word & kEveryByte(0x80)) != 0)
            return false;
        if (tabs == nullptr)
            return true;
        uint64_t found = tabsOf(word) & (~uint64_t{0} << (8 * (from - at)));
        for (; found != 0; found &= found - 1)
            tabAt(at + static_cast<size_t>(std::countr_zero(found)) / 8);
        return true;
    };
    for (; i + 8 <= n; i += 8) {
        if (!eight(i, i))
            return false;
    }
    if (i < n && n >= 8) {
        if (!eight(n - 8, i))
            return false;
        i = n;
    }
    for (; i < n; ++i) {
        if (text[i] >= 0x80)
            return false;
        if (text[i] == '\t' && tabs != nullptr)
            tabAt(i);
    }
    *cells = cell + static_cast<int>(n - run);
    return true;
}

// Kept apart from LineCells, so that the 7-bit count, which nearly every line takes, does not
// pay for setting up the glyph-by-glyph one.
[[gnu::noinline]] int LaidOutLineCells(const char* bytes, size_t n, const TabStops* tabs) {
    return LayOutLine(bytes, n, tabs, [](const PlacedGlyph&) { return true; });
}

}  // namespace

int LineCells(const char* bytes, size_t n, const TabStops* tabs) {
    // Nearly every line of an answer is 7-bit, and counted without laying out each glyph. A
    // byte of 0x80 or above may begin a wide or zero-width character.
    int cells = 0;
    if (SevenBitLineCells(reinterpret_cast<const unsigned char*>(bytes), n, tabs, &cells))
        return cells;
    return LaidOutLineCells(bytes, n, tabs);
}

int PaintTextLine(HDC handle, int x, int y, const char* bytes, size_t n, int skip, int width,
                  const TabStops* tabs, int fg, int bg, unsigned flags) {
    DeviceContext* dc = Usable(handle);
    if (dc == nullptr)
        return LineCells(bytes, n, tabs);
    long long end = width == INT_MAX ? LLONG_MAX : static_cast<long long>(skip) + width;
    bool stoppedEarly = false;
    int total = LayOutLine(bytes, n, tabs, [&](const PlacedGlyph& placed) {
        if (placed.cell >= end) {
            stoppedEarly = true;
            return false;
        }
        int first = placed.cell;
        int last = placed.cell + placed.cells;  // one past
        if (last <= skip)
            return true;
        if (placed.tab || placed.glyph.width == 1) {
            long long stop = std::min<long long>(last, end);
            for (int c = std::max(first, skip); c < stop; ++c) {
                PutGlyph(*dc, x + c - skip, y, placed.glyph.ch, 1, fg, bg, flags,
                         placed.tab ? nullptr : placed.glyph.marks);
            }
        } else if (first < skip || last > end) {
            // A wide character cut by the left or right edge: its visible half is blank.
            int c = first < skip ? skip : first;
            PutGlyph(*dc, x + c - skip, y, U' ', 1, fg, bg, flags);
        } else {
            PutGlyph(*dc, x + first - skip, y, placed.glyph.ch, 2, fg, bg, flags,
                     placed.glyph.marks);
        }
        return true;
    });
    return stoppedEarly ? LineCells(bytes, n, tabs) : total;
}

int PaintText(HDC dc, int x, int y, const char* bytes, int len, int fg, int bg, unsigned flags) {
    size_t n = len < 0 ? strlen(bytes) : static_cast<size_t>(len);
    return PaintTextLine(dc, x, y, bytes, n, 0, INT_MAX, nullptr, fg, bg, flags);
}

int PaintMnemonicText(HDC dc, int x, int y, const char* text, int fg, int bg) {
    int cells = 0;
    WalkMnemonicText(text, [&](const char* bytes, size_t n, bool underline) {
        cells += PaintTextLine(dc, x + cells, y, bytes, n, 0, INT_MAX, nullptr, fg, bg,
                               underline ? unsigned{CellUnderline} : 0u);
    });
    return cells;
}

int MnemonicTextWidth(const char* text) {
    int cells = 0;
    WalkMnemonicText(text,
                     [&](const char* bytes, size_t n, bool) { cells += TextCells(bytes, n); });
    return cells;
}

char MnemonicOf(const char* text) {
    char mnemonic = 0;
    WalkMnemonicText(text, [&](const char* bytes, size_t, bool underline) {
        if (underline && mnemonic == 0) {
            unsigned char byte = static_cast<unsigned char>(bytes[0]);
            mnemonic = static_cast<char>(byte >= 'a' && byte <= 'z' ? byte - 'a' + 'A' : byte);
        }
    });
    return mnemonic;
}

void PaintCell(HDC handle, int x, int y, char32_t ch, int fg, int bg, unsigned flags) {
    DeviceContext* dc = Usable(handle);
    if (dc == nullptr)
        return;
    Glyph glyph = ShownChar(ch);
    PutGlyph(*dc, x, y, glyph.ch, glyph.width, fg, bg, flags);
}

void PaintFill(HDC handle, const RECT& rect, int bg, char32_t ch, int fg) {
    DeviceContext* dc = Usable(handle);
    if (dc == nullptr)
        return;
    Glyph glyph = ShownChar(ch);
    int left = std::max<int>(rect.left, dc->clip.left);
    int right = std::min<int>(rect.right, dc->clip.right);
    int top = std::max<int>(rect.top, dc->clip.top);
    int bottom = std::min<int>(rect.bottom, dc->clip.bottom);
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; x += glyph.width) {
            if (glyph.width == 2 && x + 1 >= right) {
                PutGlyph(*dc, x, y, U' ', 1, fg, bg, 0);
            } else {
                PutGlyph(*dc, x, y, glyph.ch, glyph.width, fg, bg, 0);
            }
        }
    }
}

void PaintFrame(HDC dc, const RECT& rect, FrameKind kind, int fg, int bg) {
    int width = rect.right - rect.left;
    int height = rect.bottom - rect.top;
    if (width <= 0 || height <= 0)
        return;
    bool isDouble = kind == FrameKind::Double;
    char32_t horizontal = isDouble ? U'═' : U'─';
    char32_t vertical = isDouble ? U'║' : U'│';
    // A raised edge is lit along the top and left and shaded along the bottom and right; a
    // sunken one the other way round. A black frame is the window-frame colour.
    int light = fg, dark = fg;
    if (kind == FrameKind::Raised) {
        light = COLOR_BTNHIGHLIGHT;
        dark = COLOR_BTNSHADOW;
    } else if (kind == FrameKind::Sunken) {
        light = COLOR_BTNSHADOW;
        dark = COLOR_BTNHIGHLIGHT;
    } else if (kind == FrameKind::Black) {
        light = dark = COLOR_WINDOWFRAME;
    }
    int left = rect.left, top = rect.top;
    int right = rect.right - 1, bottom = rect.bottom - 1;
    if (height == 1) {
        for (int x = left; x <= right; ++x)
            PaintCell(dc, x, top, horizontal, light, bg);
        return;
    }
    if (width == 1) {
        for (int y = top; y <= bottom; ++y)
            PaintCell(dc, left, y, vertical, light, bg);
        return;
    }
    PaintCell(dc, left, top, isDouble ? U'╔' : U'┌', light, bg);
    PaintCell(dc, right, top, isDouble ? U'╗' : U'┐', dark, bg);
    PaintCell(dc, left, bottom, isDouble ? U'╚' : U'└', dark, bg);
    PaintCell(dc, right, bottom, isDouble ? U'╝' : U'┘', dark, bg);
    for (int x = left + 1; x < right; ++x) {
        PaintCell(dc, x, top, horizontal, light, bg);
        PaintCell(dc, x, bottom, horizontal, dark, bg);
    }
    for (int y = top + 1; y < bottom; ++y) {
        PaintCell(dc, left, y, vertical, light, bg);
        PaintCell(dc, right, y, vertical, dark, bg);
    }
}

bool ThreeDLook() {
    return g_threeDLook.load(std::memory_order_relaxed);
}

void SetThreeDLook(bool on) {
    g_threeDLook.store(on, std::memory_order_relaxed);
}

ClipTo::ClipTo(HDC handle, const RECT& rect) : dc_(DeviceFromHandle(handle)) {
    if (dc_ == nullptr)
        return;
    saved_ = dc_->clip;
    dc_->clip.left = std::max(saved_.left, rect.left);
    dc_->clip.top = std::max(saved_.top, rect.top);
    dc_->clip.right = std::min(saved_.right, rect.right);
    dc_->clip.bottom = std::min(saved_.bottom, rect.bottom);
}

ClipTo::~ClipTo() {
    if (dc_ != nullptr)
        dc_->clip = saved_;
}

}  // namespace winlayer
