// A second user for tests of what another user on the machine can and cannot do: a user and
// group id that no account of the machine has, which only root can take (setpriv, chown).
#ifndef QUORVEL_TESTS_SECOND_USER_H
#define QUORVEL_TESTS_SECOND_USER_H

#include <string>

// True when the test runs as root, which the tests of a second user need.
bool RunningAsRoot();

// A user id that is also free as a group id, from 54321 up; -1 when none is found.
int UnusedUid();

// The words that run a command as that user and group, with no supplementary groups.
std::string AsSecondUser(int uid);

#endif  // QUORVEL_TESTS_SECOND_USER_H
