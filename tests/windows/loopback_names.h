// Name resolution and connects of the suite's process, kept on loopback: the program's calls
// of gethostbyname and connect come here instead of WinSock's own. The built-in server's name
// resolves to 127.0.0.1 and its port 43 goes to the test's server; every other name is refused
// without asking any resolver, and no connect leaves 127.0.0.1.
#ifndef QUORVEL_TESTS_WINDOWS_LOOPBACK_NAMES_H
#define QUORVEL_TESTS_WINDOWS_LOOPBACK_NAMES_H

namespace loopback_names {

// Port 43 of the built-in server goes to 127.0.0.1:`port` from now on (0: port 1, where
// nothing listens).
void MapServer(int port);
// The next resolution of the built-in server's name fails.
void RefuseServerNameOnce();

}  // namespace loopback_names

#endif  // QUORVEL_TESTS_WINDOWS_LOOPBACK_NAMES_H
