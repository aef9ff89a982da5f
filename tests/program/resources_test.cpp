// The program's compiled resources, as the layer finds them: both dialogs control by control,
// the main menu, and icon 701, and the icon and cursor handles of LoadIconA and LoadCursorA.
#include <gtest/gtest.h>
#include <windows.h>
#include <winlayer/resources.h>

#include <cstring>
#include <string>

#include "resource_ids.h"
#include "user/icon.h"

namespace {

using winlayer::res::DialogItemTemplate;
using winlayer::res::DialogTemplate;
using winlayer::res::FindDialog;
using winlayer::res::FindIcon;
using winlayer::res::FindMenu;
using winlayer::res::IconTemplate;
using winlayer::res::MenuItemTemplate;
using winlayer::res::MenuTemplate;

// Compares the compiled resources with values written out here, so a change to a dialog, the menu
// or the icon needs the same change in these tables. ExpectDialog walks a dialog's controls by
// index beside a table of ExpectedControl rows, and ExpectItem checks a single menu entry. The
// icon is checked twice: as bytes, read with LittleEndian, and through the handles of LoadIconA
// and CopyIcon, which IconFromHandle leads back to the resource they stand for.
constexpr DWORD kChildVisible = WS_CHILD | WS_VISIBLE;

// One row of a dialog's table. Its place in the table is the control's index in the template, and
// x, y, cx and cy are in dialog units, not pixels.
struct ExpectedControl {
    const char* className;
    const char* text;  // null: only the first line is checked (the About text)
    int id;
    DWORD style;
    short x, y, cx, cy;
};

// A failed ASSERT here leaves this function only; the calling test goes on with its next
// statement.
void ExpectDialog(const char* name, const char* caption, short x, short y, short cx, short cy,
                  const ExpectedControl* expected, int expectedCount) {
    SCOPED_TRACE(name);
    const DialogTemplate* dialog = FindDialog(name);
    ASSERT_NE(dialog, nullptr);
    // WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT
    EXPECT_EQ(dialog->style, 0x90C800C0u);
    EXPECT_EQ(dialog->exStyle, 0u);
    EXPECT_STREQ(dialog->caption, caption);
    EXPECT_EQ(dialog->x, x);
    EXPECT_EQ(dialog->y, y);
    EXPECT_EQ(dialog->cx, cx);
    EXPECT_EQ(dialog->cy, cy);
    EXPECT_STREQ(dialog->fontName, "MS Sans Serif");
    EXPECT_EQ(dialog->fontSize, 8);
    // Must stop on a mismatch, because the loop below indexes both arrays up to expectedCount.
    ASSERT_EQ(dialog->itemCount, expectedCount);
    for (int i = 0; i < expectedCount; ++i) {
        const DialogItemTemplate& item = dialog->items[i];
        const ExpectedControl& want = expected[i];
        SCOPED_TRACE("control " + std::to_string(i) + " (script line " + std::to_string(item.line) +
                     ")");
        EXPECT_STREQ(item.className, want.className);
        if (want.text != nullptr) {
            EXPECT_STREQ(item.text, want.text);
        }
        EXPECT_EQ(item.id, want.id);
        // The style is printed again in hex, since its flags are hard to make out in gtest's
        // decimal output.
        EXPECT_EQ(item.style, want.style) << std::hex << item.style;
        EXPECT_EQ(item.exStyle, 0u);
        EXPECT_EQ(item.x, want.x);
        EXPECT_EQ(item.y, want.y);
        EXPECT_EQ(item.cx, want.cx);
        EXPECT_EQ(item.cy, want.cy);
    }
}

TEST(Resources, LookupDialogHasItsControlsInTabOrder) {
    // Tab follows this order through the controls with WS_TABSTOP: name, Find, Close, Mail. The
    // list has no WS_TABSTOP, so Tab passes it by.
    const ExpectedControl controls[] = {
        {"EDIT", "", IDC_NAME, kChildVisible | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 11, 19, 139,
         12},
        {"BUTTON", "Find", IDC_FIND, kChildVisible | BS_DEFPUSHBUTTON | WS_TABSTOP, 11, 48, 50, 14},
        {"BUTTON", "Close", IDCANCEL, kChildVisible | BS_PUSHBUTTON | WS_TABSTOP, 203, 48, 50, 14},
        {"STATIC", "Name:", -1, kChildVisible | SS_LEFT | WS_GROUP, 11, 7, 23, 10},
        {"BUTTON", "Information", IDC_INFOGROUP, kChildVisible | BS_GROUPBOX, 5, 72, 243, 83},
        // LBS_NOINTEGRALHEIGHT: the list keeps its height when its sideways bar comes and goes.
        {"LISTBOX", "", IDC_INFOLIST,
         kChildVisible | WS_BORDER | WS_VSCROLL | WS_HSCROLL | LBS_NOTIFY | LBS_USETABSTOPS |
             LBS_NOINTEGRALHEIGHT,
         9, 82, 236, 70},
        {"BUTTON", "Mail", IDC_MAIL, kChildVisible | BS_PUSHBUTTON | WS_TABSTOP, 105, 48, 50, 14},
        {"STATIC", "", -1, kChildVisible | SS_ICON, 200, 15, 18, 20},
    };
    // The count must equal the number of rows above; the array's size is not passed along.
    ExpectDialog("CONNECTDIALOG", "Name Information", 42, 54, 259, 185, controls, 8);
    // The list is not sorted: entries stay in the order of the answer's lines.
    EXPECT_EQ(FindDialog("CONNECTDIALOG")->items[5].style & LBS_SORT, 0u);
}

TEST(Resources, AboutDialogNamesTheProgram) {
    const ExpectedControl controls[] = {
        {"BUTTON", "OK", IDOK, kChildVisible | BS_DEFPUSHBUTTON | WS_TABSTOP, 75, 189, 50, 14},
        {"STATIC", "", -1, kChildVisible | SS_BLACKFRAME, 13, 9, 170, 75},
        {"STATIC", nullptr, -1, kChildVisible | SS_CENTER | WS_GROUP, 18, 13, 162, 68},
    };
    ExpectDialog("ABOUTDIALOG", "About Quorvel", 115, 30, 194, 211, controls, 3);
    // Item 2 is the control whose text the table leaves null.
    std::string text = FindDialog("ABOUTDIALOG")->items[2].text;
    // Without a line break, find gives npos and substr returns the whole text, so a bare "Quorvel"
    // would pass here; the next check rules that out.
    EXPECT_EQ(text.substr(0, text.find('\n')), "Quorvel");
    EXPECT_NE(text.find('\n'), std::string::npos) << "lines of its own below the name";
}

TEST(Resources, DialogsAreFoundByNameInAnyCase) {
    // Compares pointers: both spellings must lead to the same template, not to an equal copy.
    EXPECT_EQ(FindDialog("connectdialog"), FindDialog("CONNECTDIALOG"));
    EXPECT_EQ(FindDialog("NOSUCHDIALOG"), nullptr);
    EXPECT_EQ(FindDialog(nullptr), nullptr);
    EXPECT_EQ(FindDialog(MAKEINTRESOURCEA(IDI_APPICON)), nullptr);  // that number is an icon
}

// A null `text` stands for a separator, which must then have no text at all rather than an empty
// one.
void ExpectItem(const MenuItemTemplate& item, const char* text, UINT id, UINT flags) {
    SCOPED_TRACE(text == nullptr ? "separator" : text);
    if (text == nullptr) {
        EXPECT_EQ(item.text, nullptr);
    } else {
        EXPECT_STREQ(item.text, text);
    }
    EXPECT_EQ(item.id, id);
    EXPECT_EQ(item.flags, flags);
}

TEST(Resources, MainMenuHasFileAndHelp) {
    const MenuTemplate* menu = FindMenu("MAINMENU");
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->itemCount, 2);

