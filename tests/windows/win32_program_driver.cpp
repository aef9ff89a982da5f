// The shared cases' back end on Windows: the program's real WinMain on a thread of the test, its
// windows found by class and caption among this process's windows, input given as the messages
// that clicks and keys make (BM_CLICK, WM_KEYDOWN/WM_CHAR/WM_KEYUP), and boxes read from the
// windows on screen. Nothing here reads the layer: the calls are Win32's, answered by Wine.
#include "program_driver.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "list_entries.h"
#include "loopback_names.h"

#include "app.h"
#include "lookup.h"
#include "resource_ids.h"

namespace {

const char kLookupCaption[] = "Name Information";
const char kAboutCaption[] = "About Quorvel";
const int kBoxTextId = 0xFFFF;  // the static that holds a message box's text
// A thread message the test posts to the program's main thread; it has been taken from the
// queue once the hook below has seen it, and with it everything posted before.
const UINT kSettleMarker = WM_APP + 0x51;

std::atomic<WPARAM> markerSeen{0};

LRESULT CALLBACK MessageTakenHook(int code, WPARAM removal, LPARAM message) {
    const MSG* taken = (const MSG*)message;
    if (code == HC_ACTION && removal == PM_REMOVE && taken->hwnd == NULL &&
        taken->message == kSettleMarker) {
        markerSeen = taken->wParam;
    }
    return CallNextHookEx(NULL, code, removal, message);
}

template <typename Done>
bool WaitUntil(Done done, int timeoutMs) {
    DWORD start = GetTickCount();
    while (!done()) {
        if ((int)(GetTickCount() - start) >= timeoutMs) {
            return false;
        }
        Sleep(5);
    }
    return true;
}

struct WindowSearch {
    const char* className;
    const char* caption;  // NULL: any caption
    std::vector<HWND> found;
};

BOOL CALLBACK CollectOwnWindow(HWND window, LPARAM context) {
    WindowSearch* search = (WindowSearch*)context;
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != GetCurrentProcessId() || !IsWindowVisible(window)) {
        return TRUE;
    }
    char name[64] = "";
    GetClassNameA(window, name, sizeof name);
    if (lstrcmpiA(name, search->className) != 0) {
        return TRUE;
    }
    char caption[256] = "";
    GetWindowTextA(window, caption, sizeof caption);
    if (search->caption == NULL || strcmp(caption, search->caption) == 0) {
        search->found.push_back(window);
    }
    return TRUE;
}

// The visible top-level windows of this process of that class (and caption), topmost first.
std::vector<HWND> OwnWindows(const char* className, const char* caption) {
    WindowSearch search = {className, caption, {}};
    EnumWindows(CollectOwnWindow, (LPARAM)&search);
    return search.found;
}

HWND OwnWindow(const char* className, const char* caption) {
    std::vector<HWND> found = OwnWindows(className, caption);
    return found.empty() ? NULL : found.front();
}

// Which of the system's icons the box shows (as the MB_ICON style that asks for it).
BOOL CALLBACK FindBoxIcon(HWND child, LPARAM context) {
    char name[16] = "";
    GetClassNameA(child, name, sizeof name);
    if (lstrcmpiA(name, "Static") != 0 ||
        (GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) != SS_ICON || !IsWindowVisible(child)) {
        return TRUE;
    }
    HICON icon = (HICON)SendMessageA(child, STM_GETICON, 0, 0);
    if (icon == NULL) {
        return TRUE;
    }
    UINT* style = (UINT*)context;
    if (icon == LoadIconA(NULL, IDI_INFORMATION)) {
        *style = MB_ICONINFORMATION;
    } else if (icon == LoadIconA(NULL, IDI_EXCLAMATION)) {
        *style = MB_ICONEXCLAMATION;
    } else {
        *style = MB_ICONHAND;  // some other icon: never what a case expects
    }
    return FALSE;
}

