// The listing: the response file read back line by line into the lookup dialog's list, and
// the emptying of the list before a new retrieval. The list operations are sent to the dialog,
// which the main thread owns; each returns when the main thread has carried it out.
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

void DumpFileIntoListBox(int listId, const char* fileName) {
    char line[BUFFER_SIZE];

    FILE* file = fopen(fileName, "rb");
    if (file == NULL) {
        ReportError(6, "DumpFileIntoListBox()");
        return;
    }
    while (ReadTrimmedLine(line, sizeof line, file)) {
        // Not examined: a list that cannot take more simply shows less.
        SendDlgItemMessageA(RetrievalDialog, listId, LB_ADDSTRING, 0, (LPARAM)line);
    }
    // Some systems open a folder of that name for reading and fail only at the first read.
    int unreadable = ferror(file);
    fclose(file);
    if (unreadable) {
        ReportError(6, "DumpFileIntoListBox()");
    }
}

void ClearListBox(int listId) {
    LRESULT count = SendDlgItemMessageA(RetrievalDialog, listId, LB_GETCOUNT, 0, 0);
    if (count < 0) {
        return;  // LB_ERR
    }
    while (count-- > 0) {
        SendDlgItemMessageA(RetrievalDialog, listId, LB_DELETESTRING, 0, 0);
    }
}
