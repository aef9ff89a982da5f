// The 3-D control library: who is registered, when the layer's dialogs take the 3-D look, and
// the colours and brushes that Ctl3dCtlColorEx gives each kind of control.
#include <gtest/gtest.h>
#include <winlayer/paint.h>

#include "ctl3d.h"

namespace {

// Module handles other than the process's own, as a second registrant would pass them.
HANDLE OtherModule(int n) {
    return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x10000 + 0x1000 * n));
}

class Ctl3dRegistration : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(winlayer::ThreeDLook()) << "left on by an earlier test"; }

    // Undoes whatever a failing test left registered, so that the next test starts clean.
    void TearDown() override {
        for (HANDLE module : {process, OtherModule(1), OtherModule(2)}) {
            for (int i = 0; i < 16 && Ctl3dUnregister(module); ++i) {
            }
        }
        winlayer::SetThreeDLook(false);
    }

    HANDLE process = GetCurrentProcess();
};

TEST_F(Ctl3dRegistration, ProgramStartAndShutdownSwitchTheLookOnAndOff) {
    EXPECT_TRUE(Ctl3dRegister(process));
    EXPECT_FALSE(winlayer::ThreeDLook()) << "registering alone must not change the look";
    EXPECT_TRUE(Ctl3dAutoSubclass(process));
    EXPECT_TRUE(winlayer::ThreeDLook());
    EXPECT_TRUE(Ctl3dUnregister(process));
    EXPECT_FALSE(winlayer::ThreeDLook());
    EXPECT_FALSE(Ctl3dUnregister(process)) << "one registration, undone twice";
}

TEST_F(Ctl3dRegistration, LookStaysUntilTheLastRegistrationIsUndone) {
    ASSERT_TRUE(Ctl3dRegister(process));
    ASSERT_TRUE(Ctl3dRegister(process));
    ASSERT_TRUE(Ctl3dAutoSubclass(process));
    ASSERT_TRUE(Ctl3dAutoSubclass(process));  // a second request changes nothing

    EXPECT_TRUE(Ctl3dUnregister(process));
    EXPECT_TRUE(winlayer::ThreeDLook());
    EXPECT_TRUE(Ctl3dUnregister(process));
    EXPECT_FALSE(winlayer::ThreeDLook());
    EXPECT_FALSE(Ctl3dUnregister(process));
}

TEST_F(Ctl3dRegistration, EachModuleKeepsTheLookOnUntilItUnregisters) {
    ASSERT_TRUE(Ctl3dRegister(process));
    ASSERT_TRUE(Ctl3dRegister(OtherModule(1)));
    ASSERT_TRUE(Ctl3dAutoSubclass(process));
    ASSERT_TRUE(Ctl3dAutoSubclass(OtherModule(1)));

    EXPECT_TRUE(Ctl3dUnregister(process));
    EXPECT_TRUE(winlayer::ThreeDLook()) << "the other module still asks for the look";
    EXPECT_FALSE(Ctl3dUnregister(process));
    EXPECT_TRUE(Ctl3dUnregister(OtherModule(1)));
    EXPECT_FALSE(winlayer::ThreeDLook());
}

TEST_F(Ctl3dRegistration, ModulesThatAreNotRegisteredAreRefused) {
    EXPECT_FALSE(Ctl3dUnregister(process));
    EXPECT_FALSE(Ctl3dAutoSubclass(process));
    EXPECT_FALSE(winlayer::ThreeDLook());

    // Another module's registration does not stand for this one.
    ASSERT_TRUE(Ctl3dRegister(OtherModule(1)));
    EXPECT_FALSE(Ctl3dAutoSubclass(process));
    EXPECT_FALSE(winlayer::ThreeDLook());
    EXPECT_FALSE(Ctl3dUnregister(OtherModule(2)));
    EXPECT_TRUE(Ctl3dUnregister(OtherModule(1)));
}

TEST_F(Ctl3dRegistration, RegisteringAgainAfterShutdownStartsPlain) {
    ASSERT_TRUE(Ctl3dRegister(process));
    ASSERT_TRUE(Ctl3dAutoSubclass(process));
    ASSERT_TRUE(Ctl3dUnregister(process));

    ASSERT_TRUE(Ctl3dRegister(process));
    EXPECT_FALSE(winlayer::ThreeDLook()) << "the earlier auto-subclassing was remembered";
    EXPECT_TRUE(Ctl3dAutoSubclass(process));
    EXPECT_TRUE(winlayer::ThreeDLook());
    EXPECT_TRUE(Ctl3dUnregister(process));
    EXPECT_FALSE(winlayer::ThreeDLook());
}

// ---- Control colours ------------------------------------------------------------------------

LRESULT CALLBACK PlainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

