// Fuzzing what a WHOIS answer goes through: the input is served as the answer over loopback,
// captured into the response file by the program's ReceiveToFile, listed by its
// DumpFileIntoListBox (ReadTrimmedLine) into a real list box, and every entry is turned into
// cells as a terminal shows it. The list must hold exactly ExpectedEntries of the input, and
// no entry may give a control character or a width other than 1 or 2.
#include <sanitizer/lsan_interface.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <winlayer/headless.h>
#include <winlayer/text.h>

#include "answer_lines.h"
#include "answer_server.h"

#include "app.h"
#include "lookup.h"
#include "resource_ids.h"

namespace {

int serverPort = 0;
HWND listParent = NULL;
HWND list = NULL;
std::string scratchFolder;
std::string scratchFile;

LRESULT CALLBACK ParentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

[[noreturn]] void Fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "answer fuzzer: %s: %s\n", what, detail.c_str());
    std::abort();
}

// The window with the result list that the listing fills, on the fuzzing thread, which so
// carries out the list operations directly.
void MakeWindows() {
    // The windows live as long as the process. When the fuzzing ends, exit() ends this thread
    // first, and the layer then forgets the thread's windows without destroying them, so the
    // list's own state would show as a leak at exit; what the windows allocate is left out of
    // leak checking (what the list allocates later is checked through it).
    __lsan::ScopedDisabler windowsLiveUntilExit;
    winlayer::headless::Use(80, 25);
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = ParentProc;
    windowClass.hInstance = GetModuleHandleA(NULL);
    windowClass.lpszClassName = "Quorvel fuzz dialog";
    RegisterClassA(&windowClass);
    listParent = CreateWindowExA(0, windowClass.lpszClassName, "Name Information",
                                 WS_POPUP | WS_VISIBLE | WS_CAPTION, 2, 1, 70, 22, NULL, NULL,
                                 windowClass.hInstance, NULL);
    list = CreateWindowExA(
        0, "LISTBOX", "",
        WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_HSCROLL | LBS_NOTIFY | LBS_USETABSTOPS,
        1, 1, 66, 18, listParent, (HMENU)(INT_PTR)IDC_INFOLIST, windowClass.hInstance, NULL);
    if (listParent == NULL || list == NULL)
        Fail("set-up", "no list window");
    LookupDialog = listParent;
    RetrievalDialog = listParent;
}

// Captures the input as the worker does: a connected socket, the query line, ReceiveToFile.
void Capture() {
    SOCKET socketHandle = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(serverPort));
    address.sin_addr.s_addr = htonl(0x7f000001);
    if (socketHandle == INVALID_SOCKET ||
        connect(socketHandle, (struct sockaddr*)&address, sizeof address) != 0) {
        Fail("capture", "cannot connect to the loopback server");
    }
    const char query[] = "fuzz.example\r\n";
    send(socketHandle, query, sizeof query - 1, 0);
    RetrievalIdle = false;
    if (ReceiveToFile(socketHandle, scratchFile.c_str()) != 0) {
        Fail("capture", "the response file could not be created");
    }
    RetrievalIdle = true;
    closesocket(socketHandle);
}

std::vector<std::string> ListEntries() {
    std::vector<std::string> entries;
    LRESULT count = SendMessageA(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; i++) {
        LRESULT length = SendMessageA(list, LB_GETTEXTLEN, (WPARAM)i, 0);
        std::string text(static_cast<size_t>(length < 0 ? 0 : length) + 1, '\0');
        SendMessageA(list, LB_GETTEXT, (WPARAM)i, (LPARAM)text.data());
        text.resize(std::strlen(text.c_str()));
        entries.push_back(text);
    }
    return entries;
}

bool IsControlCharacter(char32_t ch) {
    return ch < 0x20 || (ch >= 0x7f && ch <= 0x9f) || (ch >= 0xd800 && ch <= 0xdfff) ||
           ch > 0x10ffff;
}

// The entry as a terminal gets it: glyph by glyph, each a shown character of 1 or 2 cells.
void CheckCells(const std::string& entry) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(entry.data());
    size_t left = entry.size();
    int cells = 0;
    while (left > 0) {
        winlayer::Glyph glyph = winlayer::DecodeGlyph(bytes, left);
        if (glyph.length < 1 || glyph.length > left) {
            Fail("DecodeGlyph", "glyph of " + std::to_string(glyph.length) + " bytes with " +
                                    std::to_string(left) + " left");
        }
        if (IsControlCharacter(glyph.ch)) {
            Fail("DecodeGlyph", "control character U+" + std::to_string(glyph.ch));
        }
        if (glyph.width != 1 && glyph.width != 2) {
            Fail("DecodeGlyph", "width " + std::to_string(glyph.width));
        }
        cells += glyph.width;
        bytes += glyph.length;
        left -= glyph.length;
    }
    int counted = winlayer::TextCells(entry.data(), entry.size());
    if (counted != cells) {
        Fail("TextCells",
             std::to_string(counted) + " cells, the glyphs take " + std::to_string(cells));
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char folder[] = "/tmp/quorvel-fuzz-XXXXXX";
    serverPort = StartAnswerServer();
    if (mkdtemp(folder) == nullptr || serverPort == 0) {
        Fail("set-up", "no scratch folder or no loopback server");
    }
    scratchFolder = folder;
    scratchFile = scratchFolder + "/answer";
    std::atexit([] {
        remove(scratchFile.c_str());
        rmdir(scratchFolder.c_str());
    });
    WSADATA data;
    WSAStartup(0x0101, &data);
    MakeWindows();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!IsWindow(list))
        Fail("set-up", "the list window is gone");
    SetServedAnswer(data, size);
    Capture();
    ClearListBox(IDC_INFOLIST);
    DumpFileIntoListBox(IDC_INFOLIST, scratchFile.c_str());
    remove(scratchFile.c_str());

    std::string answer(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> entries = ListEntries();
    std::vector<std::string> expected = ExpectedEntries(answer);
    if (entries.size() != expected.size()) {
        Fail("listing", std::to_string(entries.size()) + " entries, expected " +
                            std::to_string(expected.size()));
    }
    for (size_t i = 0; i < entries.size(); i++) {
        if (entries[i] != expected[i]) {
            Fail("listing", "entry " + std::to_string(i) + " is \"" + entries[i] +
                                "\", expected \"" + expected[i] + "\"");
        }
        CheckCells(entries[i]);
    }
    return 0;
}
