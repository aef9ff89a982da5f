// The test interface of the headless driver: running the real WinMain on its own thread,
// reading the composed screen, giving input as a user would, and waiting until the program has
// settled.
#include <winlayer/headless.h>
#include <winlayer/paint.h>
#include <winlayer/text.h>

#include <cctype>
#include <chrono>
#include <thread>

#include "drivers/headless_driver.h"
#include "kernel/faults_internal.h"
#include "kernel/threads.h"
#include "user/compositor.h"
#include "user/frame.h"
#include "user/input.h"
#include "user/queue_internal.h"
#include "user/window_internal.h"
#include "winsock/startup.h"

// The program's WinMain. Weak, so that the layer's own tests, which have no program, link;
// StartProgram then ends at once with -1.
extern "C" int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) __attribute__((weak));

namespace winlayer::headless {

namespace {

// An idle program has to stay idle this long before WaitIdle believes it.
constexpr auto kSettleTime = std::chrono::milliseconds(30);
constexpr auto kPollInterval = std::chrono::milliseconds(2);

struct Program {
    std::mutex lock;
    std::condition_variable ended;
    bool running = false;
    int exitCode = 0;
};

Program& TheProgram() {
    static Program* program = new Program;
    return *program;
}

ScreenBuffer ComposeNow() {
    ScreenBuffer screen;
    State& s = St();
    Lock lk(s.lock);
    ComposeLocked(screen);
    return screen;
}

// Input goes to the window manager at once, on the calling thread, as the driver's thread would
// route it: when this returns the messages are on the window's queue and its thread is woken.
// A resize is the screen's first, so that GetSize already tells the new size.
void Inject(const InputEvent& event) {
    EnsureDriver();
    if (event.kind == InputEvent::Resize) {
        WithHeadlessDriver([&](HeadlessDriver& driver) { driver.SetSize(event.cols, event.rows); });
    }
    RouteInput(event);
}

std::string KeyText(int vk, unsigned mods) {
    return TextForKey(vk, (mods & Shift) != 0, (mods & Ctrl) != 0);
}

// Whether every thread but the caller waits in the layer with nothing to do. Lock held.
bool SettledLocked(DWORD caller) {
    State& s = St();
    for (auto& [id, t] : s.threads) {
        if (id == caller || !t->alive)
            continue;
        if (t->waiting == ThreadRecord::Waiting::No || !t->sent.empty())
            return false;
        if (t->waiting == ThreadRecord::Waiting::ForMessages && (!t->posted.empty() || t->quit)) {
            return false;
        }
    }
    for (auto& [handle, w] : s.windows) {
        if (!w->invalid || w->thread == caller || !IsVisibleLocked(w.get()))
            continue;
        auto owner = ThreadRefLocked(w->thread);
        if (owner && owner->alive)
            return false;
    }
    return true;
}

// A cell's character and the zero-width ones drawn with it, in UTF-8.
std::string CellText(const Cell& c) {
    std::string text = ToUtf8(c.ch);
    for (char32_t mark : c.marks) {
        if (mark != 0)
            text += ToUtf8(mark);
    }
    return text;
}

InputEvent LeftButtonEvent(InputEvent::Kind kind, int x, int y) {
    InputEvent e;
    e.kind = kind;
    e.x = x;
    e.y = y;
    return e;
}

}  // namespace

void Use(int cols, int rows) {
    InstallDriver(MakeHeadlessDriver(cols, rows));
}

void StartProgram() {
    EnsureDriver();
    Program& p = TheProgram();
    {
        std::lock_guard<std::mutex> guard(p.lock);
        p.running = true;
        p.exitCode = 0;
    }
    StartLayerThread([] {
        static char commandLine[] = "";
        int code = WinMain != nullptr
                       ? WinMain(GetModuleHandleA(nullptr), nullptr, commandLine, SW_SHOWDEFAULT)
                       : -1;
        // The program's windows go with its main thread, before anyone hears that it ended.
        ThreadEnded(CurrentThreadId());
        Program& p = TheProgram();
        std::lock_guard<std::mutex> guard(p.lock);
        p.exitCode = code;
        p.running = false;
        p.ended.notify_all();
    });
}

int ProgramExitCode(int timeoutMs) {
    Program& p = TheProgram();
    std::unique_lock<std::mutex> lk(p.lock);
    if (!p.ended.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] { return !p.running; })) {
        return -1;
    }
    return p.exitCode;
}

bool ProgramRunning() {
    Program& p = TheProgram();
    std::lock_guard<std::mutex> guard(p.lock);
    return p.running;
}

void Reset() {
    ResetWindowsForTest();
    ClearMessageBoxes();
    ResetFaultsForTest();
    ResetWinsockForTest();
    SetThreeDLook(false);
}

