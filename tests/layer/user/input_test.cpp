// Input routing, driven as a user gives it (keys, clicks, the wheel, a resize): keys reach the
// focus of the active window and are translated into characters; clicks activate, land in client
// or frame coordinates and follow the capture; a disabled window gets nothing.
#include "core_fixture.h"

#include <algorithm>
#include <atomic>

#include "driver.h"
#include "user/input.h"

namespace core_test {
namespace {

class InputTest : public CoreTest {
protected:
    // Main window (captioned, 40 by 10 at the origin) with a focused child, and a popup of the
    // same thread beside it that is shown without being activated.
    void SetUpWindows() {
        Ui().Run([this] {
            main = MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 40, 10, nullptr, 0, "Main");
            field = MakeWindow(WS_CHILD | WS_VISIBLE, 2, 2, 10, 1, main, 10);
            other = MakeWindow(WS_POPUP, 50, 5, 20, 8);
            ShowWindow(other, SW_SHOWNOACTIVATE);
            SetFocus(field);
        });
        ASSERT_TRUE(hl::WaitIdle());
        Log().Clear();
    }
    // Waits until the program has settled; the messages `hwnd` got meanwhile among `which`.
    std::vector<UINT> Settled(HWND hwnd, const std::vector<UINT>& which) {
        EXPECT_TRUE(hl::WaitIdle());
        return Log().Of(hwnd, which);
    }

