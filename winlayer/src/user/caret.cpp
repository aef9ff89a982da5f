// The text cursor. There is one for the whole program; the compositor shows it where its owner
// puts it when the owner has the focus and the caret is not hidden.
#include <windows.h>

#include "user/window_internal.h"

using namespace winlayer;

extern "C" BOOL WINAPI CreateCaret(HWND hWnd, HBITMAP, int, int) {
    State& s = St();
    Lock lk(s.lock);
    if (FindWindowLocked(hWnd) == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    s.caret = Caret{hWnd, 0, 0, 1};  // a new caret starts hidden
    MarkScreenDirty();
    return TRUE;
}

extern "C" BOOL WINAPI DestroyCaret(void) {
    State& s = St();
    Lock lk(s.lock);
    bool had = s.caret.owner != nullptr;
    s.caret = Caret{};
    if (had)
        MarkScreenDirty();
    return had ? TRUE : FALSE;
}

extern "C" BOOL WINAPI SetCaretPos(int X, int Y) {
    State& s = St();
    Lock lk(s.lock);
    if (s.caret.owner == nullptr)
        return FALSE;
    if (s.caret.x != X || s.caret.y != Y) {
        s.caret.x = X;
        s.caret.y = Y;
        MarkScreenDirty();
    }
    return TRUE;
}

extern "C" BOOL WINAPI ShowCaret(HWND hWnd) {
    State& s = St();
    Lock lk(s.lock);
    if (s.caret.owner == nullptr || (hWnd != nullptr && hWnd != s.caret.owner))
        return FALSE;
    if (s.caret.hideCount > 0 && --s.caret.hideCount == 0)
        MarkScreenDirty();
    return TRUE;
}

extern "C" BOOL WINAPI HideCaret(HWND hWnd) {
    State& s = St();
    Lock lk(s.lock);
    if (s.caret.owner == nullptr || (hWnd != nullptr && hWnd != s.caret.owner))
        return FALSE;
    if (s.caret.hideCount++ == 0)
        MarkScreenDirty();
    return TRUE;
}