std::vector<std::string> Screen() {
    ScreenBuffer screen = ComposeNow();
    std::vector<std::string> rows;
    for (int y = 0; y < screen.rows; ++y) {
        std::string row;
        for (int x = 0; x < screen.cols; ++x) {
            const Cell& c = screen.At(x, y);
            if (c.wide == 2)
                continue;
            row += CellText(c);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string ScreenText() {
    std::string text;
    std::vector<std::string> rows = Screen();
    for (size_t i = 0; i < rows.size(); ++i) {
        std::string row = rows[i];
        while (!row.empty() && row.back() == ' ')
            row.pop_back();
        if (i > 0)
            text += '\n';
        text += row;
    }
    return text;
}

CellStyle StyleAt(int x, int y) {
    ScreenBuffer screen = ComposeNow();
    if (x < 0 || y < 0 || x >= screen.cols || y >= screen.rows)
        return CellStyle{-1, -1, 0};
    const Cell& c = screen.At(x, y);
    return CellStyle{c.fg, c.bg, c.flags};
}

bool Find(const std::string& text, int* x, int* y) {
    if (text.empty())
        return false;
    ScreenBuffer screen = ComposeNow();
    for (int row = 0; row < screen.rows; ++row) {
        // The row's UTF-8 text, and the cell where each byte's character stands.
        std::string line;
        std::vector<int> cellOf;
        for (int col = 0; col < screen.cols; ++col) {
            const Cell& c = screen.At(col, row);
            if (c.wide == 2)
                continue;
            std::string ch = CellText(c);
            line += ch;
            cellOf.insert(cellOf.end(), ch.size(), col);
        }
        size_t at = line.find(text);
        if (at != std::string::npos) {
            if (x != nullptr)
                *x = cellOf[at];
            if (y != nullptr)
                *y = row;
            return true;
        }
    }
    return false;
}

void Key(int vk, unsigned modifiers) {
    Inject(KeyEvent(vk, modifiers, KeyText(vk, modifiers)));
}

void Type(const std::string& text) {
    for (unsigned char byte : text) {
        int vk = 0;
        unsigned mods = 0;
        std::string typed(1, static_cast<char>(byte));
        if (byte >= 'a' && byte <= 'z') {
            vk = std::toupper(byte);
        } else if (byte >= 'A' && byte <= 'Z') {
            vk = byte;
            mods = Shift;
        } else if (byte >= '0' && byte <= '9') {
            vk = byte;
        } else if (byte == ' ') {
            vk = VK_SPACE;
        } else if (byte == '\r' || byte == '\n') {
            vk = VK_RETURN;
            typed = "\r";
        } else if (byte == '\t') {
            vk = VK_TAB;
        } else if (byte == '\b') {
            vk = VK_BACK;
        } else if (byte == 0x1b) {
            vk = VK_ESCAPE;
        }
        Inject(KeyEvent(vk, mods, typed));
    }
}

void Click(int x, int y) {
    Press(x, y);
    Release(x, y);
}

void Press(int x, int y) {
    Inject(LeftButtonEvent(InputEvent::MouseDown, x, y));
}

void Drag(int x, int y) {
    Inject(LeftButtonEvent(InputEvent::MouseMove, x, y));
}

void Release(int x, int y) {
    Inject(LeftButtonEvent(InputEvent::MouseUp, x, y));
}

void Wheel(int x, int y, int delta) {
    InputEvent e;
    e.kind = InputEvent::Wheel;
    e.x = x;
    e.y = y;
    e.delta = delta;
    Inject(e);
}

void Resize(int cols, int rows) {
    InputEvent e;
    e.kind = InputEvent::Resize;
    e.cols = cols;
    e.rows = rows;
    Inject(e);
}

bool WaitIdle(int timeoutMs) {
    auto start = Clock::now();
    auto deadline = start + std::chrono::milliseconds(timeoutMs);
    DWORD caller = CurrentThreadId();
    bool calm = false;
    Clock::time_point calmSince{};
    uint64_t calmActivity = 0;
    for (;;) {
        bool settled;
        uint64_t activity;
        {
            State& s = St();
            Lock lk(s.lock);
            settled = SettledLocked(caller);
            activity = s.activity;
        }
        auto now = Clock::now();
        if (!settled || !calm || activity != calmActivity) {
            calm = settled;
            calmSince = now;
            calmActivity = activity;
        } else if (now - calmSince >= kSettleTime) {
            return true;
        }
        if (now >= deadline)
            return false;
        std::this_thread::sleep_for(kPollInterval);
    }
}

bool WaitUntil(bool (*pred)(), int timeoutMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (pred())
            return true;
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(kPollInterval);
    }
}

int LiveThreadCount() {
    State& s = St();
    Lock lk(s.lock);
    int count = 0;
    for (auto& [id, t] : s.threads) {
        if (t->known && t->alive)
            ++count;
    }
    return count;
}

}  // namespace winlayer::headless
