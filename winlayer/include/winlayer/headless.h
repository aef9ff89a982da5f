// The headless driver, for tests: an in-memory screen, injected input, a way to wait until the
// program has settled, and a record of every message box shown. Tests run the real WinMain.
#ifndef WINLAYER_HEADLESS_H
#define WINLAYER_HEADLESS_H

#include <windows.h>

#include <string>
#include <vector>

namespace winlayer::headless {

enum Modifier : unsigned { Shift = 1, Ctrl = 2, Alt = 4 };

// Selects the headless driver with a screen of that size. Call before WinMain runs.
void Use(int cols = 80, int rows = 25);

// Runs WinMain on a new thread, as the process's main (user-interface) thread, and returns at
// once; ProgramExitCode waits for WinMain to return and gives its result (-1 on time-out).
void StartProgram();
int ProgramExitCode(int timeoutMs = 10000);
bool ProgramRunning();

// Puts the layer back to a fresh process's state: destroys every window, unregisters the
// program's window classes, forgets queues, message box records, faults and the net map.
// Call between tests once the program has ended.
void Reset();

// The screen as it would be presented now: one UTF-8 string per row, trailing blanks kept.
std::vector<std::string> Screen();
// The rows of the screen joined with '\n', trailing blanks removed from each row.
std::string ScreenText();
struct CellStyle {
    int fg;          // system colour index
    int bg;          // system colour index
    unsigned flags;  // winlayer::CellFlag bits
};
CellStyle StyleAt(int x, int y);
// Position of the first occurrence of `text` (UTF-8) on the screen; false when absent.
bool Find(const std::string& text, int* x, int* y);

// Input as the user gives it. `vk` is a virtual key (VK_RETURN, VK_F10, 'F' ...).
void Key(int vk, unsigned modifiers = 0);
// Types the bytes of `text` as character keys (each byte one key, as an 8-bit keyboard would).
void Type(const std::string& text);
void Click(int x, int y);  // left button down and up at screen cell (x, y)
// The left button's steps one by one, for drags: pressed, moved with it held, released.
void Press(int x, int y);
void Drag(int x, int y);
void Release(int x, int y);
void Wheel(int x, int y, int delta);
void Resize(int cols, int rows);

// Waits until every thread of the program is waiting for messages with nothing queued, no
// window needs painting and no injected input is pending, and stays so for a short while.
bool WaitIdle(int timeoutMs = 5000);
// Waits until `pred` holds (polled); false on time-out.
bool WaitUntil(bool (*pred)(), int timeoutMs = 5000);

struct MessageBoxRecord {
    std::string text;
    std::string caption;
    UINT style;
    HWND owner;
    DWORD threadId;  // the thread that called MessageBoxA
    HWND window;     // the box itself while it is open
    bool open;
    int result;  // the button that closed it (IDOK ...), 0 while open
};
std::vector<MessageBoxRecord> MessageBoxes();
void ClearMessageBoxes();
// Waits until at least `count` boxes have been shown since the last ClearMessageBoxes.
bool WaitForMessageBoxes(size_t count, int timeoutMs = 5000);
// Presses the box's OK (or default) button; false when no box is open.
bool DismissMessageBox();

// Threads the layer knows that are still running (the program's main thread and workers).
int LiveThreadCount();

}  // namespace winlayer::headless

#endif  // WINLAYER_HEADLESS_H
