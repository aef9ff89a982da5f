// winlayer_rc run as the build runs it: on the program's own script, on a script that uses the
// rest of the language it accepts, and on faulty scripts, each of which must be refused with
// its file and line and leave no output behind.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace {

// Starts the resource compiler as a separate process and checks its exit code, its messages and
// the C++ text it generates. Compile writes a script into a temporary folder, passes it to
// RunCompiler and returns the output file's text, so most tests differ only in the script and in
// what they look for. Accepted scripts are checked by searching that text for fragments. Refused
// ones are rows of a table that a single parameterised test works through. Exit code 1 stands for
// a refused script and 2 for an incomplete command line.
const std::string kCompiler = QUORVEL_BINARY_DIR "/winlayer_rc";
// Both folder macros must expand to string literals, since they are joined to their neighbours as
// adjacent literals here and above.
const std::string kSource = QUORVEL_SOURCE_DIR;

struct RunResult {
    // Stays -1 when the command could not be started or did not exit normally, which matches none
    // of the codes the tests expect.
    int exitCode = -1;
    std::string messages;  // standard error and output together
};

// Runs the compiler, bounded by `timeout` in case it ever hangs.
RunResult RunCompiler(const std::string& arguments) {
    // The shell splits the arguments, so a path in them may not contain blanks or shell
    // characters. popen reads only standard output, hence the 2>&1. If the 30 seconds run out,
    // timeout exits with 124, which fails the checks for 0, 1 and 2 alike.
    std::string command = "timeout 30 '" + kCompiler + "' " + arguments + " 2>&1";
    RunResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "cannot run " << command;
        return result;
    }
    char buffer[512];
    size_t got;
    // Reads to the end of the output before pclose; a child with much to say could otherwise block
    // on a full pipe.
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        result.messages.append(buffer, got);
    }
    int status = pclose(pipe);
    // pclose returns a wait status and not the exit code itself: on Linux an exit with 1 arrives
    // as 256.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// The stream closes on return, so the contents are on disk before the compiler is started.
void WriteFile(const std::string& path, const std::string& contents) {
    std::ofstream out(path, std::ios::binary);
    out << contents;
}

// A file that cannot be opened gives an empty string and no failure, which lets refused scripts go
// through Compile too.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

// The names test.rc and out.cpp are fixed, so a second call in the same folder reuses them. The
// include path lets scripts find <windows.h>; run must not be null.
std::string Compile(const ScopedTempDir& dir, const std::string& script, RunResult* run) {
    WriteFile(dir.File("test.rc"), script);
    *run = RunCompiler(dir.File("test.rc") + " -I " + kSource + "/winlayer/include -o " +
                       dir.File("out.cpp"));
    return ReadFile(dir.File("out.cpp"));
}

TEST(WinlayerRc, CompilesTheProgramsScript) {
    ScopedTempDir dir;
    RunResult run = RunCompiler(kSource + "/res/quorvel.rc -I " + kSource + "/res -I " + kSource +
                                "/winlayer/include -o " + dir.File("resources.cpp"));
    ASSERT_EQ(run.exitCode, 0) << run.messages;
    // Success has to be silent, so even a warning would fail here.
    EXPECT_EQ(run.messages, "");
    std::string output = ReadFile(dir.File("resources.cpp"));
    EXPECT_NE(output.find("#include <winlayer/resources.h>"), std::string::npos);
    EXPECT_NE(output.find("RegisterResources(&kResources)"), std::string::npos);
    // Only the finished output may remain, with nothing left under the temporary name.
    EXPECT_FALSE(std::filesystem::exists(dir.File("resources.cpp.tmp")));
}

