// Message boxes: MessageBoxA shows a small modal dialog on the calling thread (any thread, owned
// by any window), and the record of every box shown that tests read and dismiss.
#include <windows.h>
#include <winlayer/headless.h>
#include <winlayer/paint.h>
#include <winlayer/text.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "user/dialog_internal.h"

namespace winlayer {
namespace {

// ---- The record of boxes shown ------------------------------------------------------------

struct RecordEntry {
    // Taken from nextSerial under the lock, so it still names one box after other entries have
    // been cleared or added. CloseRecord finds its entry by this, not by position.
    uint64_t serial;
    headless::MessageBoxRecord record;
    // The id DismissMessageBox posts to press the default button. It is 0 for a call that failed
    // before a box could run.
    int defaultId;
};

// Never destroyed: a worker may still show a box while the process exits.
struct RecordBook {
    std::mutex lock;
    // Signalled after an entry is added or closed, with the lock already released.
    // WaitForMessageBoxes sleeps on it.
    std::condition_variable changed;
    std::vector<RecordEntry> entries;  // since the last ClearMessageBoxes, oldest first
    // Starts at 1, so a serial of 0 matches no entry. Clearing the record does not reset it.
    uint64_t nextSerial = 1;
};

// A function-local static is initialised once even when several threads arrive together, so any
// thread may be the first to use the book.
RecordBook& Book() {
    static RecordBook* book = new RecordBook;
    return *book;
}

uint64_t AddRecord(const headless::MessageBoxRecord& record, int defaultId) {
    uint64_t serial;
    {
        std::lock_guard<std::mutex> lock(Book().lock);
        serial = Book().nextSerial++;
        Book().entries.push_back({serial, record, defaultId});
    }
    Book().changed.notify_all();
    return serial;
}

// Marks the entry closed and drops its window handle, so DismissMessageBox no longer picks it.
// When ClearMessageBoxes has removed the entry in the meantime, the loop matches nothing and the
// result goes unrecorded.
void CloseRecord(uint64_t serial, int result) {
    {
        std::lock_guard<std::mutex> lock(Book().lock);
        for (RecordEntry& entry : Book().entries) {
            if (entry.serial != serial)
                continue;
            entry.record.open = false;
            entry.record.window = nullptr;
            entry.record.result = result;
        }
    }
    Book().changed.notify_all();
}

// ---- The box ------------------------------------------------------------------------------

constexpr UINT kDefaultButtonMask = 0x00000F00;  // MB_DEFBUTTON1..4
constexpr int kMargin = 2;                       // blank columns left and right of the contents
constexpr int kButtonGap = 2;
constexpr int kButtonHeight = 2;  // as a 14-unit template button
constexpr int kMinButtonWidth = 10;

struct BoxButton {
    int id;
    const char* text;
};

// The order here is both the left-to-right order on screen and the order the MB_DEFBUTTON values
// count in. A type without a case of its own gets a lone OK.
std::vector<BoxButton> ButtonsOf(UINT type) {
    switch (type & MB_TYPEMASK) {
        case MB_OKCANCEL:
            return {{IDOK, "OK"}, {IDCANCEL, "Cancel"}};
        case MB_ABORTRETRYIGNORE:
            return {{IDABORT, "&Abort"}, {IDRETRY, "&Retry"}, {IDIGNORE, "&Ignore"}};
        case MB_YESNOCANCEL:
            return {{IDYES, "&Yes"}, {IDNO, "&No"}, {IDCANCEL, "Cancel"}};
        case MB_YESNO:
            return {{IDYES, "&Yes"}, {IDNO, "&No"}};
        case MB_RETRYCANCEL:
            return {{IDRETRY, "&Retry"}, {IDCANCEL, "Cancel"}};
        default:
            return {{IDOK, "OK"}};
    }
}

// A null result means no icon: MessageBoxA then reserves no columns for it and PaintBox skips it.
const char* IconMarkerOf(UINT type) {
    switch (type & MB_ICONMASK) {
        case MB_ICONHAND:
            return "(X)";
        case MB_ICONQUESTION:
            return "(?)";
        case MB_ICONEXCLAMATION:
            return "(!)";
        case MB_ICONASTERISK:
            return "(i)";
        default:
            return nullptr;
    }
}

// What the box's procedure paints and answers; it lives on MessageBoxA's stack.
struct Box {
    UINT type = 0;
    std::vector<BoxButton> buttons;
    bool hasCancel = false;
    const char* iconMarker = nullptr;
    std::vector<std::string> lines;
    // Cell positions within the client area. textY leaves one blank row above the text, and the
    // icon shares the first text row.
    int iconX = 0, textX = 0, textY = 1;
};

// Splits one line into pieces of at most `width` cells, at blanks where possible.
void WrapLine(const std::string& line, int width, std::vector<std::string>* out) {
    size_t start = 0;
    for (;;) {
        size_t pos = start;
        size_t lastBlank = std::string::npos;
        int cells = 0;
        while (pos < line.size()) {
            // Steps by whole glyphs: pos counts bytes while cells counts columns, so a cut never
            // lands inside a multi-byte character.
            Glyph glyph = DecodeGlyph(reinterpret_cast<const unsigned char*>(line.data()) + pos,
                                      line.size() - pos);
            if (cells + glyph.width > width) {
                // Without this step a glyph that is too wide would leave pos at start, and the
                // outer loop would push empty pieces forever.
                if (pos == start)
                    pos += glyph.length;  // a glyph wider than the box still shows
                break;
            }
            if (line[pos] == ' ')
                lastBlank = pos;
            cells += glyph.width;
            pos += glyph.length;
        }
        if (pos >= line.size()) {
            out->push_back(line.substr(start));
            return;
        }
        // A blank at start itself is no use as a break, since the piece before it would be empty;
        // such a line is cut at pos instead.
        if (lastBlank != std::string::npos && lastBlank > start) {
            out->push_back(line.substr(start, lastBlank - start));
            start = lastBlank + 1;
        } else {
            out->push_back(line.substr(start, pos - start));
            start = pos;
        }
    }
}

// The text's lines: split at '\n' (a "\r\n" pair counts as one break), tabs expanded, each line
// wrapped to `width` cells.
std::vector<std::string> LayOutText(const char* text, int width) {
    std::vector<std::string> lines;
    std::string line;
    auto finish = [&] {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        WrapLine(line, width, &lines);
        line.clear();
    };
    for (const char* p = text; *p; ++p) {
        if (*p == '\n') {
            finish();
        } else if (*p == '\t') {
            // Pads to the next multiple of 8: after "ab" a tab adds 6 blanks. The do-while makes a
            // tab that already stands on a stop advance by a full 8.
            do
                line += ' ';
            while (line.size() % 8 != 0);
        } else {
            line += *p;
        }
    }
    finish();
    return lines;
}

int WidestLine(const std::vector<std::string>& lines) {
    int widest = 0;
    for (const std::string& line : lines) {
        widest = std::max(widest, TextCells(line.data(), line.size()));
    }
    return widest;
}

// Four cells go around the text, with a floor of kMinButtonWidth: "OK" needs 6 and gets 10, while
// "Cancel" needs exactly 10. MessageBoxA uses this both to size the row and to place the buttons,
// so the two agree.
int ButtonWidth(const BoxButton& button) {
    return std::max(kMinButtonWidth, MnemonicTextWidth(button.text) + 4);
}

void PaintBox(HWND window, const Box& box) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    // The background colour is asked of the window through the usual dialog colour message; a
    // brush that yields no colour falls back to the button face.
    HBRUSH brush = reinterpret_cast<HBRUSH>(SendMessageA(
        window, WM_CTLCOLORDLG, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(window)));
    int bg = BrushColor(brush);
    if (bg < 0)
        bg = COLOR_BTNFACE;
    if (box.iconMarker) {
        PaintText(dc, box.iconX, box.textY, box.iconMarker, -1, COLOR_WINDOWTEXT, bg, CellBold);
    }
    for (size_t i = 0; i < box.lines.size(); ++i) {
        const std::string& line = box.lines[i];
        PaintText(dc, box.textX, box.textY + static_cast<int>(i), line.data(),
                  static_cast<int>(line.size()), COLOR_WINDOWTEXT, bg);
    }
    EndPaint(window, &ps);
}

INT_PTR CALLBACK MessageBoxProc(HWND window, UINT message, WPARAM wParam, LPARAM) {
    // The pointer is null until MessageBoxA has stored it, and there is nothing to paint or answer
    // before that.
    Box* box = reinterpret_cast<Box*>(GetWindowLongPtrA(window, DWLP_USER));
    if (!box)
        return FALSE;
    switch (message) {
        case WM_PAINT:
            PaintBox(window, *box);
            return TRUE;
        case WM_COMMAND: {
            int id = LOWORD(wParam);
            // Esc, Alt+F4 and the close box: Cancel when there is one, OK for a lone OK.
            if (id == IDCANCEL && !box->hasCancel) {
                if ((box->type & MB_TYPEMASK) != MB_OK)
                    return TRUE;
                id = IDOK;
            }
            // Ids that belong to none of the box's buttons are ignored, so the result passed to
            // EndDialog is one the caller's type allows.
            for (const BoxButton& button : box->buttons) {
                if (button.id == id)
                    EndDialog(window, id);
            }
            return TRUE;
        }
        default:
            return FALSE;
    }
}

// Climbs from a child control to the window that holds it, so the box is owned by and centred on
// that window. Null stays null. The record keeps the handle the caller passed.
HWND TopLevelOf(HWND window) {
    while (window && (GetWindowLongA(window, GWL_STYLE) & WS_CHILD))
        window = GetParent(window);
    return window;
}

}  // namespace
}  // namespace winlayer

