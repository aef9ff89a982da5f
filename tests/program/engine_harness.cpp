// The engine harness: the program's main window procedure and lookup engine on the test's
// thread, a stand-in dialog with the result list, and a dismisser for message boxes.
#include "engine_harness.h"

#include "list_entries.h"

#include <chrono>
#include <cstdio>
#include <cstring>

static const char kMainClass[] = "Quorvel engine test";
static const char kDialogClass[] = "Quorvel engine test dialog";

static LRESULT CALLBACK StandInDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

EngineHarness::EngineHarness(int serverPort) {
    winlayer::headless::Use(80, 25);
    winlayer::headless::ClearMessageBoxes();
    mainThread_ = GetCurrentThreadId();
    // Without a server of its own, the built-in name still goes to loopback (port 1, where
    // nothing listens), so that no test ever asks a real name server.
    winlayer::SetNetMap("whois.internic.net:43=127.0.0.1:" +
                        std::to_string(serverPort != 0 ? serverPort : 1));
    QuerySocket = INVALID_SOCKET;
    RetrievalIdle = true;

    HINSTANCE instance = GetModuleHandleA(NULL);
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = MainWndProc;
    windowClass.hInstance = instance;
    windowClass.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
    windowClass.lpszClassName = kMainClass;
    RegisterClassA(&windowClass);
    windowClass.lpfnWndProc = StandInDialogProc;
    windowClass.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kDialogClass;
    RegisterClassA(&windowClass);

    MainWindow =
        CreateWindowExA(0, kMainClass, APP_TITLE, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, NULL, NULL, instance, NULL);
    ShowWindow(MainWindow, SW_SHOW);
    dialog_ = CreateWindowExA(0, kDialogClass, "Name Information",
                              WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU, 2, 1, 70, 22,
                              MainWindow, NULL, instance, NULL);
    list_ = CreateWindowExA(
        0, "LISTBOX", "",
        WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_HSCROLL | LBS_NOTIFY | LBS_USETABSTOPS,
        1, 1, 66, 18, dialog_, (HMENU)(INT_PTR)IDC_INFOLIST, instance, NULL);
    LookupDialog = dialog_;

    WSADATA data;
    WSAStartup(0x0101, &data);

    dismisser_ = std::thread([this] {
        size_t seen = 0;
        while (!stopDismisser_) {
            if (winlayer::headless::WaitForMessageBoxes(seen + 1, 50)) {
                seen = winlayer::headless::MessageBoxes().size();
            }
            while (winlayer::headless::DismissMessageBox()) {
            }
        }
    });
}

EngineHarness::~EngineHarness() {
    stopDismisser_ = true;
    dismisser_.join();
    // Let a worker that is still listing finish before the windows go.
    PumpUntil([] { return !RetrievalRunning; }, 5000);
    SOCKET leftOver = QuerySocket;
    if (leftOver != INVALID_SOCKET) {
        closesocket(leftOver);
        QuerySocket = INVALID_SOCKET;
    }
    DestroyWindow(dialog_);
    DestroyWindow(MainWindow);
    MainWindow = NULL;
    // The main window's WM_DESTROY posted a quit message: take it, and anything else left, off
    // this thread's queue, so that the next harness on the thread starts clean.
    MSG message;
    while (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE)) {
    }
    LookupDialog = NULL;
    WSACleanup();
    winlayer::ClearFaults();
    winlayer::SetClockRate(1);
    winlayer::SetNetMap("");
    UnregisterClassA(kMainClass, GetModuleHandleA(NULL));
    UnregisterClassA(kDialogClass, GetModuleHandleA(NULL));
}

bool EngineHarness::PumpUntil(const std::function<bool()>& done, int timeoutMs) {
    // The thread waits in GetMessageA, which carries out the worker's list operations the
    // moment they are sent; a ticker posts WM_NULL now and then so that the condition is looked
    // at again even when nothing else arrives.
    std::atomic<bool> stop{false};
    HWND target = MainWindow;
    std::thread ticker([&stop, target] {
        while (!stop) {
            PostMessageA(target, WM_NULL, 0, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool reached = false;
    for (;;) {
        if (done()) {
            reached = true;
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            break;
        }
        MSG message;
        if (GetMessageA(&message, NULL, 0, 0) <= 0) {
            break;
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    stop = true;
    ticker.join();
    MSG message;
    while (PeekMessageA(&message, NULL, WM_NULL, WM_NULL, PM_REMOVE)) {
    }
    return reached;
}

void EngineHarness::PumpFor(int ms) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    PumpUntil([until] { return std::chrono::steady_clock::now() >= until; }, ms + 1000);
}

bool EngineHarness::Lookup(const std::string& name, int timeoutMs) {
    snprintf(QueryName, sizeof QueryName, "%s", name.c_str());
    if (StartLookup() != 0) {
        return LookupEnded();
    }
    return PumpUntil(LookupEnded, timeoutMs);
}

std::vector<std::string> EngineHarness::Entries() const {
    return ListEntries(list_);
}

std::vector<winlayer::headless::MessageBoxRecord> EngineHarness::Boxes() const {
    return winlayer::headless::MessageBoxes();
}

LookupRun RunLookup(const std::string& name, std::vector<ScriptStep> steps, int timeoutMs) {
    ScopedTempDir dir;
    ScriptServer server(std::move(steps));
    EngineHarness harness(server.port());
    LookupRun run;
    run.ended = harness.Lookup(name, timeoutMs);
    run.entries = harness.Entries();
    server.WaitForQueries(1, 2000);
    run.queries = server.Queries();
    run.boxes = harness.Boxes();
    run.fileLeft = !harness.temp().Files().empty() || !FolderEntries(dir.path()).empty();
    return run;
}
