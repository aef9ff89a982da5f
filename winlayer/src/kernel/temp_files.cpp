// Temporary files: the user's temporary folder and new, private files in it. A file is created
// exclusively, never through a symbolic link and readable by its owner only, so that nobody
// else can plant, read or redirect it.
#include <windows.h>

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kernel/clock.h"

namespace {

// The last error of a failed create, as Windows names it.
DWORD ErrorOfErrno(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return ERROR_PATH_NOT_FOUND;
        case ENOSPC:
        case EDQUOT:
            return ERROR_DISK_FULL;
        case ENAMETOOLONG:
            return ERROR_BUFFER_OVERFLOW;
        default:
            return ERROR_ACCESS_DENIED;
    }
}

// PATH + separator (unless PATH ends in one) + up to three characters of the prefix + the
// number in hex + ".tmp".
std::string TempName(const char* path, const char* prefix, unsigned number) {
    std::string name = path;
    if (!name.empty() && name.back() != '/' && name.back() != '\\') {
        name += '/';
    }
    name.append(prefix, strnlen(prefix, 3));
    char tail[16];
    snprintf(tail, sizeof tail, "%X.tmp", number);
    return name + tail;
}

}  // namespace

DWORD WINAPI GetTempPathA(DWORD nBufferLength, LPSTR lpBuffer) {
    const char* folder = getenv("TMPDIR");
    std::string path = folder != NULL && folder[0] != '\0' ? folder : "/tmp";
    if (path.back() != '/') {
        path += '/';
    }
    // Too small a buffer: the size it needs, terminating zero included.
    if (lpBuffer == NULL || path.size() + 1 > nBufferLength) {
        return static_cast<DWORD>(path.size() + 1);
    }
    memcpy(lpBuffer, path.c_str(), path.size() + 1);
    return static_cast<DWORD>(path.size());
}

UINT WINAPI GetTempFileNameA(LPCSTR lpPathName, LPCSTR lpPrefixString, UINT uUnique,
                             LPSTR lpTempFileName) {
    if (lpPathName == NULL || lpTempFileName == NULL) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (strlen(lpPathName) > MAX_PATH - 14) {
        SetLastError(ERROR_BUFFER_OVERFLOW);
        return 0;
    }
    const char* prefix = lpPrefixString != NULL ? lpPrefixString : "";

    // Only the low 16 bits of a number count. A given number only names the file.
    if ((uUnique & 0xFFFF) != 0) {
        std::string name = TempName(lpPathName, prefix, uUnique & 0xFFFF);
        memcpy(lpTempFileName, name.c_str(), name.size() + 1);
        return uUnique & 0xFFFF;
    }

    // A number from the clock and the process, then the next one on every clash, until one is
    // free or all 65,535 have been tried.
    unsigned start = (winlayer::TickNow() ^ (static_cast<unsigned>(getpid()) << 4)) & 0xFFFF;
    for (unsigned step = 0; step < 0xFFFF; step++) {
        unsigned number = (start + step) % 0xFFFF + 1;
        std::string name = TempName(lpPathName, prefix, number);
        int fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            close(fd);
            memcpy(lpTempFileName, name.c_str(), name.size() + 1);
            return number;
        }
        if (errno != EEXIST) {
            SetLastError(ErrorOfErrno(errno));
            return 0;
        }
    }
    SetLastError(ERROR_FILE_EXISTS);
    return 0;
}
