// How 8-bit text becomes character cells. A valid UTF-8 sequence is one character; any other
// byte of 0x80 and above is read as Windows-1252; control bytes (and the bytes that
// Windows-1252 leaves undefined) show as a visible placeholder. No text a program is given
// to show ever reaches a terminal as a control sequence.
#ifndef WINLAYER_TEXT_H
#define WINLAYER_TEXT_H

#include <cstddef>
#include <string>

namespace winlayer {

// The character shown for a control byte.
constexpr char32_t kPlaceholder = U'\uFFFD';

// Zero-width characters one glyph carries after its character; more are dropped.
constexpr int kGlyphMarks = 2;

struct Glyph {
    char32_t ch;    // what is shown: never a control character
    int width;      // cells it takes: 1, or 2 for a wide character
    size_t length;  // bytes of the input it stands for (at least 1), its marks included
    // The zero-width characters that follow `ch` and join its cell (combining marks, joiners,
    // variation selectors); 0 ends them.
    char32_t marks[kGlyphMarks] = {0, 0};
};

// Reads the glyph at the start of `bytes` (n > 0): a character and the zero-width ones that
// follow it. A zero-width character with nothing before it shows as the placeholder.
Glyph DecodeGlyph(const unsigned char* bytes, size_t n);

// Cells that `bytes` takes on screen.
int TextCells(const char* bytes, size_t n);

// Bytes of the UTF-8 sequence that `lead` starts (2 to 4), 0 when it starts none.
size_t Utf8LeadLength(unsigned char lead);

// UTF-8 form of a shown character (for drivers and tests).
std::string ToUtf8(char32_t ch);

// The 8-bit text a typed character stands for: the one Windows-1252 byte that shows as it, or,
// for a character Windows-1252 lacks, its UTF-8 bytes (which show as it again). Empty for the
// C1 controls.
std::string EightBitText(char32_t ch);

}  // namespace winlayer

#endif  // WINLAYER_TEXT_H