    HWND main = nullptr, field = nullptr, other = nullptr;
};

const std::vector<UINT> kKeyMessages = {WM_KEYDOWN,    WM_KEYUP,    WM_CHAR,
                                        WM_SYSKEYDOWN, WM_SYSKEYUP, WM_SYSCHAR};

TEST_F(InputTest, KeysReachTheFocusOfTheActiveWindowAsKeysAndCharacters) {
    SetUpWindows();
    std::atomic<bool> shiftSeen{false};
    TheHandlers().Set(field,
                      [&](HWND, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
                          if (message == WM_KEYDOWN && wParam == VK_TAB)
                              shiftSeen = GetKeyState(VK_SHIFT) < 0;
                          return std::nullopt;
                      });
    hl::Key('A');
    EXPECT_EQ(Settled(field, kKeyMessages), (std::vector<UINT>{WM_KEYDOWN, WM_CHAR, WM_KEYUP}));
    EXPECT_EQ(Log().Last(field, WM_CHAR)->wParam, static_cast<WPARAM>('a'));
    EXPECT_TRUE(Log().Of(other, kKeyMessages).empty());
    EXPECT_TRUE(Log().Of(main, kKeyMessages).empty());

    hl::Key(VK_TAB, hl::Shift);
    ASSERT_TRUE(hl::WaitIdle());
    EXPECT_TRUE(shiftSeen.load()) << "GetKeyState gives the modifiers of the key being handled";

    // Alt makes system keys, with bit 29 of lParam, and the character comes as WM_SYSCHAR.
    Log().Clear();
    hl::Key('F', hl::Alt);
    EXPECT_EQ(Settled(field, kKeyMessages),
              (std::vector<UINT>{WM_SYSKEYDOWN, WM_SYSCHAR, WM_SYSKEYUP}));
    EXPECT_TRUE(Log().Last(field, WM_SYSKEYDOWN)->lParam & (KF_ALTDOWN << 16));
    EXPECT_EQ(Log().Last(field, WM_SYSCHAR)->wParam, static_cast<WPARAM>('f'));
    Log().Clear();
    hl::Key(VK_F10);
    EXPECT_EQ(Settled(field, kKeyMessages), (std::vector<UINT>{WM_SYSKEYDOWN, WM_SYSKEYUP}));
    EXPECT_FALSE(Log().Last(field, WM_SYSKEYDOWN)->lParam & (KF_ALTDOWN << 16));

    // Typed text becomes characters; a paste comes whole, as WM_PASTE after them.
    Log().Clear();
    hl::Type("Hi\n");
    winlayer::InputEvent paste;
    paste.kind = winlayer::InputEvent::Paste;
    paste.text = "a\r\nb";
    winlayer::RouteInput(paste);
    ASSERT_TRUE(hl::WaitIdle());
    std::string chars;
    for (const Seen& s : Log().All()) {
        if (s.hwnd == field && s.message == WM_CHAR)
            chars += static_cast<char>(s.wParam);
    }
    EXPECT_EQ(chars, "Hi\r");
    std::vector<UINT> order = Log().Of(field, {WM_CHAR, WM_PASTE});
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(order.back(), static_cast<UINT>(WM_PASTE));
    EXPECT_EQ(std::count(order.begin(), order.end(), static_cast<UINT>(WM_PASTE)), 1);

    // With no focus inside it, the active window itself gets the keys.
    Ui().Run([] { SetFocus(nullptr); });
    Log().Clear();
    hl::Key(VK_RETURN);
    EXPECT_EQ(Settled(main, {WM_KEYDOWN, WM_CHAR}), (std::vector<UINT>{WM_KEYDOWN, WM_CHAR}));
}

TEST_F(InputTest, ADisabledWindowGetsNoKeysAndNoClicks) {
    SetUpWindows();
    Ui().Run([this] { EnableWindow(main, FALSE); });
    EXPECT_EQ(GetActiveWindow(), main);
    Log().Clear();
    hl::Key('X');
    hl::Click(5, 5);
    hl::Click(5, 0);
    ASSERT_TRUE(hl::WaitIdle());
    for (HWND w : {main, field}) {
        EXPECT_TRUE(Log().Of(w, kKeyMessages).empty());
        EXPECT_EQ(Log().Count(w, WM_LBUTTONDOWN) + Log().Count(w, WM_NCLBUTTONDOWN), 0);
    }
    EXPECT_EQ(GetActiveWindow(), main) << "a click on a disabled window activates nothing";

    // A disabled control inside an enabled window gets nothing either.
    Ui().Run([this] {
        EnableWindow(main, TRUE);
        EnableWindow(field, FALSE);
    });
    Log().Clear();
    hl::Click(3, 3);  // on the field: client row 2 is screen row 3 under the caption
    ASSERT_TRUE(hl::WaitIdle());
    EXPECT_EQ(Log().Count(field, WM_LBUTTONDOWN), 0);
    EXPECT_EQ(Log().Count(main, WM_LBUTTONDOWN), 1);
}

TEST_F(InputTest, ClicksActivateAndLandInClientOrFrameCoordinates) {
    SetUpWindows();
    hl::Click(55, 7);
    ASSERT_TRUE(hl::WaitIdle());
    EXPECT_EQ(GetActiveWindow(), other);
    EXPECT_EQ(LOWORD(Log().Last(other, WM_ACTIVATE)->wParam), WA_CLICKACTIVE);
    EXPECT_EQ(Log().Of(other, {WM_ACTIVATE, WM_LBUTTONDOWN, WM_LBUTTONUP}),
              (std::vector<UINT>{WM_ACTIVATE, WM_LBUTTONDOWN, WM_LBUTTONUP}))
        << "activation comes before the click";
    auto down = Log().Last(other, WM_LBUTTONDOWN);
    EXPECT_EQ(GET_X_LPARAM(down->lParam), 5);
    EXPECT_EQ(GET_Y_LPARAM(down->lParam), 2);
    EXPECT_EQ(down->wParam, static_cast<WPARAM>(MK_LBUTTON));

    // The caption is non-client: screen coordinates and the hit-test code.
    hl::Click(5, 0);
    ASSERT_TRUE(hl::WaitIdle());
    EXPECT_EQ(GetActiveWindow(), main);
    auto nc = Log().Last(main, WM_NCLBUTTONDOWN);
    ASSERT_TRUE(nc.has_value());
    EXPECT_EQ(nc->wParam, static_cast<WPARAM>(HTCAPTION));
    EXPECT_EQ(GET_X_LPARAM(nc->lParam), 5);
    EXPECT_EQ(GET_Y_LPARAM(nc->lParam), 0);

    // A click on a child lands in the child's coordinates.
    hl::Click(4, 3);
    ASSERT_TRUE(hl::WaitIdle());
    down = Log().Last(field, WM_LBUTTONDOWN);
    ASSERT_TRUE(down.has_value());
    EXPECT_EQ(GET_X_LPARAM(down->lParam), 2);
    EXPECT_EQ(GET_Y_LPARAM(down->lParam), 0);

    // The close box closes the window.
    hl::Click(37, 0);
    ASSERT_TRUE(hl::WaitIdle());
    EXPECT_EQ(Log().Last(main, WM_NCLBUTTONDOWN)->wParam, static_cast<WPARAM>(HTCLOSE));
    EXPECT_FALSE(IsWindow(main));
}

TEST_F(InputTest, TheCloseBoxActsOnAReleaseOverIt) {
    SetUpWindows();
    // Pressed, then released elsewhere: nothing happens, and the window goes on working.
    hl::Press(37, 0);
    hl::Drag(20, 5);
    hl::Release(20, 5);
    ASSERT_TRUE(hl::WaitIdle());
    EXPECT_TRUE(IsWindow(main));
    EXPECT_EQ(Log().Count(main, WM_CLOSE), 0);
    hl::Click(4, 3);
    ASSERT_TRUE(hl::WaitIdle());
    EXPECT_TRUE(Log().Last(field, WM_LBUTTONDOWN).has_value()) << "the capture was let go";

    // Pressed, moved off and back with the button held, released over it: the window closes,
    // on the release.
    hl::Press(37, 0);
    hl::Drag(30, 0);
    ASSERT_TRUE(hl::WaitIdle());
    EXPECT_TRUE(IsWindow(main)) << "a press alone closes nothing";
    hl::Drag(37, 0);
    hl::Release(37, 0);
    ASSERT_TRUE(hl::WaitIdle());
    EXPECT_FALSE(IsWindow(main));
}

TEST_F(InputTest, AMoveWithTheButtonHeldSaysSo) {
    SetUpWindows();
    Ui().Run([this] { SetCapture(field); });
    hl::Press(4, 3);
    hl::Drag(8, 6);
    hl::Release(8, 6);
    hl::Drag(9, 6);
    ASSERT_TRUE(hl::WaitIdle());
    std::vector<WPARAM> moves;
    for (const auto& m : Log().All()) {
        if (m.hwnd == field && m.message == WM_MOUSEMOVE)
            moves.push_back(m.wParam);
    }
    EXPECT_EQ(moves, (std::vector<WPARAM>{MK_LBUTTON, 0}));
    EXPECT_EQ(Log().Last(field, WM_LBUTTONUP)->wParam, 0u) << "the released button is not held";
}

TEST_F(InputTest, TheCaptureTakesEveryClick) {
    SetUpWindows();
    Ui().Run([this] { SetCapture(field); });
    hl::Click(55, 7);
    ASSERT_TRUE(hl::WaitIdle());
    EXPECT_EQ(Log().Count(other, WM_LBUTTONDOWN), 0);
    auto down = Log().Last(field, WM_LBUTTONDOWN);
    ASSERT_TRUE(down.has_value());
    EXPECT_EQ(GET_X_LPARAM(down->lParam), 53);  // field's client starts at screen (2, 3)
    EXPECT_EQ(GET_Y_LPARAM(down->lParam), 4);
    EXPECT_EQ(GetActiveWindow(), main) << "a captured click activates nothing";

    Ui().Run([] { ReleaseCapture(); });
    EXPECT_EQ(GetCapture(), nullptr);
    hl::Click(55, 7);
    ASSERT_TRUE(hl::WaitIdle());
    EXPECT_EQ(Log().Count(other, WM_LBUTTONDOWN), 1);
}

TEST_F(InputTest, TheWheelGoesUnderThePointerAndUpToAParentThatHandlesIt) {
    SetUpWindows();
    TheHandlers().Set(main, [](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_MOUSEWHEEL)
            return 0;
        return std::nullopt;
    });
    hl::Wheel(3, 3, -WHEEL_DELTA);
    ASSERT_TRUE(hl::WaitIdle());
    EXPECT_EQ(Log().Count(field, WM_MOUSEWHEEL), 1);
    auto wheel = Log().Last(main, WM_MOUSEWHEEL);
    ASSERT_TRUE(wheel.has_value()) << "the child's default handling passes it up";
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(wheel->wParam), -WHEEL_DELTA);
    EXPECT_EQ(Log().Count(other, WM_MOUSEWHEEL), 0);
}

