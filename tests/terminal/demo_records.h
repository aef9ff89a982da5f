// What the program's terminal tests serve: whoisd over a records folder in the test's own
// directory holding example.com, with a "work" folder beside it for the program to run in.
#ifndef QUORVEL_TESTS_TERMINAL_DEMO_RECORDS_H
#define QUORVEL_TESTS_TERMINAL_DEMO_RECORDS_H

#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <string>

#include "temp_dir.h"
#include "whoisd_process.h"

inline const char kExampleRecord[] =
    "Domain Name: EXAMPLE.COM\r\nRegistrar: Example Registrar, Inc.\r\nStatus: ok\r\n";

inline std::unique_ptr<WhoisdProcess> ServeExampleRecord(const ScopedTempDir& dir) {
    std::string records = dir.File("records");
    mkdir(records.c_str(), 0755);
    mkdir(dir.File("work").c_str(), 0755);
    std::ofstream(records + "/example.com", std::ios::binary) << kExampleRecord;
    return std::make_unique<WhoisdProcess>(records, dir.path());
}

#endif  // QUORVEL_TESTS_TERMINAL_DEMO_RECORDS_H
