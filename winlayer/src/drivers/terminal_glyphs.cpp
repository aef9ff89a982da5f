// The characters the terminal driver puts on the screen: never a control character, never a
// character whose width would shift the rest of the row, and only ASCII (with the terminal's
// line-drawing set) when the locale is not UTF-8.
#include "terminal_glyphs.h"

#include <wchar.h>

#include <utility>

namespace winlayer::terminal {
namespace {

constexpr char32_t kPlaceholder = 0xFFFD;

bool IsControlOrInvalid(char32_t ch) {
    return ch < 0x20 || (ch >= 0x7F && ch <= 0x9F) || (ch >= 0xD800 && ch <= 0xDFFF) ||
           ch > 0x10FFFF;
}

// The ASCII letter nearest to each of U+00A0..U+00FF.
constexpr char kLatin1Ascii[] =
    " !cL?Y|S\"ca<--r-"
    "o+23'uP.,1o>????"
    "AAAAAAACEEEEIIII"
    "DNOOOOOxOUUUUYPs"
    "aaaaaaaceeeeiiii"
    "dnooooo/ouuuuypy";

// The terminal's own line-drawing and block characters for box drawing (single and double
// lines alike), shades and arrows; null for other characters.
const cchar_t* LineDrawing(char32_t ch) {
    // Built on each use: ncurses sets the WACS_ characters up with the terminal.
    const std::pair<char32_t, const cchar_t*> table[] = {
        {0x2500, WACS_HLINE},    {0x2550, WACS_HLINE},    {0x2502, WACS_VLINE},
        {0x2551, WACS_VLINE},    {0x250C, WACS_ULCORNER}, {0x2554, WACS_ULCORNER},
        {0x256D, WACS_ULCORNER}, {0x2510, WACS_URCORNER}, {0x2557, WACS_URCORNER},
        {0x256E, WACS_URCORNER}, {0x2514, WACS_LLCORNER}, {0x255A, WACS_LLCORNER},
        {0x2570, WACS_LLCORNER}, {0x2518, WACS_LRCORNER}, {0x255D, WACS_LRCORNER},
        {0x256F, WACS_LRCORNER}, {0x251C, WACS_LTEE},     {0x2560, WACS_LTEE},
        {0x2524, WACS_RTEE},     {0x2563, WACS_RTEE},     {0x252C, WACS_TTEE},
        {0x2566, WACS_TTEE},     {0x2534, WACS_BTEE},     {0x2569, WACS_BTEE},
        {0x253C, WACS_PLUS},     {0x256C, WACS_PLUS},     {0x2588, WACS_BLOCK},
        {0x2591, WACS_BOARD},    {0x2592, WACS_CKBOARD},  {0x2593, WACS_CKBOARD},
        {0x2191, WACS_UARROW},   {0x25B2, WACS_UARROW},   {0x2193, WACS_DARROW},
        {0x25BC, WACS_DARROW},   {0x2190, WACS_LARROW},   {0x25C0, WACS_LARROW},
        {0x25C4, WACS_LARROW},   {0x2192, WACS_RARROW},   {0x25B6, WACS_RARROW},
        {0x25BA, WACS_RARROW},   {0x2022, WACS_BULLET},
    };
    for (const auto& [shown, glyph] : table) {
        if (shown == ch)
            return glyph;
    }
    return nullptr;
}

char NearestAscii(char32_t ch) {
    if (ch >= 0x20 && ch < 0x7F)
        return static_cast<char>(ch);
    if (ch >= 0xA0 && ch <= 0xFF)
        return kLatin1Ascii[ch - 0xA0];
    // The punctuation of Windows-1252 beyond Latin-1.
    constexpr std::pair<char32_t, char> kPunctuation[] = {
        {0x2018, '\''}, {0x2019, '\''}, {0x201A, '\''}, {0x201C, '"'}, {0x201D, '"'},
        {0x201E, '"'},  {0x2013, '-'},  {0x2014, '-'},  {0x2026, '.'}, {0x20AC, 'E'},
    };
    for (const auto& [shown, ascii] : kPunctuation) {
        if (shown == ch)
            return ascii;
    }
    return '?';
}

// Zero-width characters that make a terminal join or restyle the characters around them as it
// sees fit (the joiner, variation selectors, the keycap, tags), and so draw the whole in more or
// fewer cells than its parts: they are left out, and the parts show as themselves.
bool Reshapes(char32_t ch) {
    return ch == 0x200D || (ch >= 0xFE00 && ch <= 0xFE0F) || ch == 0x20E3 ||
           (ch >= 0xE0000 && ch <= 0xE007F) || (ch >= 0xE0100 && ch <= 0xE01EF);
}

// The regional indicators, which a terminal pairs into flags: shown as their letters.
bool IsRegionalIndicator(char32_t ch) {
    return ch >= 0x1F1E6 && ch <= 0x1F1FF;
}

// The skin tone modifiers, which a terminal joins to the emoji before them.
bool IsEmojiModifier(char32_t ch) {
    return ch >= 0x1F3FB && ch <= 0x1F3FF;
}

// The marks of a cell that are drawn with it.
int ShownMarks(const char32_t* marks, char32_t shown[2]) {
    int count = 0;
    for (int i = 0; marks != nullptr && i < 2 && marks[i] != 0; ++i) {
        if (Reshapes(marks[i]))
            continue;
        // Only what the terminal itself takes as zero-width, so the row keeps its place.
        if (wcwidth(static_cast<wchar_t>(marks[i])) != 0)
            break;
        shown[count++] = marks[i];
    }
    return count;
}

void Set(cchar_t& out, wchar_t ch, attr_t attrs, int pair, const char32_t* marks = nullptr) {
    wchar_t text[4] = {ch, L'\0', L'\0', L'\0'};
    char32_t shown[2];
    int count = ShownMarks(marks, shown);
    for (int i = 0; i < count; ++i)
        text[1 + i] = static_cast<wchar_t>(shown[i]);
    setcchar(&out, text, attrs, 0, &pair);
}

}  // namespace

int CellGlyph(char32_t ch, bool wide, bool utf8, attr_t attrs, int pair, cchar_t& out,
              const char32_t* marks) {
    if (IsControlOrInvalid(ch))
        ch = kPlaceholder;
    if (!utf8) {
        if (const cchar_t* lineDrawing = LineDrawing(ch)) {
            wchar_t text[CCHARW_MAX + 1] = {};
            attr_t acsAttrs = 0;
            short acsPair = 0;
            getcchar(lineDrawing, text, &acsAttrs, &acsPair, nullptr);
            setcchar(&out, text, acsAttrs | attrs, 0, &pair);
        } else {
            Set(out, static_cast<wchar_t>(NearestAscii(ch)), attrs, pair);
        }
        return 1;
    }
    if (IsRegionalIndicator(ch))
        ch = U'A' + (ch - 0x1F1E6);
    else if (IsEmojiModifier(ch))
        ch = kPlaceholder;
    int width = wcwidth(static_cast<wchar_t>(ch));
    if (width == (wide ? 2 : 1)) {
        Set(out, static_cast<wchar_t>(ch), attrs, pair, marks);
        return width;
    }
    // A character the terminal would draw wider or narrower than the cells hold for it would
    // push the rest of the row out of place.
    if (wide && width == 1) {
        Set(out, static_cast<wchar_t>(ch), attrs, pair);
    } else {
        Set(out, static_cast<wchar_t>(kPlaceholder), attrs, pair);
    }
    return 1;
}

bool SureOfWidth(char32_t ch, const char32_t* marks, bool utf8) {
    if (!utf8)
        return true;  // ASCII and the terminal's own line drawing only
    char32_t shown[2];
    if (ShownMarks(marks, shown) > 0)
        return false;
    return (ch >= 0x20 && ch < 0x7F) || IsRegionalIndicator(ch) || (ch >= 0x2500 && ch <= 0x25FF);
}

}  // namespace winlayer::terminal
