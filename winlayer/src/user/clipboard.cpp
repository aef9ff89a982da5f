// The clipboard: one text (CF_TEXT) for the whole process, opened by one thread at a time.
// What a program sets with SetClipboardData stays in its global block, which the clipboard frees
// when the next text replaces it.
#include "user/clipboard.h"

#include <mutex>
#include <new>

#include "kernel/global_memory.h"
#include "kernel/threads.h"

namespace winlayer {

namespace {

struct Clipboard {
    std::mutex lock;
    std::string text;
    HGLOBAL block = NULL;  // the block SetClipboardData was given, for the current text
    DWORD openBy = 0;      // the thread that has it open, 0 when it is closed
    HWND openWith = NULL;  // the window it was opened with
};

Clipboard& Board() {
    static Clipboard* board = new Clipboard;
    return *board;
}

bool OpenByOtherLocked() {
    return Board().openBy != 0 && Board().openBy != CurrentThreadId();
}

// The text and block that go; the caller frees the block after the lock.
HGLOBAL ClearLocked() {
    HGLOBAL block = Board().block;
    Board().block = NULL;
    Board().text.clear();
    return block;
}

}  // namespace

std::string ClipboardText() {
    std::lock_guard<std::mutex> guard(Board().lock);
    return OpenByOtherLocked() ? std::string() : Board().text;
}

void CopyToClipboard(std::string text) {
    HGLOBAL gone = NULL;
    {
        std::lock_guard<std::mutex> guard(Board().lock);
        if (OpenByOtherLocked())
            return;
        gone = ClearLocked();
        Board().text = std::move(text);
    }
    if (gone != NULL)
        GlobalFree(gone);
}

void CopyTerminalPaste(const std::string& text) {
    std::string lines;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            lines += "\r\n";
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            lines += text[i];
        }
    }
    CopyToClipboard(std::move(lines));
}

}  // namespace winlayer

using winlayer::Board;
using winlayer::ClearLocked;
using winlayer::CurrentThreadId;

extern "C" BOOL WINAPI OpenClipboard(HWND hWndNewOwner) {
    if (hWndNewOwner != NULL && !IsWindow(hWndNewOwner)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(Board().lock);
    DWORD self = CurrentThreadId();
    if (Board().openBy != 0 && Board().openBy != self) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    Board().openBy = self;
    Board().openWith = hWndNewOwner;
    return TRUE;
}

extern "C" BOOL WINAPI EmptyClipboard(void) {
    HGLOBAL gone = NULL;
    {
        std::lock_guard<std::mutex> guard(Board().lock);
        if (Board().openBy != CurrentThreadId()) {
            SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
            return FALSE;
        }
        gone = ClearLocked();
    }
    if (gone != NULL)
        GlobalFree(gone);
    return TRUE;
}

extern "C" HANDLE WINAPI SetClipboardData(UINT uFormat, HANDLE hMem) {
    if (uFormat != CF_TEXT || hMem == NULL) {  // text only, and no rendering on request
        SetLastError(ERROR_INVALID_PARAMETER);
        return NULL;
    }
    std::string text;
    if (!winlayer::GlobalBlockText(hMem, text)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return NULL;
    }
    HGLOBAL gone = NULL;
    {
        std::lock_guard<std::mutex> guard(Board().lock);
        if (Board().openBy != CurrentThreadId()) {
            SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
            return NULL;
        }
        if (Board().openWith == NULL) {
            SetLastError(ERROR_CLIPBOARD_NOT_OPEN);  // opened without a window: nobody's data
            return NULL;
        }
        gone = ClearLocked();
        Board().text = std::move(text);
        Board().block = hMem;
    }
    if (gone != NULL && gone != hMem)
        GlobalFree(gone);
    return hMem;
}

extern "C" BOOL WINAPI CloseClipboard(void) {
    std::lock_guard<std::mutex> guard(Board().lock);
    if (Board().openBy != CurrentThreadId()) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return FALSE;
    }
    Board().openBy = 0;
    Board().openWith = NULL;
    return TRUE;
}
