// How 8-bit text becomes character cells: valid UTF-8 first, any other byte as Windows-1252,
// and everything that a terminal would take as a control (C0, DEL, C1, zero-width and format
// characters) as the placeholder, so that no byte of text from outside can steer the terminal and
// no two characters ever share a cell.
#include <winlayer/text.h>

#include <iterator>

#include <locale.h>
#include <wchar.h>

#include "gdi/text_internal.h"

namespace winlayer {

namespace {

// Windows-1252 for 0x80..0x9F, eight bytes a row; 0 marks the five bytes it leaves undefined.
// clang-format off
constexpr char32_t kWindows1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};
// clang-format on

// The C library's width table speaks only in a UTF-8 locale. The locale is switched for the
// calling thread alone, around each look-up, so the process's own locale is never touched.
locale_t Utf8Locale() {
    static const locale_t locale = [] {
        locale_t made = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        if (made == static_cast<locale_t>(0)) {
            made = newlocale(LC_CTYPE_MASK, "en_US.UTF-8", static_cast<locale_t>(0));
        }
        return made;
    }();
    return locale;
}

// Used only when the system has no UTF-8 locale at all: the East Asian wide blocks.
int FallbackWidth(char32_t ch) {
    if ((ch >= 0x0300 && ch <= 0x036F) || (ch >= 0x200B && ch <= 0x200F) ||
        (ch >= 0x2060 && ch <= 0x2064) || (ch >= 0xFE00 && ch <= 0xFE0F) || ch == 0xFEFF ||
        (ch >= 0xE0100 && ch <= 0xE01EF))
        return 0;  // combining diacritics, zero-width spaces and joiners, variation selectors
    if ((ch >= 0x1100 && ch <= 0x115F) || (ch >= 0x2E80 && ch <= 0x303E) ||
        (ch >= 0x3041 && ch <= 0x33FF) || (ch >= 0x3400 && ch <= 0x4DBF) ||
        (ch >= 0x4E00 && ch <= 0x9FFF) || (ch >= 0xA000 && ch <= 0xA4CF) ||
        (ch >= 0xAC00 && ch <= 0xD7A3) || (ch >= 0xF900 && ch <= 0xFAFF) ||
        (ch >= 0xFE30 && ch <= 0xFE4F) || (ch >= 0xFF00 && ch <= 0xFF60) ||
        (ch >= 0xFFE0 && ch <= 0xFFE6) || (ch >= 0x1F300 && ch <= 0x1F64F) ||
        (ch >= 0x1F900 && ch <= 0x1F9FF) || (ch >= 0x20000 && ch <= 0x3FFFD)) {
        return 2;
    }
    return 1;
}

int LibraryWidth(char32_t ch) {
    locale_t utf8 = Utf8Locale();
    if (utf8 == static_cast<locale_t>(0))
        return FallbackWidth(ch);
    locale_t previous = uselocale(utf8);
    int width = wcwidth(static_cast<wchar_t>(ch));
    uselocale(previous);
    return width;
}

Glyph Placeholder(size_t length) {
    return Glyph{kPlaceholder, 1, length};
}

bool IsContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// Length of the valid UTF-8 sequence at the start of `bytes`, 0 when there is none. Rejects
// overlong forms, surrogates and anything above U+10FFFF by the ranges of the second byte.
size_t Utf8SequenceLength(const unsigned char* bytes, size_t n, char32_t* decoded) {
    unsigned char lead = bytes[0];
    size_t length;
    unsigned char secondLow = 0x80, secondHigh = 0xBF;
    char32_t value;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        if (lead == 0xE0)
            secondLow = 0xA0;  // overlong below U+0800
        if (lead == 0xED)
            secondHigh = 0x9F;  // surrogates U+D800..U+DFFF
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        if (lead == 0xF0)
            secondLow = 0x90;  // overlong below U+10000
        if (lead == 0xF4)
            secondHigh = 0x8F;  // above U+10FFFF
    } else {
        return 0;
    }
    if (n < length)
        return 0;
    if (bytes[1] < secondLow || bytes[1] > secondHigh)
        return 0;
    for (size_t i = 1; i < length; ++i) {
        if (!IsContinuation(bytes[i]))
            return 0;
        value = (value << 6) | (bytes[i] & 0x3F);
    }
    *decoded = value;
    return length;
}

