// The layer's network map and socket bookkeeping. The map plays the part of a hosts file:
// entries "NAME:PORT=ADDRESS:PORT" separated by commas. gethostbyname(NAME) answers ADDRESS,
// and a connect to ADDRESS and the first PORT goes to the second PORT. It is read from the
// environment variable WINLAYER_NET_MAP at the process's start (or, in tests, at the first
// WSAStartup); tests may also set it directly.
#ifndef WINLAYER_NET_H
#define WINLAYER_NET_H

#include <string>

namespace winlayer {

// Reads the map from WINLAYER_NET_MAP now (the process's start does, before WinMain). False when
// the variable is set but cannot be read in full (empty, or an entry is malformed or its address
// does not resolve); `error` then holds one line naming the bad entry, and the map is closed:
// nothing resolves through it and no connect goes anywhere. A map that is set is the whole
// world: a name it does not hold does not resolve, and a connect to an address and port it does
// not name is refused; no resolver is asked.
bool LoadNetMapFromEnvironment(std::string* error);

// Replaces the map; returns false (and keeps the old map) when `entries` is malformed.
bool SetNetMap(const std::string& entries);

// Sockets created by socket() and not yet closed.
int OpenSocketCount();

// WSAStartup calls not yet matched by WSACleanup.
int WinsockStartCount();

}  // namespace winlayer

#endif  // WINLAYER_NET_H