// A script with what the program's own script does not use: short control forms and their
// default styles, NOT, numeric names, menu options, string escapes, and a header with casts,
// continued lines, macros with parameters and C declarations.
TEST(WinlayerRc, AcceptsTheWholeSubset) {
    // ids.h lands beside test.rc, and the only include path that Compile passes is the layer's, so
    // the quoted include has to be found next to the script.
    ScopedTempDir dir;
    WriteFile(dir.File("ids.h"),
              "#ifndef IDS_H\n"
              "#define IDS_H\n"
              "typedef struct { int unused; } Ignored;  /* C code is skipped */\n"
              "#define CAST_STYLE ((DWORD)0x00000004L)\n"
              "#define JOINED (CAST_STYLE | \\\n"
              "                0x00000100)\n"
              "#define NEXT_ID(x) ((x) + 1)\n"
              "#define ID_GO 7\n"
              "#define ID_NONE (-1)\n"
              "#define MENU_NUMBER 42\n"
              "#endif\n");
    RunResult run;
    std::string output =
        Compile(dir,
                "#include <windows.h>\n"
                "#include \"ids.h\"\n"
                "/* a comment\n"
                "   over two lines */\n"
                "MENU_NUMBER MENU\n"
                "{\n"
                "    POPUP \"&Say \"\"hi\"\"\" { MENUITEM \"Tab\\there\", ID_GO, "
                "GRAYED INACTIVE\n"
                "                           MENUITEM SEPARATOR }\n"
                "}\n"
                "short DIALOG 1, 2, 3, 4  // lower case name\n"
                "CAPTION \"Back\\\\slash \\\"quoted\\\"\"\n"
                "BEGIN\n"
                "    LTEXT \"Left\", ID_NONE, 1, 2, 3, 4, NOT WS_GROUP | SS_NOPREFIX\n"
                "    CTEXT \"Mid\", 65535, 1, 2, 3, 4\n"
                "    RTEXT \"Right\", -1, 1, 2, 3, 4\n"
                "    DEFPUSHBUTTON \"Go\", ID_GO + 1, -5, 6, 7, 8\n"
                "    PUSHBUTTON \"Off\", 9, 1, 2, 3, 4, WS_DISABLED\n"
                "    EDITTEXT 20, 0x10, 2, 3, 4, ES_AUTOHSCROLL, WS_EX_CLIENTEDGE\n"
                "    LISTBOX 21, 1, 2, 3, 4\n"
                "    GROUPBOX \"Box\", 22, 1, 2, 3, 4\n"
                "    CONTROL \"c\", 23, BUTTON, JOINED | NOT WS_VISIBLE, 1, 2, 3, 4\n"
                "END\n",
                &run);
    ASSERT_EQ(run.exitCode, 0) << run.messages;
    // Fragments of the generated tables; those ending in a comma leave the rest of the row open.
    // Styles are the control's defaults combined with the script's. "Left" starts from 0x50020000,
    // NOT WS_GROUP takes away 0x00020000 and SS_NOPREFIX adds 0x80, giving 0x50000080. "c" starts
    // from 0x50000000, JOINED adds 0x104 and NOT WS_VISIBLE removes 0x10000000, giving 0x40000104.
    // The id 65535 comes out as -1. A full control row ends with its script line, 13 for "Left".
    const char* expectedRows[] = {
        // menu: numeric name, popup, options, escapes
        "{{nullptr, 42}, kMenu0, 1}",
        "{\"&Say \\\"hi\\\"\", 0, 0x00000010u, kMenu0_0, 2}",
        "{\"Tab\\there\", 7, 0x00000003u, nullptr, 0}",
        "{nullptr, 0, 0x00000800u, nullptr, 0}",
        // dialog: default style plus WS_CAPTION, no font
        "{{\"SHORT\", 0}, 0x80C80000u, 0x00000000u, 1, 2, 3, 4, \"Back\\\\slash \\\"quoted\\\"\", "
        "nullptr, 0, kDialog0Items, 9}",
        "{\"STATIC\", \"Left\", -1, 0x50000080u, 0x00000000u, 1, 2, 3, 4, 13}",
        "{\"STATIC\", \"Mid\", -1, 0x50020001u,",
        "{\"STATIC\", \"Right\", -1, 0x50020002u,",
        "{\"BUTTON\", \"Go\", 8, 0x50010001u, 0x00000000u, -5, 6, 7, 8, 16}",
        "{\"BUTTON\", \"Off\", 9, 0x58010000u,",
        "{\"EDIT\", \"\", 20, 0x50810080u, 0x00000200u, 16, 2, 3, 4, 18}",
        "{\"LISTBOX\", \"\", 21, 0x50800001u,",
        "{\"BUTTON\", \"Box\", 22, 0x50000007u,",
        "{\"BUTTON\", \"c\", 23, 0x40000104u,",
    };
    // Each fragment is searched for on its own, so the order of the rows in the output is not
    // checked.
    for (const char* row : expectedRows) {
        EXPECT_NE(output.find(row), std::string::npos) << "missing " << row << "\n" << output;
    }
}

struct BadScript {
    // Becomes part of the test's name, so it must be unique in the table and made of letters,
    // digits or underscores.
    const char* name;
    // A std::string and not a literal, because the deeply nested scripts are built at run time.
    std::string script;
    int line;
    const char* message;
};