// Creates the window hidden at a provisional size, measures its frame, lays out the text, resizes
// and places the window, adds the buttons and then runs the modal loop. Returns the id of the
// chosen button, or 0 when the owner handle is bad or the window cannot be created; both failures
// are recorded too.
extern "C" int WINAPI MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
    using namespace winlayer;
    const char* text = lpText ? lpText : "";
    const char* caption = lpCaption ? lpCaption : "Error";
    headless::MessageBoxRecord record{text,    caption, uType, hWnd, GetCurrentThreadId(),
                                      nullptr, false,   0};
    // A null owner is allowed, but a handle that is no window fails the call. The record entry
    // stays closed with result 0.
    if (hWnd && !IsWindow(hWnd)) {
        AddRecord(record, 0);
        return 0;
    }
    HWND owner = TopLevelOf(hWnd);

    Box box;
    box.type = uType;
    box.buttons = ButtonsOf(uType);
    for (const BoxButton& button : box.buttons)
        box.hasCancel |= button.id == IDCANCEL;
    // The mask leaves 0x000, 0x100, 0x200 or 0x300, so the shift gives a zero-based index.
    // MB_YESNO with MB_DEFBUTTON3 gives 2, past its two buttons, and falls back to the first, Yes.
    size_t defaultIndex = (uType & kDefaultButtonMask) >> 8;
    if (defaultIndex >= box.buttons.size())
        defaultIndex = 0;
    int defaultId = box.buttons[defaultIndex].id;
    box.iconMarker = IconMarkerOf(uType);

    // Without a way to cancel, the box has no close box (Esc does nothing there either).
    bool closable = box.hasCancel || (uType & MB_TYPEMASK) == MB_OK;
    DWORD style = WS_POPUP | WS_CAPTION | DS_MODALFRAME | (closable ? WS_SYSMENU : 0);
    // Read before the box exists, so it names the window that was in front until now;
    // RunModalDialog receives it.
    HWND previousForeground = GetForegroundWindow();
    HWND window = CreateWindowExA(WS_EX_DLGMODALFRAME | WS_EX_TOPMOST, kDialogClassName, caption,
                                  style, 0, 0, 20, 8, owner, nullptr, nullptr, nullptr);
    if (!window) {
        AddRecord(record, 0);
        return 0;
    }
    BeginDialog(window, defaultId);
    // The box is stored before the procedure is installed, so MessageBoxProc finds it from its
    // first message on.
    SetWindowLongPtrA(window, DWLP_USER, reinterpret_cast<LONG_PTR>(&box));
    SetWindowLongPtrA(window, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(MessageBoxProc));

    // The frame that the window core puts around a client area of this style.
    RECT outer{}, inner{};
    GetWindowRect(window, &outer);
    GetClientRect(window, &inner);
    // The client rectangle starts at 0,0, so its right and bottom are its size. A 20-column window
    // with 18 client columns has a frame of 2.
    int frameCols = (outer.right - outer.left) - inner.right;
    int frameRows = (outer.bottom - outer.top) - inner.bottom;
    int screenCols = GetSystemMetrics(SM_CXSCREEN);
    int screenRows = GetSystemMetrics(SM_CYSCREEN);

    int iconCols = box.iconMarker ? static_cast<int>(strlen(box.iconMarker)) + 2 : 0;
    int maxClientCols = std::max(1, screenCols - frameCols);
    // On an 80-column screen with a 2-column frame and an icon, 78 - 4 - 5 leaves 69 columns for
    // text. The floor of 8 keeps the wrap width usable on a tiny screen.
    int textCols = std::max(8, maxClientCols - 2 * kMargin - iconCols);
    box.lines = LayOutText(text, textCols);
    // The 2 stands for the blank rows above and below the text. With 25 rows and a 2-row frame, 19
    // lines fit; later lines are dropped so that the buttons stay on the screen.
    int maxLines = std::max(1, screenRows - frameRows - 2 - kButtonHeight);
    if (static_cast<int>(box.lines.size()) > maxLines)
        box.lines.resize(maxLines);

    int buttonsCols = 0;
    for (const BoxButton& button : box.buttons)
        buttonsCols += ButtonWidth(button) + kButtonGap;
    // The loop adds a gap after the last button too, and this takes it off: three 10-wide buttons
    // need 34 columns, not 36.
    buttonsCols -= kButtonGap;
    int captionCols = TextCells(caption, strlen(caption)) + 6;  // room for the close box
    // The widest of text, button row and caption decides, capped afterwards by what the screen can
    // hold.
    int clientCols = std::max(
        {WidestLine(box.lines) + iconCols + 2 * kMargin, buttonsCols + 2 * kMargin, captionCols});
    clientCols = std::min(clientCols, maxClientCols);
    int textRows = static_cast<int>(box.lines.size());
    // Two lines of text occupy rows 1 and 2, row 3 stays blank, and the buttons start at row 4.
    int buttonRow = box.textY + textRows + 1;
    int clientRows = buttonRow + kButtonHeight;
    box.iconX = kMargin;
    box.textX = kMargin + iconCols;

    int width = clientCols + frameCols;
    int height = clientRows + frameRows;
    int x = (screenCols - width) / 2;
    int y = (screenRows - height) / 2;
    RECT ownerRect{};
    if (owner && GetWindowRect(owner, &ownerRect)) {
        x = (ownerRect.left + ownerRect.right) / 2 - width / 2;
        y = (ownerRect.top + ownerRect.bottom) / 2 - height / 2;
    }
    // The upper limit is applied first and 0 last, so a box larger than the screen starts at its
    // top left corner and keeps its caption in view.
    x = std::max(0, std::min(x, screenCols - width));
    y = std::max(0, std::min(y, screenRows - height));
    SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);

    int buttonX = (clientCols - buttonsCols) / 2;
    HWND defaultButton = nullptr;
    for (size_t i = 0; i < box.buttons.size(); ++i) {
        const BoxButton& button = box.buttons[i];
        // WS_GROUP on the first button alone puts the whole row in one group for the arrow keys.
        DWORD buttonStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (i == 0 ? WS_GROUP : 0) |
                            (button.id == defaultId ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
        int cols = ButtonWidth(button);
        // For a child window the menu argument carries the control id. It comes back in
        // WM_COMMAND, where MessageBoxProc compares it with the box's buttons.
        HWND control = CreateWindowExA(
            0, "BUTTON", button.text, buttonStyle, buttonX, buttonRow, cols, kButtonHeight, window,
            reinterpret_cast<HMENU>(static_cast<INT_PTR>(button.id)), nullptr, nullptr);
        if (control)
            AddDialogControl(window, control);
        if (button.id == defaultId)
            defaultButton = control;
        buttonX += cols + kButtonGap;
    }
    SetDialogFocus(window, defaultButton);

    uint64_t serial = 0;
    // The entry is added from the callback, when the window and its buttons exist, so a test that
    // sees it can dismiss the box straight away. The serial comes back through the captured
    // variable for CloseRecord.
    int result = static_cast<int>(RunModalDialog(window, owner, previousForeground, [&] {
        headless::MessageBoxRecord shown = record;
        shown.window = window;
        shown.open = true;
        serial = AddRecord(shown, defaultId);
    }));
    CloseRecord(serial, result);
    return result;
}

