// The painting helpers, drawing through a real window's device context with the clip set by
// hand: text and its clipping, wide characters never cut in half, mnemonics, fills, frames,
// brushes.
#include <gtest/gtest.h>
#include <winlayer/paint.h>
#include <winlayer/text.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "control_host.h"
#include "gdi/dc.h"
#include "gdi/paint_internal.h"
#include "gdi/surface.h"

namespace {

using controls_test::ControlHost;
using winlayer::DeviceContext;
using winlayer::DeviceFromHandle;

// Runs `draw` on the host's thread with a device context of the host window whose clip is
// `clip`, after filling the surface with dots.
void WithDevice(ControlHost& host, RECT clip,
                const std::function<void(HDC, DeviceContext&)>& draw) {
    host.OnHostThread([&] {
        HDC dc = GetDC(host.window());
        DeviceContext* context = DeviceFromHandle(dc);
        ASSERT_NE(context, nullptr);
        ASSERT_NE(context->surface, nullptr);
        for (winlayer::Cell& cell : context->surface->cells)
            cell = winlayer::Cell{U'.'};
        context->clip = clip;
        draw(dc, *context);
        ReleaseDC(host.window(), dc);
    });
}

// Cells [0, count) of row y as UTF-8 (second halves of wide characters left out).
std::string Row(DeviceContext& dc, int y, int count) {
    std::string row;
    for (int x = 0; x < count; ++x) {
        const winlayer::Cell* cell = dc.surface->At(x, y);
        if (cell->wide != 2)
            row += winlayer::ToUtf8(cell->ch);
    }
    return row;
}

TEST(Paint, TextIsClippedAndNeverCarriesControlBytes) {
    ControlHost host(20, 5);
    WithDevice(host, RECT{2, 0, 8, 2}, [](HDC dc, DeviceContext& context) {
        EXPECT_EQ(7, winlayer::PaintText(dc, 0, 0, "ab\033cdef", -1, COLOR_BTNTEXT, COLOR_BTNFACE,
                                         winlayer::CellBold));
        EXPECT_EQ(
            "..\xEF\xBF\xBD"
            "cdef.",
            Row(context, 0, 8));
        EXPECT_EQ(COLOR_BTNTEXT, context.surface->At(3, 0)->fg);
        EXPECT_EQ(COLOR_BTNFACE, context.surface->At(3, 0)->bg);
        EXPECT_EQ(winlayer::CellBold, context.surface->At(3, 0)->flags);
        EXPECT_EQ(COLOR_WINDOW, context.surface->At(1, 0)->bg);  // outside the clip

        winlayer::PaintText(dc, 5, 1, "0123456789", 3, COLOR_WINDOWTEXT, COLOR_WINDOW);
        EXPECT_EQ(".....012", Row(context, 1, 8));
        winlayer::PaintText(dc, 0, 2, "below the clip", -1, COLOR_WINDOWTEXT, COLOR_WINDOW);
        EXPECT_EQ("........", Row(context, 2, 8));
    });
}

TEST(Paint, WideCharactersTakeTwoCellsAndAreNeverCut) {
    ControlHost host(20, 5);
    WithDevice(host, RECT{0, 0, 5, 3}, [](HDC dc, DeviceContext& context) {
        EXPECT_EQ(5,
                  winlayer::PaintText(dc, 0, 0, "a\u4E2Dbc", -1, COLOR_WINDOWTEXT, COLOR_WINDOW));
        EXPECT_EQ(1, context.surface->At(1, 0)->wide);
        EXPECT_EQ(2, context.surface->At(2, 0)->wide);
        EXPECT_EQ("a\u4E2Dbc", Row(context, 0, 5));

        // Crossing the clip's right edge: the placeholder, not half a character.
        winlayer::PaintText(dc, 3, 1, "x\xE4\xB8\xAD", -1, COLOR_WINDOWTEXT, COLOR_WINDOW);
        EXPECT_EQ("...x\xEF\xBF\xBD", Row(context, 1, 5));
        EXPECT_EQ(0, context.surface->At(4, 1)->wide);

        // Overwriting either half blanks the other.
        winlayer::PaintText(dc, 0, 2, "\xE4\xB8\xAD\xE4\xB8\xAD", -1, COLOR_WINDOWTEXT,
                            COLOR_WINDOW);
        winlayer::PaintCell(dc, 1, 2, U'L', COLOR_WINDOWTEXT, COLOR_WINDOW);
        winlayer::PaintCell(dc, 2, 2, U'R', COLOR_WINDOWTEXT, COLOR_WINDOW);
        EXPECT_EQ(" LR ", Row(context, 2, 4));
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(0, context.surface->At(x, 2)->wide) << x;
    });
}

TEST(Paint, MnemonicsAreUnderlinedAndAmpersandsDoubled) {
    struct Case {
        const char* caption;
        const char* shown;
        int underlined;  // cell, -1 for none
        char mnemonic;
    };
    const Case cases[] = {
        {"&Find", "Find", 0, 'F'},
        {"E&xit", "Exit", 1, 'X'},
        {"Save && Quit", "Save & Quit", -1, 0},
        {"&&&q", "&q", 1, 'Q'},
        {"trailing&", "trailing", -1, 0},
        {"&\xE9t\xE9", "\xC3\xA9t\xC3\xA9", 0, '\xE9'},
    };
    ControlHost host(20, 5);
    for (const Case& c : cases) {
        WithDevice(host, RECT{0, 0, 20, 5}, [&](HDC dc, DeviceContext& context) {
            std::string shown = c.shown;
            int cells = winlayer::TextCells(shown.data(), shown.size());
            EXPECT_EQ(cells, winlayer::PaintMnemonicText(dc, 0, 0, c.caption, COLOR_BTNTEXT,
                                                         COLOR_BTNFACE))
                << c.caption;
            EXPECT_EQ(cells, winlayer::MnemonicTextWidth(c.caption)) << c.caption;
            EXPECT_EQ(shown, Row(context, 0, cells)) << c.caption;
            for (int x = 0; x < cells; ++x) {
                bool underline = context.surface->At(x, 0)->flags & winlayer::CellUnderline;
                EXPECT_EQ(x == c.underlined, underline) << c.caption << " cell " << x;
            }
            EXPECT_EQ(c.mnemonic, winlayer::MnemonicOf(c.caption)) << c.caption;
        });
    }
}

TEST(Paint, FillsAndFramesStayInTheirRectangle) {
    ControlHost host(20, 6);
    WithDevice(host, RECT{0, 0, 20, 6}, [](HDC dc, DeviceContext& context) {
        winlayer::PaintFill(dc, RECT{1, 0, 4, 2}, COLOR_HIGHLIGHT, U'#', COLOR_HIGHLIGHTTEXT);
        EXPECT_EQ(".###.", Row(context, 0, 5));
        EXPECT_EQ(".###.", Row(context, 1, 5));
        EXPECT_EQ(COLOR_HIGHLIGHT, context.surface->At(2, 1)->bg);

        winlayer::PaintFrame(dc, RECT{6, 0, 11, 4}, winlayer::FrameKind::Single, COLOR_BTNTEXT,
                             COLOR_BTNFACE);
        EXPECT_EQ(".###..┌───┐", Row(context, 0, 11));
        EXPECT_EQ(".###..│...│", Row(context, 1, 11));  // the inside is left alone
        EXPECT_EQ("......└───┘", Row(context, 3, 11));
        EXPECT_EQ("...........", Row(context, 4, 11));

        winlayer::PaintFrame(dc, RECT{12, 0, 15, 3}, winlayer::FrameKind::Double, COLOR_BTNTEXT,
                             COLOR_BTNFACE);
        EXPECT_EQ(U'╔', context.surface->At(12, 0)->ch);
        EXPECT_EQ(U'═', context.surface->At(13, 0)->ch);
        EXPECT_EQ(U'║', context.surface->At(14, 1)->ch);
        EXPECT_EQ(U'╝', context.surface->At(14, 2)->ch);

        winlayer::PaintFrame(dc, RECT{0, 4, 4, 6}, winlayer::FrameKind::Raised, COLOR_BTNTEXT,
                             COLOR_BTNFACE);
        EXPECT_EQ(COLOR_BTNHIGHLIGHT, context.surface->At(1, 4)->fg);  // lit top
        EXPECT_EQ(COLOR_BTNSHADOW, context.surface->At(1, 5)->fg);     // shaded bottom
        winlayer::PaintFrame(dc, RECT{5, 4, 9, 6}, winlayer::FrameKind::Sunken, COLOR_BTNTEXT,
                             COLOR_BTNFACE);
        EXPECT_EQ(COLOR_BTNSHADOW, context.surface->At(6, 4)->fg);
        EXPECT_EQ(COLOR_BTNHIGHLIGHT, context.surface->At(6, 5)->fg);
        winlayer::PaintFrame(dc, RECT{10, 4, 13, 6}, winlayer::FrameKind::Black, COLOR_BTNTEXT,
                             COLOR_BTNFACE);
        EXPECT_EQ(COLOR_WINDOWFRAME, context.surface->At(11, 5)->fg);
    });
    // Clipped: only the part inside the clip is drawn.
    WithDevice(host, RECT{0, 0, 3, 6}, [](HDC dc, DeviceContext& context) {
        winlayer::PaintFrame(dc, RECT{1, 1, 6, 3}, winlayer::FrameKind::Single, COLOR_BTNTEXT,
                             COLOR_BTNFACE);
        EXPECT_EQ(".┌─...", Row(context, 1, 6));
    });
}

TEST(Paint, BrushesAreSystemColours) {
    EXPECT_EQ(-1, winlayer::BrushColor(nullptr));
    EXPECT_EQ(COLOR_WINDOW, winlayer::BrushColor(reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1)));
    EXPECT_EQ(COLOR_BTNFACE, winlayer::BrushColor(GetSysColorBrush(COLOR_BTNFACE)));
    EXPECT_EQ(COLOR_SCROLLBAR, winlayer::BrushColor(GetSysColorBrush(COLOR_SCROLLBAR)));
}