    const MenuItemTemplate& file = menu->items[0];
    // A popup has no command of its own, hence id 0. The letters after & are what the session
    // types to open the lookup dialog: Alt+F, then C.
    ExpectItem(file, "&File", 0, MF_POPUP);
    // The separator counts as an item, so two commands make three.
    ASSERT_EQ(file.itemCount, 3);
    ExpectItem(file.items[0], "&Connect", IDM_CONNECT, 0);
    ExpectItem(file.items[1], nullptr, 0, MF_SEPARATOR);
    ExpectItem(file.items[2], "E&xit", IDM_EXIT, 0);

    const MenuItemTemplate& help = menu->items[1];
    ExpectItem(help, "&Help", 0, MF_POPUP);
    ASSERT_EQ(help.itemCount, 1);
    ExpectItem(help.items[0], "&About", IDM_ABOUT, 0);
}

// Builds the number from the last byte down, whatever the machine's own byte order or the data's
// alignment: bytes 28 05 give 0x05, then 0x0528. `count` is at most 4, the size of the result.
uint32_t LittleEndian(const unsigned char* bytes, int count) {
    uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) {
        value = value << 8 | bytes[i];
    }
    return value;
}

TEST(Resources, AppIconIsOne32By32ImageIn256Colours) {
    const IconTemplate* icon = FindIcon(MAKEINTRESOURCEA(IDI_APPICON));
    ASSERT_NE(icon, nullptr);
    // "#701" is the Windows spelling of a numeric id as a string, and it must reach the very same
    // template.
    EXPECT_EQ(FindIcon("#701"), icon);
    EXPECT_EQ(icon->width, 32);
    EXPECT_EQ(icon->height, 32);
    EXPECT_EQ(icon->colors, 0);  // 256 colours are written as 0

    // The embedded file: one directory entry of 8 bits per pixel, whose image is a
    // BITMAPINFOHEADER of 32 by 64 (colour rows, then mask rows) with a 256-entry palette,
    // 32 * 32 pixel bytes and a 32 * 32 bit mask.
    ASSERT_GE(icon->size, 22u);
    // The 22 bytes just checked for are the 6-byte file header and one 16-byte directory entry, so
    // the reads up to the image offset stay inside the data.
    const unsigned char* data = icon->data;
    EXPECT_EQ(LittleEndian(data + 2, 2), 1u);  // an icon
    EXPECT_EQ(LittleEndian(data + 4, 2), 1u);  // one image
    // The entry starts at byte 6; within it, the bit depth is at 6, the image's size at 8 and its
    // offset at 12.
    EXPECT_EQ(LittleEndian(data + 6 + 6, 2), 8u);
    uint32_t bytes = LittleEndian(data + 6 + 8, 4);
    uint32_t offset = LittleEndian(data + 6 + 12, 4);
    // 40 + 1024 + 1024 + 128 = 2216 bytes; a mask row of 32 bits takes 4 bytes.
    EXPECT_EQ(bytes, 40u + 256 * 4 + 32 * 32 + 32 * 4);
    // Stops the test before the header is read if the image would run past the end of the data.
    ASSERT_LE(offset + bytes, icon->size);
    const unsigned char* header = data + offset;
    EXPECT_EQ(LittleEndian(header, 4), 40u);
    EXPECT_EQ(LittleEndian(header + 4, 4), 32u);
    EXPECT_EQ(LittleEndian(header + 8, 4), 64u);
    // Bit depth and compression are at bytes 14 and 16 of a BITMAPINFOHEADER, after the size,
    // width, height and plane count.
    EXPECT_EQ(LittleEndian(header + 14, 2), 8u);
    EXPECT_EQ(LittleEndian(header + 16, 4), 0u);  // uncompressed
}

