/*
 * Scans /proc/self/status line by line and returns the number after the colon of the first line
 * whose whole name equals the field.
 */
#include "proc_status.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

long ProcStatusField(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    size_t length = std::strlen(field);
    while (std::getline(status, line)) {
        if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':') {
            return std::atol(line.c_str() + length + 1);
        }
    }
    return -1;
}