TEST(Paint, ThreeDLookIsAProcessWideSwitch) {
    bool before = winlayer::ThreeDLook();
    winlayer::SetThreeDLook(true);
    bool seenOnAnotherThread = false;
    std::thread([&] { seenOnAnotherThread = winlayer::ThreeDLook(); }).join();
    EXPECT_TRUE(seenOnAnotherThread);
    winlayer::SetThreeDLook(false);
    EXPECT_FALSE(winlayer::ThreeDLook());
    winlayer::SetThreeDLook(before);
}

// Text is measured in cells, one row high, whatever font is selected; a tab goes to the next
// multiple of eight cells, or of the one interval given.
TEST(Paint, TextIsMeasuredInCells) {
    ControlHost host;
    host.OnHostThread([&] {
        HDC dc = GetDC(host.window());
        EXPECT_EQ(SelectObject(dc, reinterpret_cast<HGDIOBJ>(0x10)), nullptr);
        EXPECT_EQ(SelectObject(dc, nullptr), nullptr);  // no object: an error, nothing changes
        EXPECT_EQ(SelectObject(dc, reinterpret_cast<HGDIOBJ>(0x20)),
                  reinterpret_cast<HGDIOBJ>(0x10));
        SIZE size{};
        ASSERT_TRUE(GetTextExtentPoint32A(dc, "abc\xe6\x97\xa5", 6, &size));
        EXPECT_EQ(size.cx, 5);  // the wide character takes two
        EXPECT_EQ(size.cy, 1);
        ASSERT_TRUE(GetTextExtentPoint32A(dc, "abcdef", 2, &size));
        EXPECT_EQ(size.cx, 2);
        EXPECT_EQ(GetTabbedTextExtentA(dc, "ab\tc", 4, 0, nullptr), MAKELONG(9, 1));
        int interval = 4;
        EXPECT_EQ(GetTabbedTextExtentA(dc, "ab\tc\td", 6, 1, &interval), MAKELONG(9, 1));
        int stops[] = {3, 6};
        EXPECT_EQ(GetTabbedTextExtentA(dc, "a\tb\tc", 5, 2, stops), MAKELONG(7, 1));
        EXPECT_EQ(GetTabbedTextExtentA(dc, "", 0, 0, nullptr), 0u);
        // Plain 7-bit lines are counted apart from the others: both must agree on every rule.
        struct Case {
            const char* text;
            int cells;
        };
        const Case cases[] = {
            {"a\x01\x7f"
             "b",
             4},  // control bytes: a one-cell placeholder each
            {"a\t\xe6\x97\xa5"
             "b\tc",
             17},                // a wide character after a tab, then a tab
            {"\xc3\xa9\tx", 9},  // two bytes, one cell, before the tab
            {"abc\xff", 4},      // a stray byte: one cell
        };
        for (const Case& c : cases) {
            EXPECT_EQ(
                GetTabbedTextExtentA(dc, c.text, static_cast<int>(strlen(c.text)), 0, nullptr),
                MAKELONG(c.cells, 1))
                << c.text;
        }
        ReleaseDC(host.window(), dc);
        EXPECT_FALSE(GetTextExtentPoint32A(dc, "a", 1, &size));  // released
    });
}

