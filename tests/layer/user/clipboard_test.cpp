// The clipboard calls as a program uses them to hand an edit its text: who may open it, when
// SetClipboardData takes a block, and that a block the clipboard took is freed when the next
// text replaces it, while one it refused stays the caller's.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "control_host.h"

namespace {

using controls_test::ControlHost;

HGLOBAL TextBlock(const char* text) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, strlen(text) + 1);
    EXPECT_NE(block, (HGLOBAL)NULL);
    memcpy(GlobalLock(block), text, strlen(text) + 1);
    EXPECT_FALSE(GlobalUnlock(block));
    return block;
}

std::string PastedInto(ControlHost& host, HWND edit) {
    SetWindowTextA(edit, "");
    host.Send(edit, WM_PASTE);
    char text[64] = "";
    GetWindowTextA(edit, text, sizeof text);
    return text;
}

TEST(Clipboard, TakesABlockOnlyWhenOpenWithAWindowAndFreesItWhenReplaced) {
    ControlHost host;
    HWND edit = host.Create("EDIT", "", ES_AUTOHSCROLL, 0, 0, 30, 1, 10);

    HGLOBAL refused = TextBlock("refused");
    EXPECT_EQ(SetClipboardData(CF_TEXT, refused), (HANDLE)NULL) << "the clipboard is not open";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLIPBOARD_NOT_OPEN));
    ASSERT_TRUE(OpenClipboard(NULL));
    EXPECT_TRUE(EmptyClipboard());
    EXPECT_EQ(SetClipboardData(CF_TEXT, refused), (HANDLE)NULL) << "opened without a window";
    EXPECT_TRUE(CloseClipboard());
    EXPECT_FALSE(CloseClipboard()) << "closed twice";
    EXPECT_EQ(GlobalFree(refused), (HGLOBAL)NULL) << "a refused block stays the caller's";

    HGLOBAL first = TextBlock("first");
    ASSERT_TRUE(OpenClipboard(host.window()));
    // Open here: another thread can neither open it nor paste from it.
    bool otherOpened = true;
    std::thread([&] { otherOpened = OpenClipboard(NULL) != FALSE; }).join();
    EXPECT_FALSE(otherOpened);
    EXPECT_TRUE(EmptyClipboard());
    EXPECT_EQ(SetClipboardData(CF_TEXT, first), first);
    EXPECT_EQ(PastedInto(host, edit), "") << "pasted while this thread holds the clipboard open";
    EXPECT_TRUE(CloseClipboard());
    EXPECT_EQ(PastedInto(host, edit), "first");

    ASSERT_TRUE(OpenClipboard(host.window()));
    EXPECT_TRUE(EmptyClipboard());
    EXPECT_EQ(GlobalLock(first), (LPVOID)NULL) << "emptying frees the block the clipboard had";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    HGLOBAL second = TextBlock("second");
    EXPECT_EQ(SetClipboardData(CF_TEXT, second), second);
    EXPECT_TRUE(CloseClipboard());
    EXPECT_EQ(PastedInto(host, edit), "second");
    // An edit's copy replaces it, and the block goes too.
    SetWindowTextA(edit, "copied");
    host.Send(edit, EM_SETSEL, 0, -1);
    host.Send(edit, WM_COPY);
    EXPECT_EQ(GlobalLock(second), (LPVOID)NULL);
    EXPECT_EQ(PastedInto(host, edit), "copied");
}

}  // namespace
