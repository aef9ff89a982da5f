// The listing: the response file read back line by line into the lookup dialog's list, and
// the emptying of the list before a new retrieval. The list operations are sent to the dialog,
// which the main thread owns; each returns when the main thread has carried it out. While the
// list changes its redrawing is off, so that a long answer costs one repaint, not one per line;
// and the list is told how wide its widest line is, so that it scrolls sideways that far.
#include <cstring>

#include "lookup.h"

BOOL ReadTrimmedLine(char* buffer, int size, FILE* file) {
    if (fgets(buffer, size, file) == NULL) {
        return FALSE;
    }
    size_t length = strlen(buffer);
    if (length > 0 && buffer[length - 1] == '\n') {
        buffer[--length] = '\0';
    }
    if (length > 0 && buffer[length - 1] == '\r') {
        buffer[--length] = '\0';
    }
    return TRUE;
}

// Redrawing back on after a run of changes: the list repaints once, as it now stands.
static void RedrawList(HWND list) {
    SendMessageA(list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list, NULL, TRUE);
}

// The list's average character width in its font, as a dialog works out its base unit: the
// mean width of the 52 letters, rounded. 0 without a context.
static int AverageCharWidth(HDC dc) {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    SIZE size = {0, 0};
    if (dc == NULL || !GetTextExtentPoint32A(dc, letters, 52, &size)) {
        return 0;
    }
    return (size.cx / 26 + 1) / 2;
}

// How wide `line` shows in the list: in the list's font, with tabs where the list draws them
// when it is given no stops of its own, every eight times the font's average width, which is
// what GetTabbedTextExtentA takes without positions. 0 without a context.
static int LineWidth(HDC dc, const char* line) {
    if (dc == NULL) {
        return 0;
    }
    return LOWORD(GetTabbedTextExtentA(dc, line, (int)strlen(line), 0, NULL));
}

void DumpFileIntoListBox(int listId, const char* fileName) {
    char line[BUFFER_SIZE];

    FILE* file = fopen(fileName, "rb");
    if (file == NULL) {
        ReportError(6, "DumpFileIntoListBox()");
        return;
    }
    HWND list = GetDlgItem(RetrievalDialog, listId);
    // A context of the list with its font, to measure each line as it is added. No list (the
    // dialog has gone): nothing to measure for.
    HDC dc = list != NULL ? GetDC(list) : NULL;
    HGDIOBJ previousFont = NULL;
    HFONT font = (HFONT)SendMessageA(list, WM_GETFONT, 0, 0);
    if (dc != NULL && font != NULL) {
        previousFont = SelectObject(dc, font);
    }

    int average = AverageCharWidth(dc);
    int widest = 0;
    SendMessageA(list, WM_SETREDRAW, FALSE, 0);
    while (ReadTrimmedLine(line, sizeof line, file)) {
        // Not examined: a list that cannot take more simply shows less.
        SendMessageA(list, LB_ADDSTRING, 0, (LPARAM)line);
        int width = LineWidth(dc, line);
        if (width > widest) {
            widest = width;
        }
    }
    if (widest > 0) {
        // One average character more: the list draws its entries a pixel in from its left edge
        // and a glyph may reach the end of its cell, so without that room the widest line's
        // last character would be cut at the list's right edge when scrolled fully right.
        SendMessageA(list, LB_SETHORIZONTALEXTENT, widest + average, 0);
    }
    RedrawList(list);

    if (previousFont != NULL) {
        SelectObject(dc, previousFont);
    }
    if (dc != NULL) {
        ReleaseDC(list, dc);
    }
    // Some systems open a folder of that name for reading and fail only at the first read.
    int unreadable = ferror(file);
    fclose(file);
    if (unreadable) {
        ReportError(6, "DumpFileIntoListBox()");
    }
}

// Every entry goes in one LB_RESETCONTENT, not one LB_DELETESTRING(0) each: on Windows each of
// those is a send to the main thread and moves every entry after it, so emptying a long answer
// took minutes, and a server gives up the new connection, still waiting for its query, long
// before that (the lookup then listed nothing as if that were the answer).
void EmptyAnswerList(HWND dialog, int listId) {
    HWND list = GetDlgItem(dialog, listId);
    LRESULT count = SendMessageA(list, LB_GETCOUNT, 0, 0);
    if (count < 0) {
        return;  // LB_ERR
    }
    SendMessageA(list, WM_SETREDRAW, FALSE, 0);
    SendMessageA(list, LB_RESETCONTENT, 0, 0);
    SendMessageA(list, LB_SETHORIZONTALEXTENT, 0, 0);
    RedrawList(list);
}

void ClearListBox(int listId) {
    EmptyAnswerList(RetrievalDialog, listId);
}