TEST(Resources, LoadIconGivesTheProgramsIconAndTheSystemsIcons) {
    HINSTANCE instance = GetModuleHandleA(nullptr);
    HICON appIcon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_APPICON));
    ASSERT_NE(appIcon, nullptr);
    EXPECT_EQ(LoadIconA(instance, MAKEINTRESOURCEA(IDI_APPICON)), appIcon);  // shared
    const winlayer::Icon* icon = winlayer::IconFromHandle(appIcon);
    ASSERT_NE(icon, nullptr);
    // The same pointer as FindIcon gives: the handle refers to the compiled template itself.
    EXPECT_EQ(icon->resource, FindIcon(MAKEINTRESOURCEA(IDI_APPICON)));
    EXPECT_EQ(icon->width, 32);

    // The next id up, which the program does not define, gives null and no fallback icon.
    EXPECT_EQ(LoadIconA(instance, MAKEINTRESOURCEA(IDI_APPICON + 1)), nullptr);
    EXPECT_EQ(LoadIconA(instance, "NOSUCHICON"), nullptr);
    EXPECT_EQ(LoadIconA(instance, IDI_APPLICATION), nullptr);  // the module has no such icon
    // A null instance means the system's own icons, so the program's id is not found there, just
    // as the system's id is not found in the module.
    EXPECT_EQ(LoadIconA(nullptr, MAKEINTRESOURCEA(IDI_APPICON)), nullptr);

    for (LPCSTR name : {IDI_APPLICATION, IDI_HAND, IDI_QUESTION, IDI_EXCLAMATION, IDI_ASTERISK}) {
        HICON system = LoadIconA(nullptr, name);
        ASSERT_NE(system, nullptr);
        EXPECT_NE(system, appIcon);
        // The IDI_ names are numbers cast to pointers, and LOWORD takes the number back out.
        EXPECT_EQ(winlayer::IconFromHandle(system)->systemId, LOWORD(name));
    }
    EXPECT_NE(LoadIconA(nullptr, IDI_HAND), LoadIconA(nullptr, IDI_QUESTION));
}

