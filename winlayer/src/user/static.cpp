// The "STATIC" control: text (left, centred or right aligned, each line wrapped at word
// boundaries within the width, '\n' starting a new line, '&' marking a mnemonic unless
// SS_NOPREFIX), an icon named by its text, and frames and filled rectangles. It never takes the
// focus.
#include <windows.h>
#include <winlayer/paint.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "gdi/dc.h"
#include "gdi/paint_internal.h"
#include "gdi/surface.h"
#include "user/control_util.h"
#include "user/controls.h"
#include "user/icon.h"

namespace winlayer {

namespace {

struct Static {
    HICON icon = nullptr;
};

LONG Style(HWND hwnd) {
    return GetWindowLongA(hwnd, GWL_STYLE);
}

LONG Kind(HWND hwnd) {
    return Style(hwnd) & SS_TYPEMASK;
}

std::string Caption(HWND hwnd) {
    int length = GetWindowTextLengthA(hwnd);
    std::string text(static_cast<size_t>(std::max(length, 0)) + 1, '\0');
    int copied = GetWindowTextA(hwnd, text.data(), static_cast<int>(text.size()));
    text.resize(static_cast<size_t>(std::max(copied, 0)));
    return text;
}

// ---- Text layout --------------------------------------------------------------------------

// One character as shown: a decoded glyph, underlined when it is the mnemonic.
struct ShownGlyph {
    char32_t ch;
    int width;
    bool underline;
    bool blank;  // a space or tab: where a line may break
};

using Line = std::vector<ShownGlyph>;

int LineWidth(const Line& line) {
    int width = 0;
    for (const ShownGlyph& glyph : line)
        width += glyph.width;
    return width;
}

// The paragraphs of a caption ('\n' ends one, a '\r' before it goes), each as glyphs.
std::vector<Line> Paragraphs(const std::string& text, bool mnemonics) {
    std::vector<Line> paragraphs(1);
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    size_t n = text.size();
    bool underlineNext = false;
    for (size_t i = 0; i < n;) {
        unsigned char byte = bytes[i];
        if (byte == '\n') {
            paragraphs.emplace_back();
            ++i;
            continue;
        }
        if (byte == '\r' && i + 1 < n && bytes[i + 1] == '\n') {
            ++i;
            continue;
        }
        if (mnemonics && byte == '&') {
            if (i + 1 < n && bytes[i + 1] == '&') {
                paragraphs.back().push_back({U'&', 1, underlineNext, false});
                underlineNext = false;
                i += 2;
            } else {
                underlineNext = true;
                ++i;
            }
            continue;
        }
        if (byte == ' ' || byte == '\t') {
            paragraphs.back().push_back({U' ', 1, underlineNext, true});
            underlineNext = false;
            ++i;
            continue;
        }
        Glyph glyph = DecodeGlyph(bytes + i, n - i);
        paragraphs.back().push_back({glyph.ch, glyph.width, underlineNext, false});
        underlineNext = false;
        i += glyph.length;
    }
    return paragraphs;
}

// Breaks a paragraph into lines of at most `width` cells: at blanks, which the break swallows,
// or inside a word that is longer than a whole line.
void Wrap(const Line& paragraph, int width, std::vector<Line>* lines) {
    if (width <= 0)
        return;
    Line line;
    size_t i = 0;
    while (i < paragraph.size()) {
        // The next word and the blanks before it.
        size_t wordStart = i;
        while (wordStart < paragraph.size() && paragraph[wordStart].blank)
            ++wordStart;
        size_t wordEnd = wordStart;
        while (wordEnd < paragraph.size() && !paragraph[wordEnd].blank)
            ++wordEnd;
        Line blanks(paragraph.begin() + i, paragraph.begin() + wordStart);
        Line word(paragraph.begin() + wordStart, paragraph.begin() + wordEnd);
        i = wordEnd;
        if (LineWidth(line) + LineWidth(blanks) + LineWidth(word) <= width) {
            line.insert(line.end(), blanks.begin(), blanks.end());
            line.insert(line.end(), word.begin(), word.end());
            continue;
        }
        if (word.empty())
            break;  // blanks at the end that do not fit: nothing to show
        if (!line.empty()) {
            lines->push_back(std::move(line));
            line.clear();
            blanks.clear();  // the break swallows them
        }
        // At the start of a line: the paragraph's leading blanks as far as they fit, then the
        // word, broken where even a line of its own is too short for it.
        for (const ShownGlyph& blank : blanks) {
            if (LineWidth(line) + blank.width <= width)
                line.push_back(blank);
        }
        for (const ShownGlyph& glyph : word) {
            if (LineWidth(line) + glyph.width > width && !line.empty()) {
                lines->push_back(std::move(line));
                line.clear();
            }
            line.push_back(glyph);
        }
    }
    lines->push_back(std::move(line));
}

std::vector<Line> LayOutText(const std::string& text, bool mnemonics, bool wrap, int width) {
    std::vector<Line> lines;
    for (const Line& paragraph : Paragraphs(text, mnemonics)) {
        if (wrap) {
            size_t first = lines.size();
            Wrap(paragraph, width, &lines);
            for (size_t i = first; i < lines.size(); ++i) {  // blanks at a line's end show nothing
                while (!lines[i].empty() && lines[i].back().blank)
                    lines[i].pop_back();
            }
        } else {
            lines.push_back(paragraph);
        }
    }
    return lines;
}

// ---- Painting -----------------------------------------------------------------------------

void PaintLines(HDC dc, const std::vector<Line>& lines, LONG kind, int cols, int rows, int fg,
                int bg) {
    DeviceContext* context = DeviceFromHandle(dc);
    if (context == nullptr || context->surface == nullptr)
        return;
    for (int row = 0; row < rows && row < static_cast<int>(lines.size()); ++row) {
        const Line& line = lines[row];
        int width = LineWidth(line);
        int x = 0;
        if (kind == SS_CENTER)
            x = std::max(0, (cols - width) / 2);
        if (kind == SS_RIGHT)
            x = std::max(0, cols - width);
        for (const ShownGlyph& glyph : line) {
            if (x >= cols)
                break;
            PutGlyph(*context, x, row, glyph.ch, glyph.width, fg, bg,
                     glyph.underline ? unsigned{CellUnderline} : 0u);
            x += glyph.width;
        }
    }
}

// Icons have no pictures in character cells: a marker in the manner of the message boxes.
const char* IconMarker(HICON icon) {
    const Icon* found = IconFromHandle(icon);
    if (found == nullptr)
        return nullptr;
    if (found->kind == Icon::Kind::SystemIcon) {
        switch (found->systemId) {
            case 32513:  // IDI_HAND
                return "(X)";
            case 32514:  // IDI_QUESTION
                return "(?)";
            case 32515:  // IDI_EXCLAMATION
                return "(!)";
            case 32516:  // IDI_ASTERISK
                return "(i)";
            default:
                break;
        }
    }
    return "[\xE2\x97\x86]";  // "[◆]": the application's own
}

void Paint(HWND hwnd, const Static& state) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    if (dc == nullptr) {
        EndPaint(hwnd, &ps);
        return;
    }
    int cols, rows;
    ClientSize(hwnd, &cols, &rows);
    RECT all{0, 0, cols, rows};
    LONG kind = Kind(hwnd);
    ControlColors colors =
        QueryControlColors(hwnd, dc, WM_CTLCOLORSTATIC, COLOR_WINDOWTEXT, COLOR_BTNFACE);
    switch (kind) {
        case SS_BLACKRECT:
            PaintFill(dc, all, COLOR_WINDOWFRAME);
            break;
        case SS_GRAYRECT:
            PaintFill(dc, all, COLOR_BACKGROUND);
            break;
        case SS_WHITERECT:
            PaintFill(dc, all, COLOR_WINDOW);
            break;
        case SS_BLACKFRAME:
        case SS_GRAYFRAME:
        case SS_WHITEFRAME: {
            // The inside takes the background: whatever the frame surrounds is a later child
            // and is drawn over it.
            PaintFill(dc, all, colors.bg);
            int line = kind == SS_BLACKFRAME  ? COLOR_WINDOWFRAME
                       : kind == SS_GRAYFRAME ? COLOR_BACKGROUND
                                              : COLOR_WINDOW;
            PaintFrame(dc, all, FrameKind::Single, line, colors.bg);
            break;
        }
        case SS_ICON: {
            PaintFill(dc, all, colors.bg);
            const char* marker = state.icon != nullptr ? IconMarker(state.icon) : nullptr;
            if (marker != nullptr)
                PaintText(dc, 0, 0, marker, -1, colors.fg, colors.bg, CellBold);
            break;
        }
        default: {
            PaintFill(dc, all, colors.bg);
            int fg = IsWindowEnabled(hwnd) ? colors.fg : COLOR_GRAYTEXT;
            bool wrap = kind == SS_LEFT || kind == SS_CENTER || kind == SS_RIGHT;
            bool mnemonics = !(Style(hwnd) & SS_NOPREFIX);
            std::vector<Line> lines = LayOutText(Caption(hwnd), mnemonics, wrap, cols);
            if (kind == SS_SIMPLE && lines.size() > 1)
                lines.resize(1);
            PaintLines(dc, lines, kind, cols, rows, fg, colors.bg);
            break;
        }
    }
    EndPaint(hwnd, &ps);
}

// The icon that an SS_ICON control's text names, if it names one.
HICON IconNamedBy(HWND hwnd, const char* name) {
    if (name == nullptr || (!IS_INTRESOURCE(name) && name[0] == '\0'))
        return nullptr;
    auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(hwnd, GWLP_HINSTANCE));
    return LoadIconA(instance, name);
}