// A window of this thread and a device context of it, as a dialog's control would hand to
// its dialog procedure with a colour message.
class Ctl3dColors : public ::testing::Test {
protected:
    void SetUp() override {
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = PlainWindowProc;
        windowClass.hInstance = GetModuleHandleA(NULL);
        windowClass.lpszClassName = kClassName;
        ASSERT_NE(RegisterClassA(&windowClass), 0);
        window = CreateWindowExA(0, kClassName, "colours", WS_OVERLAPPEDWINDOW, 0, 0, 40, 10, NULL,
                                 NULL, GetModuleHandleA(NULL), NULL);
        ASSERT_NE(window, nullptr);
        dc = GetDC(window);
        ASSERT_NE(dc, nullptr);
    }

    void TearDown() override {
        if (dc != nullptr) {
            ReleaseDC(window, dc);
        }
        if (window != nullptr) {
            DestroyWindow(window);
        }
        UnregisterClassA(kClassName, GetModuleHandleA(NULL));
    }

    // Gives the context colours that no control colour has, so that a change shows.
    void PrimeColors() {
        SetTextColor(dc, GetSysColor(kPrimeColor));
        SetBkColor(dc, GetSysColor(kPrimeColor));
    }

    static constexpr const char* kClassName = "Ctl3dColorsTest";
    static constexpr int kPrimeColor = COLOR_HIGHLIGHT;
    HWND window = nullptr;
    HDC dc = nullptr;
};

struct ColorCase {
    UINT message;
    const char* name;
    int text;        // system colour of the control's text
    int background;  // system colour of its background and brush
};

TEST_F(Ctl3dColors, EachColourMessageGivesItsControlsBrushAndColours) {
    const ColorCase cases[] = {
        {WM_CTLCOLORMSGBOX, "WM_CTLCOLORMSGBOX", COLOR_BTNTEXT, COLOR_BTNFACE},
        {WM_CTLCOLOREDIT, "WM_CTLCOLOREDIT", COLOR_WINDOWTEXT, COLOR_WINDOW},
        {WM_CTLCOLORLISTBOX, "WM_CTLCOLORLISTBOX", COLOR_WINDOWTEXT, COLOR_WINDOW},
        {WM_CTLCOLORBTN, "WM_CTLCOLORBTN", COLOR_BTNTEXT, COLOR_BTNFACE},
        {WM_CTLCOLORDLG, "WM_CTLCOLORDLG", COLOR_BTNTEXT, COLOR_BTNFACE},
        {WM_CTLCOLORSCROLLBAR, "WM_CTLCOLORSCROLLBAR", COLOR_BTNTEXT, COLOR_BTNFACE},
        {WM_CTLCOLORSTATIC, "WM_CTLCOLORSTATIC", COLOR_BTNTEXT, COLOR_BTNFACE},
    };
    for (const ColorCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(GetSysColor(kPrimeColor), GetSysColor(c.text));
        ASSERT_NE(GetSysColor(kPrimeColor), GetSysColor(c.background));
        PrimeColors();

        HBRUSH brush = Ctl3dCtlColorEx(c.message, reinterpret_cast<WPARAM>(dc),
                                       reinterpret_cast<LPARAM>(window));

        EXPECT_EQ(brush, GetSysColorBrush(c.background));
        EXPECT_EQ(winlayer::BrushColor(brush), c.background);
        // Setting a colour returns the one the context had: what Ctl3dCtlColorEx left there.
        EXPECT_EQ(SetTextColor(dc, 0), GetSysColor(c.text));
        EXPECT_EQ(SetBkColor(dc, 0), GetSysColor(c.background));
    }
}

TEST_F(Ctl3dColors, OtherMessagesGetNoBrushAndLeaveTheContextAlone) {
    const UINT others[] = {
        WM_CTLCOLORMSGBOX - 1, WM_CTLCOLORSTATIC + 1, WM_PAINT, WM_COMMAND, WM_INITDIALOG, 0};
    for (UINT message : others) {
        SCOPED_TRACE(message);
        PrimeColors();
        EXPECT_EQ(Ctl3dCtlColorEx(message, reinterpret_cast<WPARAM>(dc), 0), nullptr);
        EXPECT_EQ(SetTextColor(dc, 0), GetSysColor(kPrimeColor));
        EXPECT_EQ(SetBkColor(dc, 0), GetSysColor(kPrimeColor));
    }
}

TEST(Ctl3dColorsWithoutContext, StillGivesTheBrush) {
    EXPECT_EQ(Ctl3dCtlColorEx(WM_CTLCOLORDLG, 0, 0), GetSysColorBrush(COLOR_BTNFACE));
    EXPECT_EQ(Ctl3dCtlColorEx(WM_CTLCOLOREDIT, 0, 0), GetSysColorBrush(COLOR_WINDOW));
}

}  // namespace