// Folders of the test's own: the program's working folder (made the current folder) and its
// temporary folder (TMP and TEMP, which GetTempPathA answers), side by side.
class WorkingFolders {
public:
    WorkingFolders() {
        char temp[MAX_PATH];
        GetTempPathA(sizeof temp, temp);
        static int count = 0;
        root_ = std::string(temp) + "quorvel-suite-" + std::to_string(GetCurrentProcessId()) + "-" +
                std::to_string(++count);
        work_ = root_ + "\\work";
        temp_ = root_ + "\\temp";
        std::filesystem::create_directories(work_);
        std::filesystem::create_directories(temp_);
        GetCurrentDirectoryA(sizeof previous_, previous_);
        SetCurrentDirectoryA(work_.c_str());
        PointTempAt(temp_ + "\\");
    }
    ~WorkingFolders() {
        SetCurrentDirectoryA(previous_);
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    const std::string& work() const { return work_; }
    const std::string& temp() const { return temp_; }
    void PointTempAt(const std::string& folder) {
        SetEnvironmentVariableA("TMP", folder.c_str());
        SetEnvironmentVariableA("TEMP", folder.c_str());
    }

private:
    std::string root_, work_, temp_;
    char previous_[MAX_PATH] = "";
};

DWORD WINAPI RunWinMain(LPVOID) {
    static char commandLine[] = "";
    return (DWORD)WinMain(GetModuleHandleA(NULL), NULL, commandLine, SW_SHOWNORMAL);
}

class Win32ProgramDriver : public ProgramDriver {
public:
    ~Win32ProgramDriver() override {
        if (thread_ != NULL) {
            Stop();
        }
    }

    void MapServer(int port) override { loopback_names::MapServer(port); }
    void RefuseServerNameOnce() override { loopback_names::RefuseServerNameOnce(); }
    std::string WorkFolder() override { return folders_.work(); }
    std::string TempFolder() override { return folders_.temp(); }
    void BreakTempFolder() override {
        std::string plain = folders_.temp() + "\\plain";
        if (FILE* file = fopen(plain.c_str(), "wb")) {
            fclose(file);
        }
        folders_.PointTempAt(plain + "\\tmp\\");
    }

    bool Start() override {
        thread_ = CreateThread(NULL, 0, RunWinMain, NULL, 0, NULL);
        if (thread_ == NULL ||
            !WaitUntil([&] { return OwnWindow(APP_TITLE, APP_TITLE) != NULL; }, 10000)) {
            return false;
        }
        main_ = OwnWindow(APP_TITLE, APP_TITLE);
        mainThread_ = GetWindowThreadProcessId(main_, NULL);
        hook_ = SetWindowsHookExA(WH_GETMESSAGE, MessageTakenHook, NULL, mainThread_);
        return hook_ != NULL && Settle();
    }

    int Stop() override {
        if (thread_ == NULL) {
            return -1;
        }
        // Close whatever is open on top of the main window, then File, Exit.
        for (int i = 0; i < 10 && DismissBox(); i++) {
            Settle();
        }
        WaitUntil([] { return RetrievalIdle.load(); }, 20000);
        if (HWND dialog = LookupDialog()) {
            Press(dialog, IDCANCEL);
            WaitUntil([&] { return LookupDialog() == NULL; }, 5000);
        }
        if (HWND about = AboutDialog()) {
            Press(about, IDOK);
            WaitUntil([&] { return AboutDialog() == NULL; }, 5000);
        }
        PostMessageA(main_, WM_COMMAND, IDM_EXIT, 0);
        DWORD exitCode = (DWORD)-1;
        if (WaitForSingleObject(thread_, 10000) == WAIT_OBJECT_0) {
            GetExitCodeThread(thread_, &exitCode);
        }
        if (hook_ != NULL) {
            UnhookWindowsHookEx(hook_);
            hook_ = NULL;
        }
        CloseHandle(thread_);
        thread_ = NULL;
        return (int)exitCode;
    }

    HWND MainWindow() override { return main_; }
    DWORD MainThread() override { return mainThread_; }
    HWND LookupDialog() override { return OwnWindow("#32770", kLookupCaption); }
    HWND AboutDialog() override { return OwnWindow("#32770", kAboutCaption); }