// gtest finds this by its name and signature when it prints a parameter. Without it, a failure
// would show the struct as raw bytes.
void PrintTo(const BadScript& bad, std::ostream* out) {
    *out << bad.name;
}

// Scripts nested far past any limit, to show that nesting is refused and not a crash.
std::string NestedParentheses(int depth) {
    // Depth 2 gives "D DIALOG 1, 2, 3, ((4))", so the script is balanced and the depth is its only
    // fault.
    return "D DIALOG 1, 2, 3, " + std::string(depth, '(') + "4" + std::string(depth, ')') +
           "\nBEGIN\nEND\n";
}

std::string NestedPopups(int depth) {
    std::string script = "M MENU\nBEGIN\n";
    for (int i = 0; i < depth; ++i) {
        script += "POPUP \"a\"\nBEGIN\n";
    }
    // Runs once more than the loop above, because the menu's own block needs an END as well: two
    // popups take three.
    for (int i = 0; i <= depth; ++i) {
        script += "END\n";
    }
    return script;
}

class RefusedScript : public testing::TestWithParam<BadScript> {};

TEST_P(RefusedScript, NamesTheLineAndWritesNothing) {
    const BadScript& bad = GetParam();
    ScopedTempDir dir;
    // Written for each row, though only NotAnIconFile refers to it.
    WriteFile(dir.File("junk.ico"), "not an icon at all");
    RunResult run;
    // The returned text is dropped, because it would be empty both for a missing and for an empty
    // file; the checks below ask whether the file exists.
    Compile(dir, bad.script, &run);
    EXPECT_EQ(run.exitCode, 1);
    std::string where = dir.File("test.rc") + ":" + std::to_string(bad.line) + ": ";
    // Searching backwards from position 0 can match only at the very start, so the message has to
    // begin with the file and line.
    EXPECT_EQ(run.messages.rfind(where, 0), 0u) << run.messages;
    EXPECT_NE(run.messages.find(bad.message), std::string::npos) << run.messages;
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.cpp")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.cpp.tmp")));
}

// A script with nothing wrong in it, so that the command line is the only reason left for a
// refusal.
const char kGoodMenu[] =
    "#include <windows.h>\n"
    "MAINMENU MENU\n"
    "BEGIN\n"
    "    MENUITEM \"&Go\", 1\n"
    "END\n";

