// winlayer_rc, the resource compiler of the Linux build: the pieces of the compiler and what
// they hand each other. The script is read (comments, #include, #define) into tokens and a
// table of numeric names, parsed into menus, dialogs and icons, and written out as one C++
// file of winlayer::res tables.
#ifndef WINLAYER_TOOLS_RC_RC_H
#define WINLAYER_TOOLS_RC_RC_H

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace winlayer::rc {

// A fault in the input. `line` is 0 when the fault belongs to no line (a missing file).
class CompileError : public std::runtime_error {
public:
    CompileError(std::string file, int line, const std::string& message);
    const std::string& file() const { return file_; }
    int line() const { return line_; }
    const std::string& message() const { return message_; }
    // "file:line: message", or "file: message" without a line.
    std::string Describe() const;

private:
    std::string file_;
    int line_;
    std::string message_;
};

// ---- Files ---------------------------------------------------------------------------------

// Reads the whole of a regular file as bytes. False for anything else (missing, unreadable, a
// folder, a device) and for a read that fails part way.
bool ReadRegularFile(const std::string& path, std::string& bytes);

// ---- Tokens --------------------------------------------------------------------------------

enum class TokenKind { Identifier, Number, String, Punct, End };

struct Token {
    TokenKind kind = TokenKind::End;
    std::string text;   // identifier or punctuation as written; a string's decoded bytes
    int64_t value = 0;  // a number's value
    int line = 0;
};

// How a token reads in a message: 'NAME', "text", ',' or end of file.
std::string Describe(const Token& token);

// Header files are read leniently (everything but #define is skipped, and C's character
// literals and pointer casts may occur); the script is read strictly.
enum class ReadMode { Script, Header };

// Replaces comments by blanks and keeps every line break, so that line numbers stay right.
// Strings and (in headers) character literals are left alone. An unterminated /* */ comment
// of the script is an error.
std::string StripComments(const std::string& text, const std::string& file, ReadMode mode);

// Splits one line (without its line break) into tokens.
std::vector<Token> TokenizeLine(const std::string& text, int line, const std::string& file,
                                ReadMode mode);

// ---- Names from #define ----------------------------------------------------------------------

struct Definition {
    bool numeric = false;
    int64_t value = 0;
    std::string file;  // where it was defined, for messages
    int line = 0;
};
using DefinitionTable = std::map<std::string, Definition>;

// ---- Expressions -----------------------------------------------------------------------------

// A cursor over a line-spanning token list that always ends with an End token.
class TokenCursor {
public:
    explicit TokenCursor(const std::vector<Token>& tokens) : tokens_(tokens) {}
    const Token& Peek(size_t ahead = 0) const;
    const Token& Next();
    bool AtPunct(const char* punct, size_t ahead = 0) const;
    bool AtIdentifier(const char* word, size_t ahead = 0) const;

private:
    const std::vector<Token>& tokens_;
    size_t position_ = 0;
};

struct ExpressionRules {
    bool allowNot = false;    // style expressions: NOT x clears x's bits
    bool allowCasts = false;  // header values: (DWORD)x, (HWND)-1
};

// Evaluates an expression of numbers, names, |, +, unary minus and parentheses (and NOT or
// casts as the rules allow), starting from `base`: the first term and every | term are OR-ed
// in, a + term is added, a NOT term clears its bits. Names must be numeric definitions. The
// result is a 32-bit value, sign-extended (0xFFFFFFFF gives -1).
int64_t EvaluateExpression(TokenCursor& cursor, const DefinitionTable& names,
                           const std::string& file, ExpressionRules rules, int64_t base = 0);

// ---- Reading the script ----------------------------------------------------------------------

struct Source {
    std::string path;             // the script as named on the command line
    std::vector<Token> tokens;    // the script's tokens, ending with an End token
    DefinitionTable definitions;  // numeric names from the included headers
};

// Reads the script and the headers it includes ("..." from the script's folder and then the
// include folders, <...> from the include folders only).
Source ReadScript(const std::string& path, const std::vector<std::string>& includeDirs);

// ---- The resources ---------------------------------------------------------------------------

struct ResourceName {
    std::string name;  // upper case; empty for a number
    int id = 0;
    std::string Describe() const;
};

struct MenuItem {
    std::string text;
    bool separator = false;
    bool popup = false;
    uint32_t id = 0;
    uint32_t flags = 0;  // MF_GRAYED, MF_DISABLED (MF_POPUP and MF_SEPARATOR are added on output)
    std::vector<MenuItem> items;
};

struct Menu {
    ResourceName name;
    std::vector<MenuItem> items;
    int line = 0;
};

struct Control {
    std::string className;  // upper case
    std::string text;
    int id = -1;
    uint32_t style = 0;  // complete, WS_CHILD | WS_VISIBLE included
    uint32_t exStyle = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
    int line = 0;
};

struct Dialog {
    ResourceName name;
    uint32_t style = 0;
    uint32_t exStyle = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
    std::string caption;
    bool hasFont = false;
    int fontSize = 0;
    std::string fontName;
    std::vector<Control> controls;
    int line = 0;
};

struct IconResource {
    ResourceName name;
    std::string file;  // as written in the script
    std::vector<unsigned char> data;
    int width = 0, height = 0, colors = 0;
    int line = 0;
};

struct Script {
    std::vector<Menu> menus;
    std::vector<Dialog> dialogs;
    std::vector<IconResource> icons;
};

Script ParseScript(const Source& source);

// Reads an .ico file and takes the size and colour count of its first image from the icon
// directory. Faults are reported against the script's `line`.
void LoadIconFile(const std::string& path, const std::string& script, int line, IconResource& icon);

// The generated C++ file.
std::string GenerateCpp(const Script& script, const std::string& scriptPath);

}  // namespace winlayer::rc

#endif  // WINLAYER_TOOLS_RC_RC_H
