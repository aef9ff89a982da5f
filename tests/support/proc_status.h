// What the kernel says of this process in /proc/self/status, for the soak and the bench.
#ifndef QUORVEL_TESTS_PROC_STATUS_H
#define QUORVEL_TESTS_PROC_STATUS_H

// The number that a field of /proc/self/status starts with: kilobytes for "VmRSS" and
// "VmHWM", a count for "Threads". -1 when the field is not there.
long ProcStatusField(const char* field);

#endif  // QUORVEL_TESTS_PROC_STATUS_H
