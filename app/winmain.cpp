// Start-up and shutdown, and the main window's procedure. The main window is a frame with a
// menu; the work happens in the dialogs its menu opens and in the lookup engine, whose socket
// notifications arrive here.
#include <cstdlib>

#include "app.h"
#include "ctl3d.h"
#include "dialogs.h"
#include "lookup.h"
#include "resource_ids.h"

static int RegisterMainClass(HINSTANCE instance, HICON icon) {
    WNDCLASSA windowClass;

    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = MainWndProc;
    windowClass.cbClsExtra = 0;
    windowClass.cbWndExtra = 0;
    windowClass.hInstance = instance;
    windowClass.hIcon = icon;
    windowClass.hCursor = LoadCursorA(NULL, IDC_ARROW);
    windowClass.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
    windowClass.lpszMenuName = "MAINMENU";
    windowClass.lpszClassName = APP_TITLE;
    return RegisterClassA(&windowClass) == 0 ? 1 : 0;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR, int showCommand) {
    HANDLE process = GetCurrentProcess();
    WSADATA winsockData;
    MSG message;
    int exitCode;

    // Results of the 3-D library calls are not examined: the program works without its look.
    Ctl3dRegister(process);
    Ctl3dAutoSubclass(process);

    AppInstance = instance;
    HICON icon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_APPICON));
    if (previousInstance == NULL && RegisterMainClass(instance, icon) != 0) {
        exit(0);
    }

    MainWindow =
        CreateWindowExA(0, APP_TITLE, APP_TITLE, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, NULL, NULL, instance, NULL);
    RetrievalIdle = true;

    if (MainWindow == NULL) {
        // Nothing can be shown without the main window, which owns every box.
        exitCode = 1;
    } else if (WSAStartup(0x0101, &winsockData) != 0) {
        ReportError(1, "WinMain()");
        // The loop never ran, so there is no quit code: report the failed start.
        exitCode = 1;
    } else {
        ShowWindow(MainWindow, showCommand);
        UpdateWindow(MainWindow);
        message.wParam = 0;
        while (GetMessageA(&message, NULL, 0, 0)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        exitCode = (int)message.wParam;
    }

    Ctl3dUnregister(process);
    WSACleanup();
    return exitCode;
}

static void OnMenuCommand(WPARAM command) {
    switch (command) {
        case IDM_EXIT:
            PostQuitMessage(0);
            break;
        case IDM_CONNECT:
            // The dialog's result is not used: it always ends through Close.
            DialogBoxParamA(AppInstance, "CONNECTDIALOG", MainWindow, ConnectDialogProc, 0);
            break;
        case IDM_ABOUT:
            DialogBoxParamA(AppInstance, "ABOUTDIALOG", MainWindow, AboutDialogProc, 0);
            break;
        default:
            break;
    }
}

extern "C" LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        case WM_PAINT: {
            PAINTSTRUCT paint;
            BeginPaint(window, &paint);
            EndPaint(window, &paint);
            return 0;
        }
        case WM_COMMAND:
            OnMenuCommand(wParam);
            break;
        case WM_SOCKETNOTIFY:
            HandleSocketNotify(wParam, lParam);
            break;
        default:
            break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}
