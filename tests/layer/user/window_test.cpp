// Window classes and windows: registration, the messages of creation and destruction, the
// window's values (styles, subclassing, extra bytes), text and dialog items, the frame's layout
// in cells, activation, focus and enabling.
#include "core_fixture.h"

#include <winlayer/faults.h>
#include <winlayer/resources.h>

#include <cstring>

namespace core_test {
namespace {

using WindowTest = CoreTest;

// Leaves everything to the default handling and logs nothing; its address also serves as a
// recognisable value when the class is read back.
LRESULT CALLBACK PlainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

TEST_F(WindowTest, ClassesAreNamedCaseInsensitivelyAndRegistrationCanBeMadeToFail) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = PlainProc;
    wc.lpszClassName = "Core Class";
    wc.cbWndExtra = 12;
    ASSERT_NE(RegisterClassA(&wc), 0);
    // Only the spelling differs from the class just registered, so the refusal shows that names
    // are compared without case. The structure keeps this name for the registrations at the end of
    // the test.
    wc.lpszClassName = "CORE CLASS";
    EXPECT_EQ(RegisterClassA(&wc), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));

    WNDCLASSA info{};
    ASSERT_TRUE(GetClassInfoA(nullptr, "core class", &info));
    EXPECT_EQ(info.cbWndExtra, 12);
    EXPECT_EQ(info.lpfnWndProc, &PlainProc);
    EXPECT_TRUE(GetClassInfoA(nullptr, "edit", &info)) << "the system classes are there";

    HWND w = CreateWindowExA(0, "core CLASS", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                             nullptr);
    ASSERT_NE(w, nullptr);
    char name[32];
    // The count is the 10 letters without the terminator, and the name comes back as registered,
    // not as spelled in the CreateWindowExA call.
    EXPECT_EQ(GetClassNameA(w, name, sizeof name), 10);
    EXPECT_STREQ(name, "Core Class");
    EXPECT_FALSE(UnregisterClassA("Core Class", nullptr)) << "a window of it still exists";
    DestroyWindow(w);
    EXPECT_TRUE(UnregisterClassA("Core Class", nullptr));

    // The class has just been unregistered, so the injected fault is the only reason for the first
    // call to fail and the second can succeed. The count is read after arming the fault and rises
    // by 2, because the failed call is counted as well.
    winlayer::FailNext(winlayer::Fault::RegisterClass);
    int calls = winlayer::CallCount(winlayer::Fault::RegisterClass);
    EXPECT_EQ(RegisterClassA(&wc), 0);
    EXPECT_NE(RegisterClassA(&wc), 0) << "only the next registration fails";
    EXPECT_EQ(winlayer::CallCount(winlayer::Fault::RegisterClass), calls + 2);
}

// A flat copy: the pointers inside are compared but must not be followed for strings later. Each
// creation of a CoreCreate window overwrites it, so it is checked before the child is made.
CREATESTRUCTA g_created;  // what the last WM_CREATE carried

