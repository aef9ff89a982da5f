// A user id that no account has, and the setpriv words that run a command as it.
#include "second_user.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

bool RunningAsRoot() {
    return geteuid() == 0;
}

int UnusedUid() {
    for (int uid = 54321; uid < 54421; uid++) {
        if (getpwuid(uid) == nullptr && getgrgid(uid) == nullptr) {
            return uid;
        }
    }
    return -1;
}

std::string AsSecondUser(int uid) {
    std::string id = std::to_string(uid);
    return "setpriv --reuid=" + id + " --regid=" + id + " --clear-groups ";
}
