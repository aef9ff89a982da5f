// The "EDIT" control, single line: 8-bit text up to a limit, a caret and a selection, the caret
// keys, Backspace and Delete, typed bytes (never control bytes: Enter, Tab and Esc belong to the
// dialog manager), the clipboard's first line pasted as it is, horizontal scrolling that keeps the
// caret in view (ES_AUTOHSCROLL), and EN_CHANGE to the parent. The caret moves by whole characters,
// so a UTF-8 sequence is never split by typing next to it.
#include <windows.h>
#include <winlayer/paint.h>
#include <winlayer/text.h>

#include <algorithm>
#include <new>
#include <string>
#include <string_view>

#include "gdi/dc.h"
#include "gdi/paint_internal.h"
#include "gdi/surface.h"
#include "user/clipboard.h"
#include "user/control_util.h"
#include "user/controls.h"

namespace winlayer {

namespace {

constexpr size_t kDefaultLimit = 32767;
constexpr size_t kLargestLimit = 0x7FFFFFFE;  // what EM_LIMITTEXT 0 sets

struct Edit {
    std::string text;
    size_t caret = 0;   // byte offset, always at a character boundary
    size_t anchor = 0;  // the other end of the selection; == caret when nothing is selected
    int scroll = 0;     // cells of the text hidden at the left
    size_t limit = kDefaultLimit;
    bool focused = false;
    bool dragging = false;
    // The bytes of a UTF-8 character typed so far: a character comes as one WM_CHAR per byte
    // and goes into the text whole, or not at all when it does not fit.
    std::string typing;
};

LONG Style(HWND hwnd) {
    return GetWindowLongA(hwnd, GWL_STYLE);
}

size_t SelectionStart(const Edit& edit) {
    return std::min(edit.caret, edit.anchor);
}

size_t SelectionEnd(const Edit& edit) {
    return std::max(edit.caret, edit.anchor);
}

int TextRow(HWND hwnd) {
    int cols, rows;
    ClientSize(hwnd, &cols, &rows);
    return rows > 0 ? (rows - 1) / 2 : 0;
}

int Columns(HWND hwnd) {
    int cols, rows;
    ClientSize(hwnd, &cols, &rows);
    return cols;
}

// ---- Characters and cells -----------------------------------------------------------------

// The character boundary at or before `pos`.
size_t BoundaryAtOrBefore(const std::string& text, size_t pos) {
    size_t boundary = 0;
    LayOutLine(text.data(), text.size(), nullptr, [&](const PlacedGlyph& placed) {
        if (placed.byte > pos)
            return false;
        boundary = placed.byte;
        return true;
    });
    return pos >= text.size() ? text.size() : boundary;
}

size_t PreviousBoundary(const std::string& text, size_t pos) {
    if (pos == 0)
        return 0;
    return BoundaryAtOrBefore(text, pos - 1);
}

size_t NextBoundary(const std::string& text, size_t pos) {
    if (pos >= text.size())
        return text.size();
    Glyph glyph =
        DecodeGlyph(reinterpret_cast<const unsigned char*>(text.data()) + pos, text.size() - pos);
    return pos + glyph.length;
}

// The cell where the character at byte `pos` starts (the end of the text for pos past it).
int CellOf(const std::string& text, size_t pos) {
    int cell = -1;
    int total = LayOutLine(text.data(), text.size(), nullptr, [&](const PlacedGlyph& placed) {
        if (placed.byte < pos)
            return true;
        cell = placed.cell;
        return false;
    });
    return cell >= 0 ? cell : total;
}

// The character boundary nearest to text cell `cell`.
size_t PosAtCell(const std::string& text, int cell) {
    size_t pos = text.size();
    LayOutLine(text.data(), text.size(), nullptr, [&](const PlacedGlyph& placed) {
        if (cell < placed.cell + (placed.cells + 1) / 2) {
            pos = placed.byte;
            return false;
        }
        return true;
    });
    return pos;
}

int TextCellsOf(const std::string& text) {
    return LineCells(text.data(), text.size(), nullptr);
}

// ---- View ---------------------------------------------------------------------------------

// Scrolls so the caret's cell is inside the client area, and so no more of the text is hidden
// at the left than the caret needs.
void KeepCaretVisible(HWND hwnd, Edit& edit) {
    int cols = Columns(hwnd);
    if (cols <= 0)
        return;
    int caretCell = CellOf(edit.text, edit.caret);
    int total = TextCellsOf(edit.text);
    if (caretCell < edit.scroll) {
        edit.scroll = std::max(0, caretCell - cols / 4);  // some context left of the caret
    } else if (caretCell >= edit.scroll + cols) {
        edit.scroll = caretCell - cols + 1;
    }
    edit.scroll = std::min(edit.scroll, std::max(0, total + 1 - cols));
    if (!(Style(hwnd) & ES_AUTOHSCROLL))
        edit.scroll = 0;
}

void PlaceCaret(HWND hwnd, const Edit& edit) {
    if (!edit.focused)
        return;
    SetCaretPos(CellOf(edit.text, edit.caret) - edit.scroll, TextRow(hwnd));
}

// After any change of text, caret or selection.
void Refresh(HWND hwnd, Edit& edit) {
    KeepCaretVisible(hwnd, edit);
    PlaceCaret(hwnd, edit);
    InvalidateRect(hwnd, nullptr, FALSE);
}

void MoveCaret(HWND hwnd, Edit& edit, size_t pos, bool extend) {
    edit.caret = std::min(pos, edit.text.size());
    if (!extend)
        edit.anchor = edit.caret;
    Refresh(hwnd, edit);
}

// ---- Changes ------------------------------------------------------------------------------

void TextChanged(HWND hwnd, Edit& edit) {
    Refresh(hwnd, edit);
    NotifyParent(hwnd, EN_UPDATE);
    NotifyParent(hwnd, EN_CHANGE);
}

bool FitsWithoutScrolling(HWND hwnd, const std::string& text) {
    return (Style(hwnd) & ES_AUTOHSCROLL) || TextCellsOf(text) < Columns(hwnd);
}

// Puts `bytes` in place of the selection; control bytes are left out. Text beyond the limit
// is cut off and the parent told with EN_MAXTEXT.
// Typed bytes go in without the control bytes (Enter, Tab and Esc belong to the dialog
// manager); pasted ones go in as they are.
void ReplaceSelection(HWND hwnd, Edit& edit, std::string_view bytes, bool pasted = false) {
    std::string insert;
    for (char byte : bytes) {
        auto value = static_cast<unsigned char>(byte);
        if (pasted || (value >= 0x20 && value != 0x7F))
            insert += byte;
    }
    size_t start = SelectionStart(edit), end = SelectionEnd(edit);
    size_t kept = edit.text.size() - (end - start);
    bool truncated = false;
    if (kept + insert.size() > edit.limit) {
        // Cut where a character ends, so that no character is left in pieces.
        insert.resize(BoundaryAtOrBefore(insert, edit.limit > kept ? edit.limit - kept : 0));
        truncated = true;
    }
    if (insert.empty() && start == end) {
        if (truncated)
            NotifyParent(hwnd, EN_MAXTEXT);
        return;
    }
    std::string changed = edit.text;
    try {
        changed.replace(start, end - start, insert);
    } catch (const std::bad_alloc&) {
        return;
    }
    if (!FitsWithoutScrolling(hwnd, changed)) {
        NotifyParent(hwnd, EN_MAXTEXT);
        return;
    }
    edit.text.swap(changed);
    edit.caret = edit.anchor = start + insert.size();
    TextChanged(hwnd, edit);
    if (truncated)
        NotifyParent(hwnd, EN_MAXTEXT);
}

// Backspace (forward false) or Delete: the selection, else one character.
void DeleteCharacter(HWND hwnd, Edit& edit, bool forward) {
    if (edit.caret == edit.anchor) {
        if (forward) {
            if (edit.caret >= edit.text.size())
                return;
            edit.anchor = NextBoundary(edit.text, edit.caret);
        } else {
            if (edit.caret == 0)
                return;
            edit.anchor = PreviousBoundary(edit.text, edit.caret);
        }
    }
    ReplaceSelection(hwnd, edit, {});
}

void SetText(HWND hwnd, Edit& edit, const char* text) {
    edit.text = text != nullptr ? text : "";
    edit.caret = edit.anchor = 0;
    edit.scroll = 0;
    TextChanged(hwnd, edit);
}

void CopySelection(const Edit& edit) {
    if (edit.caret == edit.anchor)
        return;
    CopyToClipboard(
        edit.text.substr(SelectionStart(edit), SelectionEnd(edit) - SelectionStart(edit)));
}

// As Win32's single-line edit pastes: the clipboard's text up to its first line break (LF, or
// CR LF; a CR alone is text), every other byte as it is, tabs included.
void Paste(HWND hwnd, Edit& edit) {
    std::string text = ClipboardText();
    size_t lineEnd = text.find('\n');
    if (lineEnd != std::string::npos) {
        if (lineEnd > 0 && text[lineEnd - 1] == '\r')
            --lineEnd;
        text.resize(lineEnd);
    }
    ReplaceSelection(hwnd, edit, text, true);
}

// ---- Painting -----------------------------------------------------------------------------

void Paint(HWND hwnd, Edit& edit) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    DeviceContext* context = DeviceFromHandle(dc);
    if (context == nullptr || context->surface == nullptr) {
        EndPaint(hwnd, &ps);
        return;
    }
    LONG style = Style(hwnd);
    bool enabled = IsWindowEnabled(hwnd);
    // As in Win32, a field that cannot be typed into takes the colours of a static control.
    UINT colorMessage = enabled && !(style & ES_READONLY) ? WM_CTLCOLOREDIT : WM_CTLCOLORSTATIC;
    ControlColors colors =
        QueryControlColors(hwnd, dc, colorMessage, COLOR_WINDOWTEXT, COLOR_WINDOW);
    if (!enabled)
        colors.fg = COLOR_GRAYTEXT;
    int cols, rows;
    ClientSize(hwnd, &cols, &rows);
    PaintFill(dc, RECT{0, 0, cols, rows}, colors.bg, U' ', colors.fg);
    int row = TextRow(hwnd);
    size_t selStart = SelectionStart(edit), selEnd = SelectionEnd(edit);
    bool showSelection = edit.focused && selStart != selEnd;
    bool password = (style & ES_PASSWORD) != 0;
    LayOutLine(edit.text.data(), edit.text.size(), nullptr, [&](const PlacedGlyph& placed) {
        int x = placed.cell - edit.scroll;
        if (x >= cols)
            return false;
        if (x + placed.cells <= 0)
            return true;
        bool selected = showSelection && placed.byte >= selStart && placed.byte < selEnd;
        int fg = selected ? COLOR_HIGHLIGHTTEXT : colors.fg;
        int bg = selected ? COLOR_HIGHLIGHT : colors.bg;
        if (password) {
            PutGlyph(*context, x, row, U'*', 1, fg, bg, 0);
        } else if (x < 0) {
            PutGlyph(*context, 0, row, U' ', 1, fg, bg, 0);  // a wide character cut at the left
        } else {
            PutGlyph(*context, x, row, placed.glyph.ch, placed.glyph.width, fg, bg, 0,
                     placed.glyph.marks);
        }
        return true;
    });
    EndPaint(hwnd, &ps);
}

// ---- Input --------------------------------------------------------------------------------

void OnKeyDown(HWND hwnd, Edit& edit, int vk) {
    bool shift = GetKeyState(VK_SHIFT) < 0;
    switch (vk) {
        case VK_LEFT:
            if (!shift && edit.caret != edit.anchor) {
                MoveCaret(hwnd, edit, SelectionStart(edit), false);
            } else {
                MoveCaret(hwnd, edit, PreviousBoundary(edit.text, edit.caret), shift);
            }
            break;
        case VK_RIGHT:
            if (!shift && edit.caret != edit.anchor) {
                MoveCaret(hwnd, edit, SelectionEnd(edit), false);
            } else {
                MoveCaret(hwnd, edit, NextBoundary(edit.text, edit.caret), shift);
            }
            break;
        case VK_HOME:
            MoveCaret(hwnd, edit, 0, shift);
            break;
        case VK_END:
            MoveCaret(hwnd, edit, edit.text.size(), shift);
            break;
        case VK_DELETE:
            if (!(Style(hwnd) & ES_READONLY))
                DeleteCharacter(hwnd, edit, true);
            break;
        default:
            break;
    }
}

// Bytes a UTF-8 character takes from its first byte; 1 for any other byte.
size_t Utf8SequenceLength(unsigned char lead) {
    size_t length = Utf8LeadLength(lead);
    return length == 0 ? 1 : length;
}

void TypeByte(HWND hwnd, Edit& edit, unsigned char ch) {
    bool continuation = (ch & 0xC0) == 0x80;
    if (!edit.typing.empty() && !continuation) {
        // A character broken off: its bytes go in as they are, as any other 8-bit text.
        std::string broken;
        broken.swap(edit.typing);
        ReplaceSelection(hwnd, edit, broken);
    }
    if (edit.typing.empty() && Utf8SequenceLength(ch) == 1) {
        char byte = static_cast<char>(ch);
        ReplaceSelection(hwnd, edit, std::string_view(&byte, 1));
        return;
    }
    edit.typing += static_cast<char>(ch);
    if (edit.typing.size() < Utf8SequenceLength(static_cast<unsigned char>(edit.typing[0])))
        return;
    std::string character;
    character.swap(edit.typing);
    ReplaceSelection(hwnd, edit, character);
}

void OnChar(HWND hwnd, Edit& edit, unsigned char ch) {
    bool readOnly = (Style(hwnd) & ES_READONLY) != 0;
    switch (ch) {
        case 0x01:  // Ctrl+A
            edit.anchor = 0;
            MoveCaret(hwnd, edit, edit.text.size(), true);
            return;
        case 0x03:  // Ctrl+C
            CopySelection(edit);
            return;
        case 0x16:  // Ctrl+V
            if (!readOnly)
                Paste(hwnd, edit);
            return;
        case 0x18:  // Ctrl+X
            CopySelection(edit);
            if (!readOnly)
                ReplaceSelection(hwnd, edit, {});
            return;
        case '\b':
            if (!readOnly)
                DeleteCharacter(hwnd, edit, false);
            return;
        default:
            break;
    }
    if (ch < 0x20 || ch == 0x7F || readOnly)
        return;  // Enter, Tab, Esc: not text
    TypeByte(hwnd, edit, ch);
}

size_t PosAtClientX(const Edit& edit, int x) {
    return PosAtCell(edit.text, x + edit.scroll);
}

void OnButtonDown(HWND hwnd, Edit& edit, int x, WPARAM keys) {
    if (GetFocus() != hwnd)
        SetFocus(hwnd);
    edit.dragging = true;
    SetCapture(hwnd);
    MoveCaret(hwnd, edit, PosAtClientX(edit, x), (keys & MK_SHIFT) != 0);
}

void OnMouseMove(HWND hwnd, Edit& edit, int x) {
    if (!edit.dragging || GetCapture() != hwnd)
        return;
    MoveCaret(hwnd, edit, PosAtClientX(edit, x), true);
}

void OnSetFocus(HWND hwnd, Edit& edit) {
    edit.focused = true;
    CreateCaret(hwnd, nullptr, 1, 1);
    PlaceCaret(hwnd, edit);
    ShowCaret(hwnd);
    InvalidateRect(hwnd, nullptr, FALSE);
    NotifyParent(hwnd, EN_SETFOCUS);
}

void OnKillFocus(HWND hwnd, Edit& edit) {
    edit.focused = false;
    edit.dragging = false;
    edit.typing.clear();
    DestroyCaret();
    InvalidateRect(hwnd, nullptr, FALSE);
    NotifyParent(hwnd, EN_KILLFOCUS);
}

LRESULT GetSelection(const Edit& edit, WPARAM wParam, LPARAM lParam) {
    auto start = static_cast<DWORD>(SelectionStart(edit));
    auto end = static_cast<DWORD>(SelectionEnd(edit));
    if (auto* out = reinterpret_cast<DWORD*>(wParam))
        *out = start;
    if (auto* out = reinterpret_cast<DWORD*>(lParam))
        *out = end;
    if (start > 0xFFFF || end > 0xFFFF)
        return -1;
    return MAKELONG(start, end);
}

void SetSelection(HWND hwnd, Edit& edit, WPARAM wParam, LPARAM lParam) {
    auto start = static_cast<INT_PTR>(wParam);
    auto end = static_cast<INT_PTR>(lParam);
    size_t length = edit.text.size();
    if (start == -1) {
        edit.anchor = edit.caret;  // only removes the selection
    } else {
        auto clamp = [&](INT_PTR value) {
            return value < 0 ? length : std::min(static_cast<size_t>(value), length);
        };
        edit.anchor = BoundaryAtOrBefore(edit.text, clamp(start));
        edit.caret = BoundaryAtOrBefore(edit.text, clamp(end));
    }
    Refresh(hwnd, edit);
}

LRESULT GetText(const Edit& edit, WPARAM size, char* buffer) {
    if (buffer == nullptr || size == 0)
        return 0;
    // A text longer than the buffer is cut where a character ends, as Windows does.
    size_t n = std::min(edit.text.size(), static_cast<size_t>(size) - 1);
    if (n < edit.text.size())
        n = BoundaryAtOrBefore(edit.text, n);
    edit.text.copy(buffer, n);
    buffer[n] = '\0';
    return static_cast<LRESULT>(n);
}

LRESULT CALLBACK EditProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* edit = new (std::nothrow) Edit;
        if (edit == nullptr)
            return FALSE;
        auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        if (create != nullptr && create->lpszName != nullptr && !IS_INTRESOURCE(create->lpszName)) {
            edit->text = create->lpszName;
        }
        SetControlState(hwnd, edit);
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
    Edit* edit = ControlState<Edit>(hwnd);
    if (edit == nullptr)
        return DefWindowProcA(hwnd, message, wParam, lParam);
    switch (message) {
        case WM_NCDESTROY:
            SetControlState<Edit>(hwnd, nullptr);
            delete edit;
            return DefWindowProcA(hwnd, message, wParam, lParam);
        case WM_PAINT:
            Paint(hwnd, *edit);
            return 0;
        case WM_ERASEBKGND:
            return 1;
        case WM_SIZE:
        case WM_ENABLE:
            Refresh(hwnd, *edit);
            return 0;
        case WM_SETFOCUS:
            OnSetFocus(hwnd, *edit);
            return 0;
        case WM_KILLFOCUS:
            OnKillFocus(hwnd, *edit);
            return 0;
        case WM_GETDLGCODE:
            return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
        case WM_KEYDOWN:
            OnKeyDown(hwnd, *edit, static_cast<int>(wParam));
            return 0;
        case WM_CHAR:
            OnChar(hwnd, *edit, static_cast<unsigned char>(wParam));
            return 0;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            OnButtonDown(hwnd, *edit, GET_X_LPARAM(lParam), wParam);
            return 0;
        case WM_MOUSEMOVE:
            OnMouseMove(hwnd, *edit, GET_X_LPARAM(lParam));
            return 0;
        case WM_LBUTTONUP:
            if (edit->dragging) {
                edit->dragging = false;
                if (GetCapture() == hwnd)
                    ReleaseCapture();
            }
            return 0;
        case WM_SETTEXT:
            SetText(hwnd, *edit, reinterpret_cast<const char*>(lParam));
            return TRUE;
        case WM_GETTEXT:
            return GetText(*edit, wParam, reinterpret_cast<char*>(lParam));
        case WM_GETTEXTLENGTH:
            return static_cast<LRESULT>(edit->text.size());
        case WM_COPY:
            CopySelection(*edit);
            return 0;
        case WM_CUT:
            CopySelection(*edit);
            if (!(Style(hwnd) & ES_READONLY))
                ReplaceSelection(hwnd, *edit, {});
            return 0;
        case WM_CLEAR:
            if (!(Style(hwnd) & ES_READONLY))
                ReplaceSelection(hwnd, *edit, {});
            return 0;
        case WM_PASTE:
            if (!(Style(hwnd) & ES_READONLY))
                Paste(hwnd, *edit);
            return 0;
        case EM_GETSEL:
            return GetSelection(*edit, wParam, lParam);
        case EM_SETSEL:
            SetSelection(hwnd, *edit, wParam, lParam);
            return 0;
        case EM_LIMITTEXT:
            edit->limit = wParam == 0 ? kLargestLimit : static_cast<size_t>(wParam);
            return 0;
        case EM_GETLIMITTEXT:
            return static_cast<LRESULT>(edit->limit);
        default:
            return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

}  // namespace

void RegisterEditClass() {
    WNDCLASSA wc{};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = EditProc;
    wc.cbWndExtra = kControlExtraBytes;
    wc.lpszClassName = "EDIT";
    RegisterClassA(&wc);
}

}  // namespace winlayer