    // The menu's commands, as the menu sends them; the dialog is ready once it is the active
    // window with the keyboard focus inside it, as a user would find it.
    bool OpenLookupDialog() override {
        PostMessageA(main_, WM_COMMAND, IDM_CONNECT, 0);
        return WaitUntil([&] { return Ready(LookupDialog()); }, 10000) && Settle();
    }
    bool OpenAbout() override {
        PostMessageA(main_, WM_COMMAND, IDM_ABOUT, 0);
        return WaitUntil([&] { return Ready(AboutDialog()); }, 10000) && Settle();
    }

    void SetName(const std::string& name) override {
        SetDlgItemTextA(LookupDialog(), IDC_NAME, name.c_str());
    }
    void Press(HWND dialog, int controlId) override {
        PostMessageA(GetDlgItem(dialog, controlId), BM_CLICK, 0, 0);
    }
    void Key(int virtualKey) override {
        // Wine hands the focus over asynchronously after a window closes; a key goes where the
        // focus is once it has settled somewhere.
        GUITHREADINFO info = Focus();
        WaitUntil(
            [&] {
                info = Focus();
                return info.hwndFocus != NULL;
            },
            5000);
        HWND target = info.hwndFocus != NULL ? info.hwndFocus : info.hwndActive;
        UINT scanCode = MapVirtualKeyA((UINT)virtualKey, 0);
        LPARAM down = 1 | ((LPARAM)scanCode << 16);
        LPARAM up = down | (1L << 30) | (1L << 31);
        PostMessageA(target, WM_KEYDOWN, (WPARAM)virtualKey, down);
        if (virtualKey == VK_RETURN || virtualKey == VK_ESCAPE) {
            PostMessageA(target, WM_CHAR, virtualKey == VK_RETURN ? '\r' : 0x1B, down);
        }
        PostMessageA(target, WM_KEYUP, (WPARAM)virtualKey, up);
    }
    bool Settle() override {
        WPARAM marker = ++markersPosted_;
        PostThreadMessageA(mainThread_, kSettleMarker, marker, 0);
        return WaitUntil([&] { return markerSeen >= marker; }, 20000);
    }

    std::vector<ShownBox> OpenBoxes() override {
        std::vector<ShownBox> boxes;
        for (HWND window : OwnWindows("#32770", NULL)) {
            char caption[256] = "";
            GetWindowTextA(window, caption, sizeof caption);
            if (strcmp(caption, kLookupCaption) == 0 || strcmp(caption, kAboutCaption) == 0) {
                continue;
            }
            char text[1024] = "";
            GetDlgItemTextA(window, kBoxTextId, text, sizeof text);
            ShownBox box;
            box.text = text;
            box.caption = caption;
            EnumChildWindows(window, FindBoxIcon, (LPARAM)&box.icon);
            box.owner = GetWindow(window, GW_OWNER);
            box.thread = GetWindowThreadProcessId(window, NULL);
            box.window = window;
            boxes.push_back(box);
        }
        return boxes;
    }
    bool DismissBox() override {
        std::vector<ShownBox> boxes = OpenBoxes();
        if (boxes.empty()) {
            return false;
        }
        PostMessageA(GetDlgItem(boxes.front().window, IDOK), BM_CLICK, 0, 0);
        return true;
    }