TEST(Resources, LoadCursorGivesTheSystemsCursorsOnly) {
    HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
    ASSERT_NE(arrow, nullptr);
    EXPECT_EQ(LoadCursorA(nullptr, IDC_ARROW), arrow);
    EXPECT_NE(LoadCursorA(nullptr, IDC_IBEAM), nullptr);
    EXPECT_NE(LoadCursorA(nullptr, IDC_WAIT), arrow);
    // Cursors share the icons' handle table, so IconFromHandle resolves them too and `kind` tells
    // them apart.
    EXPECT_EQ(winlayer::IconFromHandle(arrow)->kind, winlayer::Icon::Kind::SystemCursor);
    EXPECT_EQ(LoadCursorA(nullptr, MAKEINTRESOURCEA(1)), nullptr);
    EXPECT_EQ(LoadCursorA(GetModuleHandleA(nullptr), IDC_ARROW), nullptr);
}

TEST(Resources, CopiesAreTheCallersToDestroy) {
    HICON shared = LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDI_APPICON));
    ASSERT_NE(shared, nullptr);
    HICON copy = CopyIcon(shared);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, shared);
    // The copy has a handle of its own but refers to the same template as the original.
    EXPECT_EQ(winlayer::IconFromHandle(copy)->resource, winlayer::IconFromHandle(shared)->resource);

    EXPECT_TRUE(DestroyIcon(copy));
    // Once destroyed, the handle resolves to nothing, so a second DestroyIcon reports failure and
    // CopyIcon gives null.
    EXPECT_EQ(winlayer::IconFromHandle(copy), nullptr);
    EXPECT_FALSE(DestroyIcon(copy));
    EXPECT_EQ(CopyIcon(copy), nullptr);

    // A loaded icon is shared: destroying it leaves it usable for everyone else.
    EXPECT_TRUE(DestroyIcon(shared));
    // DestroyIcon reports success for the shared icon as well, so only this lookup shows that the
    // handle still works.
    EXPECT_NE(winlayer::IconFromHandle(shared), nullptr);
    EXPECT_FALSE(DestroyIcon(nullptr));
}

}  // namespace
