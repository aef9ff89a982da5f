// How bytes become cells: UTF-8 where it is valid, Windows-1252 otherwise, and the placeholder
// for everything a terminal would act on or draw in no cell of its own.
#include <gtest/gtest.h>
#include <winlayer/text.h>

#include <clocale>
#include <string>
#include <vector>

namespace {

using winlayer::DecodeGlyph;
using winlayer::Glyph;
using winlayer::kPlaceholder;

// The width is in cells, while the length is in bytes and takes in the zero-width characters
// joined to the glyph. An e with U+0301 is one cell wide and 1 + 2 = 3 bytes long. Rows of the
// table that leave out mark expect none.
struct Shown {
    char32_t ch;
    int width;
    size_t length;
    char32_t mark = 0;  // the first zero-width character joined to it
};

// Each glyph is decoded from the bytes still left and moves the position on by its own length, so
// a length of zero would never let the loop end. Only the first joined mark is kept for
// comparison. Empty input gives an empty result.
std::vector<Shown> Decode(const std::string& bytes) {
    std::vector<Shown> shown;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t i = 0;
    while (i < bytes.size()) {
        Glyph glyph = DecodeGlyph(p + i, bytes.size() - i);
        shown.push_back({glyph.ch, glyph.width, glyph.length, glyph.marks[0]});
        i += glyph.length;
    }
    return shown;
}

// The bytes are a std::string, not a character pointer, so that a case can hold a zero byte. The
// row of C0 controls passes its length, 6, for that reason.
struct Case {
    const char* name;
    std::string bytes;
    std::vector<Shown> expected;
};

constexpr char32_t P = kPlaceholder;

// Where UTF-8 is not valid, only the first byte is taken as Windows-1252 and decoding starts
// afresh at the next. F4 90 80 80 would encode U+110000, past the last code point, so F4 gives ô,
// 90 is undefined and gives the placeholder, and each 80 gives a euro sign. A joined mark that is
// not kept still counts in the length: a with three two-byte accents is 1 + 3 * 2 = 7 bytes.
const Case kCases[] = {
    {"plain ASCII", "Ab ~", {{U'A', 1, 1}, {U'b', 1, 1}, {U' ', 1, 1}, {U'~', 1, 1}}},
    {"ESC sequence", "\x1b[2J", {{P, 1, 1}, {U'[', 1, 1}, {U'2', 1, 1}, {U'J', 1, 1}}},
    {"C0 controls and DEL",
     std::string("\0\t\r\n\x07\x7f", 6),
     {{P, 1, 1}, {P, 1, 1}, {P, 1, 1}, {P, 1, 1}, {P, 1, 1}, {P, 1, 1}}},
    {"UTF-8 e acute", "\xC3\xA9", {{U'\u00E9', 1, 2}}},
    {"Latin-1 e acute alone", "\xE9t", {{U'\u00E9', 1, 1}, {U't', 1, 1}}},
    {"Windows-1252 euro and quotes",
     "\x80\x93\x9F",
     {{U'\u20AC', 1, 1}, {U'\u201C', 1, 1}, {U'\u0178', 1, 1}}},
    {"bytes Windows-1252 leaves undefined",
     "\x81\x8D\x8F\x90\x9D",
     {{P, 1, 1}, {P, 1, 1}, {P, 1, 1}, {P, 1, 1}, {P, 1, 1}}},
    {"lone continuation bytes", "\xBF\xA9", {{U'\u00BF', 1, 1}, {U'\u00A9', 1, 1}}},
    {"C1 control in UTF-8", "\xC2\x85\xC2\x9B", {{P, 1, 2}, {P, 1, 2}}},
    {"overlong slash", "\xC0\xAF", {{U'\u00C0', 1, 1}, {U'\u00AF', 1, 1}}},
    {"overlong three bytes",
     "\xE0\x80\xAF",
     {{U'\u00E0', 1, 1}, {U'\u20AC', 1, 1}, {U'\u00AF', 1, 1}}},
    {"surrogate", "\xED\xA0\x80", {{U'\u00ED', 1, 1}, {U'\u00A0', 1, 1}, {U'\u20AC', 1, 1}}},
    {"above U+10FFFF",
     "\xF4\x90\x80\x80",
     {{U'\u00F4', 1, 1}, {P, 1, 1}, {U'\u20AC', 1, 1}, {U'\u20AC', 1, 1}}},
    {"truncated sequence", "\xE4\xB8", {{U'\u00E4', 1, 1}, {U'\u00B8', 1, 1}}},
    {"four bytes, wide", "\xF0\x9F\x98\x80", {{U'\U0001F600', 2, 4}}},
    {"CJK is wide", "\u4E2Da", {{U'\u4E2D', 2, 3}, {U'a', 1, 1}}},
    {"four-byte CJK", "\xF0\xA0\x80\x80", {{U'\U00020000', 2, 4}}},
    // Zero-width characters join the cell before them; with nothing before, they show as the
    // placeholder, as do the ones that reorder or break a line.
    {"combining accent", "e\xCC\x81", {{U'e', 1, 3, U'\u0301'}}},
    {"three accents: two are kept, all are taken",
     "a\xCC\x81\xCC\x82\xCC\x83"
     "b",
     {{U'a', 1, 7, U'\u0301'}, {U'b', 1, 1}}},
    {"joiner between emoji",
     "\U0001F468\u200D\U0001F469",
     {{U'\U0001F468', 2, 7, U'\u200D'}, {U'\U0001F469', 2, 4}}},
    {"variation selector", "\u2764\uFE0F", {{U'\u2764', 1, 6, U'\uFE0F'}}},
    {"zero width space after a letter", "a\u200B", {{U'a', 1, 4, U'\u200B'}}},
    {"accent with nothing before it",
     "\xCC\x81"
     "a",
     {{P, 1, 2}, {U'a', 1, 1}}},
    {"override after a letter", "a\u202E", {{U'a', 1, 1}, {P, 1, 3}}},
    {"zero width space, override, BOM",
     "\xE2\x80\x8B\xE2\x80\xAE\xEF\xBB\xBF",
     {{P, 1, 3}, {P, 1, 3}, {P, 1, 3}}},
    {"the replacement character itself", "\xEF\xBF\xBD", {{U'\uFFFD', 1, 3}}},
    {"soft hyphen shows", "\xAD", {{U'-', 1, 1}}},
    {"no-break space", "\xA0", {{U'\u00A0', 1, 1}}},
};

TEST(Text, DecodesEachByteStringAsExpected) {
    for (const Case& c : kCases) {
        std::vector<Shown> shown = Decode(c.bytes);
        // The loop below indexes both lists by the same i, so a difference in count must stop the
        // test here. The later cases are then not run either.
        ASSERT_EQ(c.expected.size(), shown.size()) << c.name;
        for (size_t i = 0; i < shown.size(); ++i) {
            // The characters are compared as integers, so a failure prints their codes as plain
            // numbers.
            EXPECT_EQ(static_cast<uint32_t>(c.expected[i].ch), static_cast<uint32_t>(shown[i].ch))
                << c.name << " glyph " << i;
            EXPECT_EQ(c.expected[i].width, shown[i].width) << c.name << " glyph " << i;
            EXPECT_EQ(c.expected[i].length, shown[i].length) << c.name << " glyph " << i;
            EXPECT_EQ(static_cast<uint32_t>(c.expected[i].mark),
                      static_cast<uint32_t>(shown[i].mark))
                << c.name << " glyph " << i;
        }
    }
}

TEST(Text, NoByteEverShowsAsAControlCharacter) {
    for (int first = 0; first < 256; ++first) {
        // 80 and BF are the two ends of the range of UTF-8 continuation bytes. After a first byte
        // of C2, 85 and 9B complete valid encodings of the C1 controls U+0085 and U+009B, so
        // controls are tried both as single bytes and as encoded characters.
        for (int second : {0x00, 0x1B, 0x80, 0x85, 0x9B, 0xBF}) {
            unsigned char bytes[2] = {static_cast<unsigned char>(first),
                                      static_cast<unsigned char>(second)};
            Glyph glyph = DecodeGlyph(bytes, 2);
            // The ranges are the C0 controls, below 0x20, and DEL with the C1 controls, 0x7F to
            // 0x9F. The placeholder lies outside both.
            EXPECT_FALSE(glyph.ch < 0x20 || (glyph.ch >= 0x7F && glyph.ch < 0xA0))
                << std::hex << first << " " << second;
            EXPECT_GE(glyph.width, 1);
            // Callers step through a string by this length, as Decode does, so it has to be at
            // least one even for a byte that starts nothing valid.
            EXPECT_GE(glyph.length, 1u);
        }
    }
}

TEST(Text, CountsCells) {
    EXPECT_EQ(0, winlayer::TextCells("", 0));
    EXPECT_EQ(5, winlayer::TextCells("\x1b[0m", 5));
    // The second argument counts bytes and the result counts cells. Here 1 + 3 + 1 = 5 bytes take
    // 1 + 2 + 1 = 4 cells, and in the next line the accent's two bytes add no cell to the e.
    EXPECT_EQ(4, winlayer::TextCells("a\u4E2Db", 5));
    EXPECT_EQ(1, winlayer::TextCells("e\xCC\x81", 3));
    EXPECT_EQ(3, winlayer::TextCells("\xE9t\xE9", 3));
}

TEST(Text, EncodesShownCharactersAsUtf8) {
    EXPECT_EQ("A", winlayer::ToUtf8(U'A'));
    EXPECT_EQ("\xC3\xA9", winlayer::ToUtf8(U'\u00E9'));
    EXPECT_EQ("\xE2\x82\xAC", winlayer::ToUtf8(U'\u20AC'));
    EXPECT_EQ("\xF0\x9F\x98\x80", winlayer::ToUtf8(U'\U0001F600'));
    // The walk starts just after the C1 controls and runs past U+FFFF, so it meets encodings of
    // two, three and four bytes. The step of 97 samples the range instead of trying each
    // character.
    for (char32_t ch = 0xA0; ch < 0x11000; ch += 97) {
        // Surrogates have no valid UTF-8 form, so they could not come back as one glyph.
        if (ch >= 0xD800 && ch <= 0xDFFF)
            continue;
        std::string bytes = winlayer::ToUtf8(ch);
        Glyph glyph =
            DecodeGlyph(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        // The length must match even for a character shown as the placeholder: a valid sequence is
        // consumed whole, as the table shows for a zero width space, one glyph of three bytes.
        EXPECT_EQ(bytes.size(), glyph.length) << std::hex << static_cast<uint32_t>(ch);
        // Two kinds of character do not come back as themselves: those shown as the placeholder,
        // and the soft hyphen U+00AD, which is shown as a plain hyphen.
        if (glyph.ch != kPlaceholder && ch != 0xAD) {
            EXPECT_EQ(static_cast<uint32_t>(ch), static_cast<uint32_t>(glyph.ch));
        }
    }
}

TEST(Text, LeavesTheProcessLocaleAlone) {
    // A null locale only asks for the current name. The name is copied because a later setlocale
    // call may overwrite the string returned.
    std::string before = setlocale(LC_CTYPE, nullptr);
    // A wide character followed by a combining accent makes the decoder work out widths, which the
    // C library's own functions do according to the locale.
    Decode("\xE4\xB8\xAD\xCC\x81");
    EXPECT_EQ(before, setlocale(LC_CTYPE, nullptr));
}

}  // namespace