INSTANTIATE_TEST_SUITE_P(
    WinlayerRc, RefusedScript,
    testing::Values(
        BadScript{"UnknownStatement",
                  "MAINMENU MENU\nBEGIN\nEND\n\nKEYS ACCELERATORS\nBEGIN\nEND\n", 5,
                  "unknown statement 'ACCELERATORS'"},
        BadScript{"UnnamedStatement", "STRINGTABLE\nBEGIN\nEND\n", 1,
                  "unknown statement 'STRINGTABLE'"},
        BadScript{"UnknownStyleName",
                  "#include <windows.h>\nD DIALOG 1, 2, 3, 4\nSTYLE WS_POPUP | WS_BOGUS\n"
                  "BEGIN\nEND\n",
                  3, "unknown name 'WS_BOGUS'"},
        BadScript{"NameWithoutNumber",
                  "#include <windows.h>\nD DIALOG 1, 2, 3, 4\nBEGIN\n"
                  "    CONTROL \"\", IDI_APPLICATION, \"STATIC\", 0, 1, 2, 3, 4\nEND\n",
                  4, "'IDI_APPLICATION' is not a number"},
        BadScript{"UnterminatedString",
                  "D DIALOG 1, 2, 3, 4\nCAPTION \"Name Information\nBEGIN\nEND\n", 2,
                  "unterminated string"},
        BadScript{"UnknownEscape", "D DIALOG 1, 2, 3, 4\n\nCAPTION \"a\\qb\"\nBEGIN\nEND\n", 3,
                  "unknown escape '\\q'"},
        BadScript{"MissingEndAtEndOfFile",
                  "#include <windows.h>\nD DIALOG 1, 2, 3, 4\nBEGIN\n"
                  "    LTEXT \"a\", -1, 1, 2, 3, 4\n\n",
                  5, "missing END (the block opened at line 3 is not closed)"},
        BadScript{"MissingEndBeforeNextResource",
                  "M MENU\nBEGIN\n    POPUP \"&File\"\n    BEGIN\n        MENUITEM \"&Go\", 1\n"
                  "    END\n\nD DIALOG 1, 2, 3, 4\nBEGIN\nEND\n",
                  8, "missing END before 'D' (the block opened at line 2 is not closed)"},
        BadScript{"UnterminatedComment", "M MENU\nBEGIN\nEND\n/* the rest\nis lost\n", 4,
                  "unterminated comment"},
        BadScript{"UnknownControl", "D DIALOG 1, 2, 3, 4\nBEGIN\n    COMBOBOX 1, 1, 2, 3, 4\nEND\n",
                  3, "unknown control statement 'COMBOBOX'"},
        BadScript{"UnknownControlClass",
                  "D DIALOG 1, 2, 3, 4\nBEGIN\n    CONTROL \"\", 1, \"SCROLLBAR\", 0, 1, 2, 3, "
                  "4\nEND\n",
                  3, "unknown control class 'SCROLLBAR'"},
        BadScript{"MissingComma", "D DIALOG 1, 2, 3\nBEGIN\nEND\n", 2,
                  "expected ',' after the width, found 'BEGIN'"},
        BadScript{"MalformedNumber", "D DIALOG 1, 2, 3, 4x\nBEGIN\nEND\n", 1,
                  "malformed number '4x'"},
        BadScript{"StrayCharacter", "D DIALOG 1, 2, 3, 4;\nBEGIN\nEND\n", 1,
                  "unexpected character ';'"},
        BadScript{"UnsupportedMenuOption", "M MENU\nBEGIN\n    MENUITEM \"&Go\", 1, CHECKED\nEND\n",
                  3, "unsupported menu option 'CHECKED'"},
        BadScript{"DuplicateResource", "M MENU\nBEGIN\nEND\nm MENU\nBEGIN\nEND\n", 4,
                  "duplicate MENU 'M' (first at line 1)"},
        BadScript{"DefineInScript", "#define ID 5\n", 1, "unsupported directive '#define'"},
        BadScript{"MissingHeader", "\n#include \"absent.h\"\n", 2,
                  "cannot find include file 'absent.h'"},
        BadScript{"MissingIconFile", "\n\nAPP ICON \"absent.ico\"\n", 3,
                  "cannot open icon file 'absent.ico'"},
        BadScript{"IconFileIsAFolder", "\nAPP ICON \".\"\n", 2, "cannot open icon file '.'"},
        BadScript{"NotAnIconFile", "APP ICON \"junk.ico\"\n", 1, "'junk.ico' is not an icon file"},
        BadScript{"FaultAfterGoodResources",
                  // The good menu must not be written out when a later line is bad.
                  "#include <windows.h>\nMAINMENU MENU\nBEGIN\n    MENUITEM \"&Go\", 1\nEND\n"
                  "D DIALOG 1, 2, 3, 4\nSTYLE WS_POPUP |\nBEGIN\nEND\n",
                  8, "unknown name 'BEGIN'"},
        BadScript{"DeepParentheses", NestedParentheses(50000), 1, "nested too deeply"},
        BadScript{"LongMinusChain", "D DIALOG 1, 2, 3, " + std::string(50000, '-') + "4\n", 1,
                  "nested too deeply"},
        BadScript{"DeepPopups", NestedPopups(50000), 2 + 2 * 33, "menu nested too deeply"}),
    [](const testing::TestParamInfo<BadScript>& info) { return std::string(info.param.name); });

TEST(WinlayerRc, AcceptsNestingWithinTheLimits) {
    ScopedTempDir dir;
    RunResult run;
    Compile(dir, NestedParentheses(150), &run);
    EXPECT_EQ(run.exitCode, 0) << run.messages;
    // 32 levels is the deepest menu accepted, since the DeepPopups row expects the refusal at the
    // 33rd.
    Compile(dir, NestedPopups(32), &run);
    EXPECT_EQ(run.exitCode, 0) << run.messages;
}

TEST(WinlayerRc, RefusesAFolderAsTheScript) {
    ScopedTempDir dir;
    // The empty name leaves the folder's own path as the script. On Linux a folder can be opened
    // for reading and only the read fails, so a successful open does not prove that there is a
    // script.
    RunResult run = RunCompiler(dir.File("") + " -o " + dir.File("out.cpp"));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.messages.find("cannot open the script"), std::string::npos) << run.messages;
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.cpp")));
}

TEST(WinlayerRc, RefusesAnIncompleteCommandLine) {
    ScopedTempDir dir;
    WriteFile(dir.File("test.rc"), kGoodMenu);
    // The script is good but there is no -o, which must give the usage text and exit code 2, not
    // the 1 of a refused script.
    RunResult run = RunCompiler(dir.File("test.rc"));
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.messages.find("usage: winlayer_rc"), std::string::npos) << run.messages;
}

}  // namespace