TEST_F(InputTest, AltF4ClosesTheWindowOfTheFocus) {
    SetUpWindows();
    hl::Key(VK_F4, hl::Alt);
    ASSERT_TRUE(hl::WaitIdle());
    EXPECT_EQ(Log().Count(main, WM_CLOSE), 1);
    EXPECT_FALSE(IsWindow(main));
    EXPECT_TRUE(IsWindow(other));
}

TEST_F(InputTest, FullScreenWindowsFollowAResizeOnTheirOwnThread) {
    HWND full = Ui().Run([] {
        return MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                          CW_USEDEFAULT, CW_USEDEFAULT);
    });
    HWND fixed = Ui().Run([] { return MakeWindow(WS_POPUP | WS_VISIBLE, 5, 5, 10, 4); });
    ASSERT_TRUE(hl::WaitIdle());
    Log().Clear();
    hl::Resize(100, 30);
    ASSERT_TRUE(hl::WaitIdle());
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 100);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 30);
    RECT r;
    GetWindowRect(full, &r);
    EXPECT_EQ(r.right, 100);
    EXPECT_EQ(r.bottom, 30);
    auto size = Log().Last(full, WM_SIZE);
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(size->thread, Ui().Id());
    EXPECT_EQ(LOWORD(size->lParam), 100);
    EXPECT_EQ(HIWORD(size->lParam), 29);
    EXPECT_EQ(Log().Count(fixed, WM_SIZE), 0);
    EXPECT_EQ(hl::Screen().size(), 30u);
    EXPECT_EQ(hl::Screen()[0].size(), 100u);
}

}  // namespace
}  // namespace core_test
