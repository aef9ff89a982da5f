// Fault injection and clock control for tests. The program has no setting for any of this:
// only a test, through this interface, makes the layer's calls fail.
#ifndef WINLAYER_FAULTS_H
#define WINLAYER_FAULTS_H

namespace winlayer {

enum class Fault {
    Socket,         // socket() returns INVALID_SOCKET (WSAEMFILE)
    CreateThread,   // CreateThread returns no handle
    WSAStartup,     // WSAStartup returns WSASYSNOTREADY
    GetHostByName,  // gethostbyname returns null (WSAHOST_NOT_FOUND)
    RegisterClass,  // RegisterClassA returns 0
};

// The next `count` calls of that kind fail.
void FailNext(Fault fault, int count = 1);
// No injected failure is pending.
void ClearFaults();
// Calls of that kind made so far (counted whether they failed or not).
int CallCount(Fault fault);

// GetTickCount runs `rate` times faster than real time from now on (1 restores it). Lets a test
// pass a program's long time bound in a fraction of a second.
void SetClockRate(double rate);

}  // namespace winlayer

#endif  // WINLAYER_FAULTS_H
