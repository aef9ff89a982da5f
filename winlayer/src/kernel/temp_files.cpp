// Temporary files: the user's temporary folder and new, private files in it. A file is created
// exclusively, never through a symbolic link and readable by its owner only, so that nobody
// else can plant, read or redirect it. A program opens the file again by its name (as the
// program's stdio calls do), so only a folder where nobody else can remove or rename it is used.
// The files made are remembered, so that a signal that ends the process removes them.
#include <windows.h>

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "kernel/clock.h"
#include "kernel/faults_internal.h"
#include "kernel/temp_files.h"

namespace {

// The files GetTempFileNameA made, by name and identity. A slot whose file is gone (the program
// removes its files with the C library, which the layer does not see) is taken again.
constexpr int kMaxMadeFiles = 64;
struct MadeFile {
    bool held = false;
    dev_t device = 0;
    ino_t inode = 0;
    char path[MAX_PATH] = "";
};
MadeFile g_made[kMaxMadeFiles];
// One thread changes the table at a time (the lock). A signal handler takes no lock: the count of
// threads changing the table now, and the flag that RemoveMadeTempFiles has begun, let it wait
// for the change under way, and no change begins after it.
std::mutex g_tableLock;
std::atomic<int> g_changing{0};
std::atomic<bool> g_ending{false};

// While a thread creates a file and changes the table, it holds the table's lock and takes no
// signal (a handler on it would wait for itself); a handler on another thread waits until the
// change is over.
class TableChange {
public:
    TableChange() {
        sigset_t all;
        sigfillset(&all);
        for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS}) {
            sigdelset(&all, fault);
        }
        pthread_sigmask(SIG_BLOCK, &all, &previous_);
        lock_ = std::unique_lock<std::mutex>(g_tableLock);
        g_changing.fetch_add(1);
        open_ = !g_ending.load();
        if (!open_) {
            g_changing.fetch_sub(1);
        }
    }
    ~TableChange() {
        if (open_) {
            g_changing.fetch_sub(1);
        }
        lock_.unlock();
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    TableChange(const TableChange&) = delete;
    TableChange& operator=(const TableChange&) = delete;

    // False once the process is ending: no file may be made then.
    bool open() const { return open_; }

private:
    sigset_t previous_;
    std::unique_lock<std::mutex> lock_;
    bool open_ = false;
};

bool StillThere(const MadeFile& file) {
    struct stat info;
    return lstat(file.path, &info) == 0 && info.st_dev == file.device && info.st_ino == file.inode;
}

// Remembers a file just made, in a free slot or one whose file is gone. With every slot held
// by a file still there, the file is not remembered.
void Remember(const std::string& name, const struct stat& info) {
    MadeFile* slot = nullptr;
    for (MadeFile& file : g_made) {
        if (file.held && !StillThere(file)) {
            file.held = false;
        }
        if (!file.held && slot == nullptr) {
            slot = &file;
        }
    }
    if (slot == nullptr || name.size() >= sizeof slot->path) {
        return;
    }
    memcpy(slot->path, name.c_str(), name.size() + 1);
    slot->device = info.st_dev;
    slot->inode = info.st_ino;
    slot->held = true;
}

// A folder that nobody but this user (and root) can change under a file of this user's: it
// belongs to this user or to root, and if a group or others may write to it, it is sticky (so
// that only a file's owner can remove or rename the file).
bool IsPrivateFolder(const struct stat& info) {
    if (info.st_uid != geteuid() && info.st_uid != 0) {
        return false;
    }
    bool othersWrite = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    return !othersWrite || (info.st_mode & S_ISVTX) != 0;
}

// The open folder `folder` (at `path`) and every folder above it on its real path are private:
// otherwise someone else could put another file at the name of one made there, between the
// program's opens of it by name.
bool IsSafeFolder(int folder, const std::string& path) {
    struct stat info;
    if (fstat(folder, &info) != 0 || !IsPrivateFolder(info)) {
        return false;
    }
    char real[PATH_MAX];
    if (realpath(path.c_str(), real) == NULL) {
        return false;
    }
    std::string above = real;
    while (above.size() > 1) {
        above.resize(above.rfind('/') > 0 ? above.rfind('/') : 1);
        if (stat(above.c_str(), &info) != 0 || !IsPrivateFolder(info)) {
            return false;
        }
    }
    return true;
}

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

// Makes the file `name` in `folder` if nothing is there; the open's errno otherwise.
int CreatePrivateFile(int folder, const std::string& name) {
    const char* leaf = strrchr(name.c_str(), '/');
    leaf = leaf != NULL ? leaf + 1 : name.c_str();
    int fd = openat(folder, leaf, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return errno;
    }
    struct stat info;
    if (fstat(fd, &info) == 0) {
        Remember(name, info);
    }
    close(fd);
    return 0;
}

}  // namespace

namespace winlayer {

void RemoveMadeTempFiles() {
    g_ending.store(true);
    // A change under way on another thread is over in microseconds; a thread stopped in one
    // for longer than this keeps its file.
    for (int waited = 0; g_changing.load() > 0 && waited < 1000; waited++) {
        struct timespec pause = {0, 1000000};
        nanosleep(&pause, nullptr);
    }
    for (const MadeFile& file : g_made) {
        if (file.held && StillThere(file)) {
            unlink(file.path);
        }
    }
}

}  // namespace winlayer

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
    // The folder the names are in, opened once: it is the one checked and the one the file is
    // made in.
    std::string first = TempName(lpPathName, prefix, 1);
    size_t slash = first.rfind('/');
    std::string folderPath = slash == std::string::npos ? "." : first.substr(0, slash + 1);
    int folder = open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        SetLastError(ErrorOfErrno(errno));
        return 0;
    }
    UINT made = 0;
    DWORD error = ERROR_FILE_EXISTS;
    TableChange change;
    if (!change.open() || !IsSafeFolder(folder, folderPath)) {
        error = ERROR_ACCESS_DENIED;
    } else {
        unsigned start = (winlayer::TickNow() ^ (static_cast<unsigned>(getpid()) << 4)) & 0xFFFF;
        for (unsigned step = 0; step < 0xFFFF; step++) {
            unsigned number = (start + step) % 0xFFFF + 1;
            std::string name = TempName(lpPathName, prefix, number);
            int failure = CreatePrivateFile(folder, name);
            if (failure == 0) {
                memcpy(lpTempFileName, name.c_str(), name.size() + 1);
                made = number;
                break;
            }
            if (failure != EEXIST) {
                error = ErrorOfErrno(failure);
                break;
            }
        }
    }
    close(folder);
    if (made == 0) {
        SetLastError(error);
    }
    return made;
}
