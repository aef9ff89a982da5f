// Identifiers shared by the resource script (quorvel.rc) and the program's code. Only #define
// lines: the Windows resource compiler and our own winlayer_rc both read this file, and an
// identical redefinition on a second inclusion is harmless, so it needs no include guard.

// Menu commands of the main window
#define IDM_CONNECT 101
#define IDM_EXIT 102
#define IDM_ABOUT 103

// Controls of the lookup dialog
#define IDC_NAME 10
#define IDC_MAIL 11
#define IDC_INFOGROUP 12
#define IDC_INFOLIST 13
#define IDC_FIND 14

// Icon of the main window class
#define IDI_APPICON 701

// Window message that carries the lookup socket's events to the main window
#define WM_SOCKETNOTIFY 301