HICON SetIcon(HWND hwnd, Static& state, HICON icon) {
    HICON previous = state.icon;
    state.icon = icon;
    InvalidateRect(hwnd, nullptr, FALSE);
    return previous;
}

LRESULT CALLBACK StaticProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* state = new (std::nothrow) Static;
        if (state == nullptr)
            return FALSE;
        SetControlState(hwnd, state);
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
    Static* state = ControlState<Static>(hwnd);
    if (state == nullptr)
        return DefWindowProcA(hwnd, message, wParam, lParam);
    switch (message) {
        case WM_CREATE:
            if (Kind(hwnd) == SS_ICON) {
                state->icon =
                    IconNamedBy(hwnd, reinterpret_cast<const CREATESTRUCTA*>(lParam)->lpszName);
            }
            return 0;
        case WM_NCDESTROY:
            SetControlState<Static>(hwnd, nullptr);
            delete state;
            return DefWindowProcA(hwnd, message, wParam, lParam);
        case WM_PAINT:
            Paint(hwnd, *state);
            return 0;
        case WM_ERASEBKGND:
            return 1;
        case WM_SETTEXT: {
            LRESULT result = DefWindowProcA(hwnd, message, wParam, lParam);
            if (Kind(hwnd) == SS_ICON) {
                SetIcon(hwnd, *state, IconNamedBy(hwnd, reinterpret_cast<const char*>(lParam)));
            }
            InvalidateRect(hwnd, nullptr, FALSE);
            return result;
        }
        case WM_ENABLE:
        case WM_SIZE:
            InvalidateRect(hwnd, nullptr, FALSE);
            return 0;
        case STM_SETICON:
            return reinterpret_cast<LRESULT>(
                SetIcon(hwnd, *state, reinterpret_cast<HICON>(wParam)));
        case STM_GETICON:
            return reinterpret_cast<LRESULT>(state->icon);
        case WM_GETDLGCODE:
            return DLGC_STATIC;
        case WM_NCHITTEST:
            return HTTRANSPARENT;  // a label is not a place to click
        default:
            return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

}  // namespace

void RegisterStaticClass() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = StaticProc;
    wc.cbWndExtra = kControlExtraBytes;
    wc.lpszClassName = "STATIC";
    RegisterClassA(&wc);
}

}  // namespace winlayer