    std::vector<std::string> Entries() override {
        return ListEntries(GetDlgItem(LookupDialog(), IDC_INFOLIST));
    }
    // Measured with the list's own font, as the list draws its entries.
    int TextWidth(HWND list, const std::string& text) override {
        HDC dc = GetDC(list);
        HFONT font = (HFONT)SendMessageA(list, WM_GETFONT, 0, 0);
        HGDIOBJ previous = SelectObject(dc, font != NULL ? font : GetStockObject(SYSTEM_FONT));
        SIZE size = {0, 0};
        GetTextExtentPoint32A(dc, text.data(), (int)text.size(), &size);
        SelectObject(dc, previous);
        ReleaseDC(list, dc);
        return size.cx;
    }
    // What the scroll bar sends when its thumb is taken to the far right.
    void ScrollListFullyRight(HWND list) override {
        SendMessageA(list, WM_HSCROLL, MAKEWPARAM(SB_RIGHT, 0), 0);
        Settle();
    }
    bool HorizontalBarShown(HWND list) override {
        SCROLLBARINFO info = {};
        info.cbSize = sizeof info;
        return GetScrollBarInfo(list, OBJID_HSCROLL, &info) &&
               (info.rgstate[0] & (STATE_SYSTEM_INVISIBLE | STATE_SYSTEM_OFFSCREEN)) == 0;
    }
    // The pixels of the list's client area, copied from its window as drawn, on the entry's
    // row: the background is the colour most of the row shows.
    DrawnRow RowAsDrawn(HWND list, int index) override {
        Settle();
        UpdateWindow(list);
        Settle();
        RECT client = {0, 0, 0, 0};
        GetClientRect(list, &client);
        RECT item = {0, 0, 0, 0};
        SendMessageA(list, LB_GETITEMRECT, (WPARAM)index, (LPARAM)&item);
        DrawnRow drawn;
        drawn.areaWidth = client.right;
        int width = client.right;
        int top = std::max<int>(0, item.top);
        int bottom = std::min<int>(client.bottom, item.bottom);
        if (width <= 0 || bottom <= top) {
            return drawn;
        }
        std::vector<DWORD> pixels = ClientPixels(list, width, client.bottom);
        std::map<DWORD, int> counts;
        for (int y = top; y < bottom; y++) {
            for (int x = 0; x < width; x++) {
                counts[pixels[(size_t)y * width + x]]++;
            }
        }
        DWORD background = 0;
        int most = 0;
        for (const auto& [colour, count] : counts) {
            if (count > most) {
                most = count;
                background = colour;
            }
        }
        for (int y = top; y < bottom; y++) {
            for (int x = width - 1; x >= drawn.textEnd; x--) {
                if (pixels[(size_t)y * width + x] != background) {
                    drawn.textEnd = x + 1;
                    break;
                }
            }
        }
        return drawn;
    }
    bool ListingTimesAreTargets() override { return true; }
    bool ServerResetIsSeen() override { return false; }

private:
    // The window's client area as it is on screen, one 32-bit pixel each, rows top down.
    static std::vector<DWORD> ClientPixels(HWND window, int width, int height) {
        std::vector<DWORD> pixels((size_t)width * height, 0);
        BITMAPINFO format = {};
        format.bmiHeader.biSize = sizeof format.bmiHeader;
        format.bmiHeader.biWidth = width;
        format.bmiHeader.biHeight = -height;
        format.bmiHeader.biPlanes = 1;
        format.bmiHeader.biBitCount = 32;
        format.bmiHeader.biCompression = BI_RGB;
        HDC screen = GetDC(window);
        HDC copy = CreateCompatibleDC(screen);
        void* bits = NULL;
        HBITMAP bitmap = CreateDIBSection(screen, &format, DIB_RGB_COLORS, &bits, NULL, 0);
        if (copy != NULL && bitmap != NULL) {
            HGDIOBJ previous = SelectObject(copy, bitmap);
            BitBlt(copy, 0, 0, width, height, screen, 0, 0, SRCCOPY);
            GdiFlush();
            memcpy(pixels.data(), bits, pixels.size() * sizeof(DWORD));
            SelectObject(copy, previous);
        }
        if (bitmap != NULL) {
            DeleteObject(bitmap);
        }
        if (copy != NULL) {
            DeleteDC(copy);
        }
        ReleaseDC(window, screen);
        return pixels;
    }

    GUITHREADINFO Focus() {
        GUITHREADINFO info = {};
        info.cbSize = sizeof info;
        GetGUIThreadInfo(mainThread_, &info);
        return info;
    }
    bool Ready(HWND dialog) {
        GUITHREADINFO info = Focus();
        return dialog != NULL && info.hwndActive == dialog && info.hwndFocus != NULL &&
               (info.hwndFocus == dialog || IsChild(dialog, info.hwndFocus));
    }

    WorkingFolders folders_;
    HANDLE thread_ = NULL;
    HWND main_ = NULL;
    DWORD mainThread_ = 0;
    HHOOK hook_ = NULL;
    WPARAM markersPosted_ = 0;
};

}  // namespace

std::unique_ptr<ProgramDriver> MakeProgramDriver() {
    return std::make_unique<Win32ProgramDriver>();
}