TEST_F(WindowTest, CreationSendsItsMessagesInOrderWithTheCreationData) {
    HWND owner = MakeWindow(WS_POPUP, 0, 0, 30, 10);
    int data = 42;
    // A class whose WM_CREATE refuses when the creation data is negative.
    WNDCLASSA wc{};
    // A window procedure is a plain function pointer, so the lambda can capture nothing and gets
    // its input through lpCreateParams. That must point to an int for every window of this class,
    // because WM_CREATE reads it unconditionally. Returning -1 makes CreateWindowExA destroy the
    // window and return null; that WM_CREATE never reaches RecordingProc, so it is not logged.
    wc.lpfnWndProc = [](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (message == WM_CREATE) {
            auto* cs = reinterpret_cast<CREATESTRUCTA*>(lParam);
            g_created = *cs;
            if (*static_cast<int*>(cs->lpCreateParams) < 0)
                return -1;
        }
        return RecordingProc(hwnd, message, wParam, lParam);
    };
    wc.lpszClassName = "CoreCreate";
    ASSERT_NE(RegisterClassA(&wc), 0);
    HWND w = CreateWindowExA(WS_EX_DLGMODALFRAME, "CoreCreate", "Title", WS_POPUP | WS_CAPTION, 3,
                             4, 20, 8, owner, nullptr, GetModuleHandleA(nullptr), &data);
    ASSERT_NE(w, nullptr);
    // All four messages arrive inside CreateWindowExA, so no message loop has to run before the
    // log is read.
    EXPECT_EQ(Log().Of(w), (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE}));
    EXPECT_EQ(g_created.lpCreateParams, &data);
    EXPECT_EQ(g_created.hwndParent, owner);
    EXPECT_EQ(static_cast<DWORD>(g_created.style), WS_POPUP | WS_CAPTION);
    EXPECT_EQ(g_created.dwExStyle, static_cast<DWORD>(WS_EX_DLGMODALFRAME));
    EXPECT_EQ(g_created.x, 3);
    EXPECT_EQ(g_created.cy, 8);
    char title[16];
    GetWindowTextA(w, title, sizeof title);
    EXPECT_STREQ(title, "Title");
    EXPECT_EQ(GetWindow(w, GW_OWNER), owner);
    EXPECT_EQ(GetParent(w), owner) << "a popup's parent is its owner";
    auto size = Log().Last(w, WM_SIZE);
    EXPECT_EQ(LOWORD(size->lParam), 18);  // the frame takes a cell on each side
    EXPECT_EQ(HIWORD(size->lParam), 6);   // the caption row and the bottom frame

    // For a child window the menu argument carries the control id, here 77, which GetDlgCtrlID and
    // GetDlgItem then use.
    HWND child = CreateWindowExA(0, "CoreCreate", "", WS_CHILD, 1, 1, 5, 1, w,
                                 reinterpret_cast<HMENU>(77), nullptr, &data);
    EXPECT_EQ(GetDlgCtrlID(child), 77);
    EXPECT_EQ(GetDlgItem(w, 77), child);
    EXPECT_EQ(GetParent(child), w);
    EXPECT_TRUE(IsChild(w, child));
    EXPECT_TRUE(IsChild(owner, w) == FALSE) << "owned is not child";

    int refuse = -1;
    // The refused creation returns no handle. Clearing the log first means its first entry belongs
    // to the refused window, and the handle is taken from there.
    Log().Clear();
    EXPECT_EQ(CreateWindowExA(0, "CoreCreate", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                              &refuse),
              nullptr);
    // The refused window got WM_DESTROY and WM_NCDESTROY and is gone.
    std::vector<Seen> all = Log().All();
    ASSERT_FALSE(all.empty());
    EXPECT_FALSE(IsWindow(all.front().hwnd));
    EXPECT_EQ(Log().Of(all.front().hwnd, {WM_DESTROY, WM_NCDESTROY}),
              (std::vector<UINT>{WM_DESTROY, WM_NCDESTROY}));
}

TEST_F(WindowTest, DestroyingTakesChildrenAndOwnedWindowsAlong) {
    HWND top = MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 40, 12);
    HWND child = MakeWindow(WS_CHILD | WS_VISIBLE, 1, 1, 10, 3, top, 1);
    HWND grandchild = MakeWindow(WS_CHILD | WS_VISIBLE, 0, 0, 2, 1, child, 2);
    HWND owned = MakeWindow(WS_POPUP | WS_VISIBLE, 5, 5, 10, 3, top);
    Log().Clear();
    ASSERT_TRUE(DestroyWindow(top));
    // One list across all windows keeps the order between them, which a log filtered by window
    // would not show.
    std::vector<std::pair<HWND, UINT>> order;
    for (const Seen& s : Log().All()) {
        if (s.message == WM_DESTROY || s.message == WM_NCDESTROY)
            order.push_back({s.hwnd, s.message});
    }
    // The owned window is finished completely before the top window starts. Within the tree
    // WM_DESTROY goes from parent to child and WM_NCDESTROY from child back to parent, so a
    // parent's WM_DESTROY still finds its children alive.
    std::vector<std::pair<HWND, UINT>> expected = {
        {owned, WM_DESTROY},   {owned, WM_NCDESTROY},    {top, WM_DESTROY},
        {child, WM_DESTROY},   {grandchild, WM_DESTROY}, {grandchild, WM_NCDESTROY},
        {child, WM_NCDESTROY}, {top, WM_NCDESTROY},
    };
    EXPECT_EQ(order, expected);
    for (HWND w : {top, child, grandchild, owned})
        EXPECT_FALSE(IsWindow(w));
}

// Finds the procedure it replaced in the window's GWLP_USERDATA, so that value must be stored
// before the next message reaches the window. WM_USER gets 100 added to the previous result: the
// handler's 1 becomes 101, which proves that both procedures ran.
LRESULT CALLBACK SubclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto previous = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (message == WM_USER)
        return 100 + CallWindowProcA(previous, hwnd, message, wParam, lParam);
    return CallWindowProcA(previous, hwnd, message, wParam, lParam);
}

