// winlayer_rc: compiles the program's resource script into a C++ file for the Linux build.
//
//   winlayer_rc SCRIPT.rc [-I DIR]... -o OUT.cpp
//
// On any fault in the script it prints "file:line: message" and exits with status 1 without
// writing OUT.cpp; a wrong command line exits with status 2.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "rc.h"

namespace {

int Usage(const char* why) {
    std::fprintf(stderr, "winlayer_rc: %s\nusage: winlayer_rc SCRIPT.rc [-I DIR]... -o OUT.cpp\n",
                 why);
    return 2;
}

// Writes beside the target and renames, so that a half-written file never stands as output.
bool WriteFileAtomically(const std::string& path, const std::string& contents) {
    std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << contents;
        out.close();
        if (!out) {
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return false;
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string script;
    std::string output;
    std::vector<std::string> includeDirs;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "-I" || argument == "-o") {
            if (i + 1 >= argc) {
                return Usage(("missing value after " + argument).c_str());
            }
            if (argument == "-I") {
                includeDirs.push_back(argv[++i]);
            } else {
                output = argv[++i];
            }
        } else if (argument.rfind("-I", 0) == 0) {
            includeDirs.push_back(argument.substr(2));
        } else if (!argument.empty() && argument[0] == '-') {
            return Usage(("unknown option " + argument).c_str());
        } else if (script.empty()) {
            script = argument;
        } else {
            return Usage("more than one script");
        }
    }
    if (script.empty() || output.empty()) {
        return Usage("a script and -o OUT.cpp are needed");
    }

    using namespace winlayer::rc;
    try {
        Source source = ReadScript(script, includeDirs);
        Script resources = ParseScript(source);
        if (!WriteFileAtomically(output, GenerateCpp(resources, script))) {
            std::fprintf(stderr, "winlayer_rc: cannot write %s\n", output.c_str());
            return 1;
        }
    } catch (const CompileError& error) {
        std::fprintf(stderr, "%s\n", error.Describe().c_str());
        return 1;
    }
    return 0;
}