namespace winlayer::headless {

// Returns a snapshot taken under the lock; boxes that open or close later do not alter it.
std::vector<MessageBoxRecord> MessageBoxes() {
    std::lock_guard<std::mutex> lock(Book().lock);
    std::vector<MessageBoxRecord> records;
    records.reserve(Book().entries.size());
    for (const RecordEntry& entry : Book().entries)
        records.push_back(entry.record);
    return records;
}

// Also forgets boxes that are still open. They keep running, but DismissMessageBox can no longer
// find them.
void ClearMessageBoxes() {
    std::lock_guard<std::mutex> lock(Book().lock);
    Book().entries.clear();
}

// Counts all entries since the last clear, including closed boxes and failed calls, not just open
// ones. A negative timeout counts as 0, and the result is false if the count is not reached in
// time.
bool WaitForMessageBoxes(size_t count, int timeoutMs) {
    std::unique_lock<std::mutex> lock(Book().lock);
    return Book().changed.wait_for(lock, std::chrono::milliseconds(std::max(0, timeoutMs)),
                                   [count] { return Book().entries.size() >= count; });
}

// Searches from the newest entry back, so of several open boxes the latest goes first. True means
// the press was posted; the box may still be open when this returns.
bool DismissMessageBox() {
    HWND window = nullptr;
    int id = IDOK;
    {
        std::lock_guard<std::mutex> lock(Book().lock);
        for (auto it = Book().entries.rbegin(); it != Book().entries.rend(); ++it) {
            if (it->record.open && it->record.window) {
                window = it->record.window;
                id = it->defaultId;
                break;
            }
        }
    }
    // Posted, so that the box's own thread presses the button inside its modal loop.
    return window && PostMessageA(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
}

}  // namespace winlayer::headless