// A zero-width character that may join the cell before it: combining marks, joiners,
// variation selectors and the like. Not the ones that reorder or break the line, which a
// terminal could act on: those stay placeholders.
bool JoinsTheCellBefore(char32_t ch) {
    if (ch < 0x0300 || ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF))
        return false;
    if (ch == 0x061C || ch == 0x200E || ch == 0x200F || (ch >= 0x2028 && ch <= 0x202E) ||
        (ch >= 0x2066 && ch <= 0x2069) || (ch >= 0xFFF9 && ch <= 0xFFFB)) {
        return false;
    }
    return LibraryWidth(ch) == 0;
}

}  // namespace

Glyph ShownChar(char32_t ch) {
    if (ch < 0x20 || (ch >= 0x7F && ch < 0xA0))
        return Placeholder(1);
    if (ch < 0x7F)
        return Glyph{ch, 1, 1};
    if (ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF))
        return Placeholder(1);
    // The soft hyphen is invisible, or zero-width, in many terminals.
    if (ch == 0x00AD)
        return Glyph{U'-', 1, 1};
    if (ch < 0x0300)
        return Glyph{ch, 1, 1};  // Latin: one cell each, no table needed
    int width = LibraryWidth(ch);
    if (width == 2)
        return Glyph{ch, 2, 1};
    if (width == 1)
        return Glyph{ch, 1, 1};
    // Combining, zero-width, format (bidirectional overrides) and unassigned characters.
    return Placeholder(1);
}

namespace {

// The character at the start of `bytes` alone, without the zero-width ones after it.
Glyph DecodeCharacter(const unsigned char* bytes, size_t n) {
    unsigned char lead = bytes[0];
    if (lead < 0x80)
        return ShownChar(lead);
    char32_t decoded = 0;
    size_t length = Utf8SequenceLength(bytes, n, &decoded);
    if (length > 0) {
        Glyph glyph = ShownChar(decoded);
        glyph.length = length;
        return glyph;
    }
    // Not UTF-8: the byte alone, as Windows-1252 (Latin-1 from 0xA0 on).
    char32_t ch = lead >= 0xA0 ? char32_t{lead} : kWindows1252High[lead - 0x80];
    if (ch == 0)
        return Placeholder(1);
    return ShownChar(ch);
}

}  // namespace

Glyph DecodeGlyph(const unsigned char* bytes, size_t n) {
    Glyph glyph = DecodeCharacter(bytes, n);
    if (glyph.ch == kPlaceholder)
        return glyph;  // a control, or a zero-width character with nothing before it
    // The zero-width characters that follow join this cell.
    int marks = 0;
    while (glyph.length < n) {
        char32_t next = 0;
        size_t nextLength = Utf8SequenceLength(bytes + glyph.length, n - glyph.length, &next);
        if (nextLength == 0 || !JoinsTheCellBefore(next))
            break;
        if (marks < kGlyphMarks)
            glyph.marks[marks++] = next;
        glyph.length += nextLength;
    }
    return glyph;
}

int TextCells(const char* bytes, size_t n) {
    const auto* text = reinterpret_cast<const unsigned char*>(bytes);
    int cells = 0;
    size_t i = 0;
    while (i < n) {
        Glyph glyph = DecodeGlyph(text + i, n - i);
        cells += glyph.width;
        i += glyph.length;
    }
    return cells;
}

std::string EightBitText(char32_t ch) {
    if (ch < 0x80 || (ch >= 0xA0 && ch <= 0xFF))
        return std::string(1, static_cast<char>(ch));
    if (ch <= 0x9F)
        return {};
    for (size_t i = 0; i < std::size(kWindows1252High); ++i) {
        if (kWindows1252High[i] != 0 && kWindows1252High[i] == ch)
            return std::string(1, static_cast<char>(0x80 + i));
    }
    return ToUtf8(ch);
}

size_t Utf8LeadLength(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

std::string ToUtf8(char32_t ch) {
    std::string out;
    if (ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF))
        ch = kPlaceholder;
    if (ch < 0x80) {
        out += static_cast<char>(ch);
    } else if (ch < 0x800) {
        out += static_cast<char>(0xC0 | (ch >> 6));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else if (ch < 0x10000) {
        out += static_cast<char>(0xE0 | (ch >> 12));
        out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (ch >> 18));
        out += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    }
    return out;
}

}  // namespace winlayer