TEST_F(WindowTest, WindowValuesSubclassingAndExtraBytes) {
    HWND w = MakeWindow(WS_POPUP, 0, 0, 10, 5);
    TheHandlers().Set(w, [](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_USER)
            return 1;
        return std::nullopt;
    });
    // SetWindowLongPtrA returns the value it replaces, which is how the test gets the procedure to
    // chain to.
    LONG_PTR original =
        SetWindowLongPtrA(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(SubclassProc));
    EXPECT_EQ(original, reinterpret_cast<LONG_PTR>(&RecordingProc));
    SetWindowLongPtrA(w, GWLP_USERDATA, original);
    EXPECT_EQ(SendMessageA(w, WM_USER, 0, 0), 101);

    EXPECT_EQ(GetWindowLongA(w, GWL_STYLE), static_cast<LONG>(WS_POPUP));
    SetWindowLongA(w, GWL_STYLE, static_cast<LONG>(WS_POPUP | WS_BORDER));
    // WS_POPUP is the top bit, so the style is negative as a LONG; the cast to DWORD lets it be
    // compared with the unsigned constants.
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(w, GWL_STYLE)), WS_POPUP | WS_BORDER);

    // The class gave 32 extra bytes: pointer-sized values at the dialog manager's offsets.
    EXPECT_EQ(SetWindowLongPtrA(w, DWLP_USER, 0x1234), 0);
    // DWLP_MSGRESULT is at offset 0 and DWLP_USER two pointers further on, so writing -5 with all
    // its bits set would show up here if the store were too wide.
    EXPECT_EQ(GetWindowLongPtrA(w, DWLP_USER), 0x1234);
    SetWindowLongPtrA(w, DWLP_MSGRESULT, -5);
    EXPECT_EQ(GetWindowLongPtrA(w, DWLP_MSGRESULT), -5);
    EXPECT_EQ(GetWindowLongPtrA(w, DWLP_USER), 0x1234) << "neighbouring values kept apart";
    SetLastError(0);
    // Offset 28 separates the two sizes: an 8-byte pointer value would end at 36, past the 32
    // bytes, while the 4-byte LONG read next ends exactly at 32 and is allowed.
    EXPECT_EQ(GetWindowLongPtrA(w, 32 - 4), 0) << "a value must lie inside the extra bytes";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));
    EXPECT_EQ(GetWindowLongA(w, 28), 0);
    // Nothing resets the error after the refused read, so the successful GetWindowLongA must
    // itself have cleared it.
    EXPECT_EQ(GetLastError(), 0u);

    HWND child = MakeWindow(WS_CHILD, 0, 0, 1, 1, w, 9);
    // The id is changed after creation, so GetDlgItem has to search by the current id and not by
    // the 9 given at first.
    SetWindowLongPtrA(child, GWLP_ID, 12);
    EXPECT_EQ(GetDlgItem(w, 12), child);
}

TEST_F(WindowTest, TextIsCutToTheBufferAndDialogItemTextCountsWhatItCopied) {
    HWND dlg = MakeWindow(WS_POPUP, 0, 0, 30, 10);
    HWND item = MakeWindow(WS_CHILD, 0, 0, 10, 1, dlg, 10, "initial");
    EXPECT_EQ(GetWindowTextLengthA(item), 7);
    ASSERT_TRUE(SetDlgItemTextA(dlg, 10, "whois.example"));
    char buffer[8];
    std::memset(buffer, 'x', sizeof buffer);
    // A size of 6 leaves room for 5 letters and the terminator, so "whois.example" is cut to
    // "whois". The terminator lands in buffer[5], and buffer[6] must keep its fill byte.
    EXPECT_EQ(GetDlgItemTextA(dlg, 10, buffer, 6), 5u);
    EXPECT_STREQ(buffer, "whois");
    EXPECT_EQ(buffer[6], 'x') << "nothing written past the size given";
    // An item that does not exist still leaves an empty string in the buffer, so the caller never
    // reads the old text.
    EXPECT_EQ(GetDlgItemTextA(dlg, 99, buffer, sizeof buffer), 0u);
    EXPECT_STREQ(buffer, "");
    // With a size of 1 only the terminator fits: the count is 0 and the buffer is empty.
    EXPECT_EQ(GetDlgItemTextA(dlg, 10, buffer, 1), 0u);
    EXPECT_STREQ(buffer, "");
}