// A line measures (GetTabbedTextExtentA, as the listing sizes its list's sideways extent) what
// painting it with the same tab stops covers, the list's default stops. The lines take each
// of the measure's ways through the bytes: thirty-two, sixteen, eight and one at a time, with
// tabs in every place of a stretch, a tab just before a byte that could be taken for a second
// tab, control bytes, and 8-bit bytes that send it to lay out every glyph.
TEST(Paint, ALineMeasuresWhatPaintingItCovers) {
    std::vector<std::string> lines = {
        "", "a", "\t", "ab\tc", "\t\t", "a\x01\x7f\x1b\tb", "a\tb\tc\td\te\tf\tg\th\t\tij"};
    // Stretches of thirty-two, sixteen and eight bytes, then four more.
    const std::string plain(60, 'x');
    for (size_t at : {0, 1, 7, 8, 15, 16, 17, 31, 32, 33, 40, 47, 48, 49, 54, 55, 56, 59}) {
        std::string tab = plain;
        tab[at] = '\t';
        lines.push_back(tab);
        if (at + 1 < tab.size()) {
            std::string nextByte = tab;
            nextByte[at + 1] = '\x08';  // one above a tab: a borrow from it would flag this
            lines.push_back(nextByte);
        }
    }
    for (size_t at : {0, 5, 20, 36, 50, 58}) {
        for (const char* high : {"\xc3\xa9", "\xe6\x97\xa5", "\xff", "e\xcc\x81"}) {
            std::string line = plain;
            line[10] = '\t';
            line[30] = '\t';
            line.insert(at, high);
            lines.push_back(line);
        }
    }
    // Every length up to a few blocks, so that the last bytes of a line are looked at from every
    // place a block can start: a tab in each place, two tabs side by side, a tab at the end as
    // well, a byte that is 0x80 or above at the end.
    for (size_t length = 1; length <= 72; ++length) {
        const std::string stretch(length, 'x');
        for (size_t at = 0; at < length; ++at) {
            std::string tab = stretch;
            tab[at] = '\t';
            lines.push_back(tab);
            tab.back() = '\t';
            lines.push_back(tab);
            if (at + 1 < length) {
                std::string two = stretch;
                two[at] = two[at + 1] = '\t';
                lines.push_back(two);
            }
        }
        lines.push_back(stretch.substr(0, length - 1) + "\xff");
        lines.push_back("\t" + stretch.substr(0, length - 1) + "\xc3\xa9");
    }
    ControlHost host(100, 3);
    WithDevice(host, RECT{0, 0, 100, 1}, [&](HDC dc, DeviceContext& context) {
        winlayer::TabStops listStops;  // every eight cells
        for (const std::string& line : lines) {
            for (winlayer::Cell& cell : context.surface->cells)
                cell = winlayer::Cell{U'.'};
            winlayer::PaintTextLine(dc, 0, 0, line.data(), line.size(), 0, INT_MAX, &listStops,
                                    COLOR_WINDOWTEXT, COLOR_WINDOW);
            int covered = 0;
            for (int x = 0; x < context.surface->cols; ++x) {
                if (context.surface->At(x, 0)->ch != U'.')
                    covered = x + 1;
            }
            DWORD measured =
                GetTabbedTextExtentA(dc, line.data(), static_cast<int>(line.size()), 0, nullptr);
            EXPECT_EQ(covered, LOWORD(measured)) << testing::PrintToString(line);
        }
    });
}

}  // namespace
