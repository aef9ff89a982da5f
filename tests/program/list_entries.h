// The entries of a list box, read with LB_GETCOUNT, LB_GETTEXTLEN and LB_GETTEXT (from any
// thread: the list answers these at once).
#ifndef QUORVEL_TESTS_LIST_ENTRIES_H
#define QUORVEL_TESTS_LIST_ENTRIES_H

#include <cstring>
#include <string>
#include <vector>

#include <windows.h>

inline std::vector<std::string> ListEntries(HWND list) {
    std::vector<std::string> entries;
    LRESULT count = SendMessageA(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; i++) {
        LRESULT length = SendMessageA(list, LB_GETTEXTLEN, (WPARAM)i, 0);
        std::string text((size_t)(length < 0 ? 0 : length) + 1, '\0');
        SendMessageA(list, LB_GETTEXT, (WPARAM)i, (LPARAM)text.data());
        text.resize(strlen(text.c_str()));
        entries.push_back(text);
    }
    return entries;
}

#endif  // QUORVEL_TESTS_LIST_ENTRIES_H