// The outer size is cx by cy; the right and bottom edges of client are exclusive. For the modal
// dialog, 30 by 10 with client {1, 1, 29, 9} means a client area of 28 by 8.
struct LayoutCase {
    const char* what;
    DWORD style;
    DWORD exStyle;
    bool child;
    bool menu;
    int cx, cy;
    RECT client;  // in window coordinates
};

TEST_F(WindowTest, FramesTakeTheirCellsFromTheWindow) {
    static const winlayer::res::MenuItemTemplate kItems[] = {{"&File", 1, 0, nullptr, 0}};
    static const winlayer::res::MenuTemplate kMenu[] = {{{"CORELAYOUTMENU", 0}, kItems, 1}};
    static const winlayer::res::ResourceTable kTable{kMenu, 1, nullptr, 0, nullptr, 0};
    // The menu must be registered before LoadMenuA can find it by name. The tables are static, so
    // the registered pointer stays valid after the test returns.
    winlayer::res::RegisterResources(&kTable);
    // The main window has rows for caption and menu but no side cells, whereas dialog and border
    // styles take a cell on every side. A child two rows high gets no border, since its frame
    // would use both rows and leave none for the content.
    const LayoutCase cases[] = {
        {"overlapped main window", WS_OVERLAPPEDWINDOW, 0, false, true, 40, 12, {0, 2, 40, 12}},
        {"overlapped without menu", WS_OVERLAPPEDWINDOW, 0, false, false, 40, 12, {0, 1, 40, 12}},
        {"modal dialog",
         WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
         0,
         false,
         false,
         30,
         10,
         {1, 1, 29, 9}},
        {"popup with border", WS_POPUP | WS_BORDER, 0, false, false, 10, 5, {1, 1, 9, 4}},
        {"dialog frame by ex-style",
         WS_POPUP | WS_CAPTION,
         WS_EX_DLGMODALFRAME,
         false,
         false,
         10,
         5,
         {1, 1, 9, 4}},
        {"bare popup", WS_POPUP, 0, false, false, 10, 5, {0, 0, 10, 5}},
        {"bordered child, three rows", WS_CHILD | WS_BORDER, 0, true, false, 10, 3, {1, 1, 9, 2}},
        {"bordered child, two rows", WS_CHILD | WS_BORDER, 0, true, false, 10, 2, {0, 0, 10, 2}},
        {"child without border", WS_CHILD, 0, true, false, 10, 5, {0, 0, 10, 5}},
    };
    HWND parent = MakeWindow(WS_POPUP, 0, 0, 60, 20);
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.what);
        HMENU menu = c.menu ? LoadMenuA(nullptr, "CORELAYOUTMENU") : nullptr;
        HWND w = MakeWindow(c.style, 2, 3, c.cx, c.cy, c.child ? parent : nullptr, 1, "", c.exStyle,
                            menu);
        ASSERT_NE(w, nullptr);
        RECT window, client;
        GetWindowRect(w, &window);
        GetClientRect(w, &client);
        // GetClientRect starts at (0,0) and gives only the size, so the offset comes from mapping
        // the client origin to the screen. The modal dialog at (2,3) has its client origin at
        // (3,4), which gives the expected offset (1,1).
        POINT origin{0, 0};
        ClientToScreen(w, &origin);
        EXPECT_EQ(origin.x - window.left, c.client.left);
        EXPECT_EQ(origin.y - window.top, c.client.top);
        EXPECT_EQ(client.right, c.client.right - c.client.left);
        EXPECT_EQ(client.bottom, c.client.bottom - c.client.top);
        DestroyWindow(w);
    }
}

TEST_F(WindowTest, PositionsAreNeverClampedAndDefaultSizesFillTheScreen) {
    HWND main =
        MakeWindow(WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT);
    RECT r;
    GetWindowRect(main, &r);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(r.bottom, GetSystemMetrics(SM_CYSCREEN));
    // The fixed numbers pin the test screen to 80 by 25; comparing with GetSystemMetrics alone
    // would pass at any size.
    EXPECT_EQ(r.right, 80);
    EXPECT_EQ(r.bottom, 25);

    HWND dialog = MakeWindow(WS_POPUP | WS_CAPTION | DS_MODALFRAME, 0, 0, 70, 20, main);
    // SWP_NOSIZE makes the two zero sizes ignored. The dialog stays 70 by 20, so its right edge is
    // -12 + 70 = 58 and its bottom 15 + 20 = 35, which is past the 25 rows of the screen.
    ASSERT_TRUE(SetWindowPos(dialog, nullptr, -12, 15, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE));
    GetWindowRect(dialog, &r);
    EXPECT_EQ(r.left, -12);
    EXPECT_EQ(r.top, 15);
    EXPECT_EQ(r.right, 58);
    EXPECT_EQ(r.bottom, 35);

    HWND child = MakeWindow(WS_CHILD, 4, 2, 5, 1, dialog, 3);
    POINT pt{1, 0};
    // The dialog's client area starts one cell inside its corner, at (-11,16) on the screen. The
    // child at (4,2) therefore starts at (-7,18), and its point (1,0) is at (-6,18).
    MapWindowPoints(child, main, &pt, 1);
    // Child client (1,0) is dialog client (5,2), screen (-6,18), main client (-6,17): the
    // main window's client area starts under its caption row.
    EXPECT_EQ(pt.x, -6);
    EXPECT_EQ(pt.y, 17);
}

TEST_F(WindowTest, ActivationFocusAndEnabling) {
    HWND main = MakeWindow(WS_OVERLAPPEDWINDOW, 0, 0, 60, 20);
    HWND edit = MakeWindow(WS_CHILD | WS_VISIBLE, 1, 1, 10, 1, main, 1);
    HWND button = MakeWindow(WS_CHILD | WS_VISIBLE, 1, 3, 10, 1, main, 2);
    ShowWindow(main, SW_SHOW);
    EXPECT_EQ(GetActiveWindow(), main);
    EXPECT_EQ(GetForegroundWindow(), main);
    EXPECT_EQ(GetFocus(), main) << "with no focused child the window itself has the focus";
    SetFocus(button);
    EXPECT_EQ(GetFocus(), button);

    // Clears the messages of the main window's own activation, so that what follows is caused by
    // the dialog alone.
    Log().Clear();
    HWND dialog = MakeWindow(WS_POPUP | WS_CAPTION | DS_MODALFRAME, 10, 5, 30, 10, main);
    HWND field = MakeWindow(WS_CHILD | WS_VISIBLE, 1, 1, 10, 1, dialog, 10);
    ShowWindow(dialog, SW_SHOWNOACTIVATE);
    EXPECT_EQ(GetActiveWindow(), main) << "SW_SHOWNOACTIVATE leaves the active window";
    // The dialog is already visible at this point, so SW_SHOW has to activate it even though its
    // visibility does not change.
    ShowWindow(dialog, SW_SHOW);
    EXPECT_EQ(GetActiveWindow(), dialog);
    // WM_KILLFOCUS is in the filter to show that it is absent: the focus was on the button, so the
    // button gets that message and not the main window.
    EXPECT_EQ(Log().Of(main, {WM_NCACTIVATE, WM_ACTIVATE, WM_KILLFOCUS}),
              (std::vector<UINT>{WM_NCACTIVATE, WM_ACTIVATE}));
    EXPECT_EQ(Log().Of(button, {WM_KILLFOCUS}), (std::vector<UINT>{WM_KILLFOCUS}));
    // WA_ACTIVE, as opposed to WA_CLICKACTIVE, marks an activation made by a call and not by the
    // mouse.
    EXPECT_EQ(LOWORD(Log().Last(dialog, WM_ACTIVATE)->wParam), WA_ACTIVE);
    SetFocus(field);

    // A disabled window takes no focus; disabling the focus's window takes it away.
    EnableWindow(main, FALSE);
    EXPECT_EQ(Log().Count(main, WM_ENABLE), 1);
    // The edit control is itself enabled; the focus is refused because its parent is disabled, and
    // it stays where it was, on the dialog's field.
    EXPECT_EQ(SetFocus(edit), nullptr);
    EXPECT_EQ(GetFocus(), field);
    EXPECT_FALSE(IsWindowEnabled(main));

    // Destroying the active window passes activation to its owner, once it is enabled again,
    // and the owner's focus goes back to the child that had it.
    EnableWindow(main, TRUE);
    DestroyWindow(dialog);
    EXPECT_EQ(GetActiveWindow(), main);
    // The button got the focus before the dialog was opened, and the refused SetFocus on the edit
    // control must not have replaced it as the child to return to.
    EXPECT_EQ(GetFocus(), button);

    // A child that is hidden while it has the focus hands it to its parent.
    ShowWindow(button, SW_HIDE);
    EXPECT_EQ(GetFocus(), main);
}

}  // namespace
}  // namespace core_test
