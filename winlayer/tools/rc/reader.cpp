// winlayer_rc: reads the script and the headers it includes. The script's lines become tokens;
// of a header only the #define lines with a numeric value count (everything else in a header,
// C declarations included, is skipped), which is how the script's names get their values.
#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>

#include "rc.h"

namespace winlayer::rc {

namespace {

namespace fs = std::filesystem;

bool ReadWholeFile(const fs::path& path, std::string& text) {
    if (!ReadRegularFile(path.string(), text)) {
        return false;
    }
    // Lines may end with CR LF.
    std::string unified;
    unified.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
            unified += text[i];
        }
    }
    text = std::move(unified);
    return true;
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

size_t SkipBlanks(const std::string& text, size_t pos) {
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) {
        ++pos;
    }
    return pos;
}

bool IsBlank(const std::string& text, size_t pos) {
    return SkipBlanks(text, pos) >= text.size();
}

class Reader {
public:
    explicit Reader(const std::vector<std::string>& includeDirs) : includeDirs_(includeDirs) {}

    Source Run(const std::string& path) {
        source_.path = path;
        std::string text;
        if (!ReadWholeFile(path, text)) {
            throw CompileError(path, 0, "cannot open the script");
        }
        seen_.insert(Identity(path));
        ReadText(text, path, fs::path(path).parent_path(), ReadMode::Script);
        Token end;
        end.kind = TokenKind::End;
        end.line = lastScriptLine_;
        source_.tokens.push_back(end);
        return std::move(source_);
    }

private:
    static fs::path Identity(const fs::path& path) {
        std::error_code error;
        fs::path canonical = fs::weakly_canonical(path, error);
        return error ? path : canonical;
    }

    void ReadText(const std::string& raw, const std::string& file, const fs::path& folder,
                  ReadMode mode) {
        std::vector<std::string> lines = SplitLines(StripComments(raw, file, mode));
        if (mode == ReadMode::Script) {
            // The end of the file is on its last line, not on the empty one after its last
            // line break.
            size_t count = lines.size();
            if (count > 1 && !raw.empty() && raw.back() == '\n') {
                --count;
            }
            lastScriptLine_ = static_cast<int>(count);
        }
        for (size_t i = 0; i < lines.size(); ++i) {
            int lineNumber = static_cast<int>(i) + 1;
            std::string line = lines[i];
            size_t first = SkipBlanks(line, 0);
            if (first < line.size() && line[first] == '#') {
                // A directive goes on over lines that end with a backslash.
                while (!line.empty() && line.back() == '\\' && i + 1 < lines.size()) {
                    line.pop_back();
                    line += lines[++i];
                }
                Directive(line.substr(first + 1), lineNumber, file, folder, mode);
            } else if (mode == ReadMode::Script) {
                for (Token& token : TokenizeLine(line, lineNumber, file, mode)) {
                    source_.tokens.push_back(std::move(token));
                }
            }
        }
    }

    void Directive(const std::string& text, int line, const std::string& file,
                   const fs::path& folder, ReadMode mode) {
        size_t start = SkipBlanks(text, 0);
        size_t end = start;
        while (end < text.size() && std::isalpha(static_cast<unsigned char>(text[end]))) {
            ++end;
        }
        std::string name = text.substr(start, end - start);
        if (name.empty() && IsBlank(text, end)) {
            return;  // a lone '#'
        }
        if (name == "include") {
            Include(text.substr(end), line, file, folder, mode);
        } else if (mode == ReadMode::Script) {
            throw CompileError(file, line, "unsupported directive '#" + name + "'");
        } else if (name == "define") {
            Define(text.substr(end), line, file);
        } else if (name == "undef") {
            std::vector<Token> tokens = TokenizeLine(text.substr(end), line, file, mode);
            if (!tokens.empty()) {
                source_.definitions.erase(tokens[0].text);
            }
        }
        // Any other directive of a header (#ifndef, #endif, #pragma...) is skipped: every
        // #define counts, whatever condition it stands under.
    }

    void Include(const std::string& operand, int line, const std::string& file,
                 const fs::path& folder, ReadMode mode) {
        size_t open = SkipBlanks(operand, 0);
        char close = '\0';
        if (open < operand.size() && operand[open] == '"') {
            close = '"';
        } else if (open < operand.size() && operand[open] == '<') {
            close = '>';
        }
        size_t closing = close ? operand.find(close, open + 1) : std::string::npos;
        if (closing == std::string::npos || closing == open + 1 || !IsBlank(operand, closing + 1)) {
            if (mode == ReadMode::Script) {
                throw CompileError(file, line, "malformed #include: expected \"file\" or <file>");
            }
            return;
        }
        std::string name = operand.substr(open + 1, closing - open - 1);
        std::vector<fs::path> candidates;
        if (close == '"') {
            candidates.push_back(folder / name);
        }
        for (const std::string& dir : includeDirs_) {
            candidates.push_back(fs::path(dir) / name);
        }
        for (const fs::path& candidate : candidates) {
            std::error_code error;
            if (!fs::is_regular_file(candidate, error)) {
                continue;
            }
            // A header read once is not read again, as include guards would have it.
            if (!seen_.insert(Identity(candidate)).second) {
                return;
            }
            std::string text;
            if (!ReadWholeFile(candidate, text)) {
                throw CompileError(file, line, "cannot read include file '" + name + "'");
            }
            ReadText(text, candidate.string(), candidate.parent_path(), ReadMode::Header);
            return;
        }
        // A header may include system headers (<stddef.h>) that are not on our path: they
        // hold nothing the script uses.
        if (mode == ReadMode::Script) {
            throw CompileError(file, line, "cannot find include file '" + name + "'");
        }
    }

    // `#define NAME value` of a header. A value that is not a number, or a macro with
    // parameters, still defines the name, so that using it says what it is.
    void Define(const std::string& rest, int line, const std::string& file) {
        size_t start = SkipBlanks(rest, 0);
        size_t end = start;
        while (end < rest.size() &&
               (std::isalnum(static_cast<unsigned char>(rest[end])) || rest[end] == '_')) {
            ++end;
        }
        if (end == start || std::isdigit(static_cast<unsigned char>(rest[start]))) {
            return;
        }
        std::string name = rest.substr(start, end - start);
        Definition definition;
        definition.file = file;
        definition.line = line;
        bool functionLike = end < rest.size() && rest[end] == '(';
        if (!functionLike) {
            try {
                std::vector<Token> tokens =
                    TokenizeLine(rest.substr(end), line, file, ReadMode::Header);
                if (!tokens.empty()) {
                    tokens.push_back(Token{TokenKind::End, "", 0, line});
                    TokenCursor cursor(tokens);
                    ExpressionRules rules;
                    rules.allowCasts = true;
                    int64_t value = EvaluateExpression(cursor, source_.definitions, file, rules);
                    if (cursor.Peek().kind == TokenKind::End) {
                        definition.numeric = true;
                        definition.value = value;
                    }
                }
            } catch (const CompileError&) {
                // Not a number: the name stays defined without a value.
            }
        }
        source_.definitions[name] = definition;
    }

    const std::vector<std::string>& includeDirs_;
    Source source_;
    std::set<fs::path> seen_;
    int lastScriptLine_ = 1;
};

}  // namespace

bool ReadRegularFile(const std::string& path, std::string& bytes) {
    std::error_code error;
    if (!fs::is_regular_file(path, error)) {
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    bytes.clear();
    char chunk[4096];
    while (in) {
        in.read(chunk, sizeof chunk);
        bytes.append(chunk, static_cast<size_t>(in.gcount()));
    }
    // A failing read sets badbit; the end of the file sets only eofbit and failbit.
    return !in.bad();
}

Source ReadScript(const std::string& path, const std::vector<std::string>& includeDirs) {
    return Reader(includeDirs).Run(path);
}

}  // namespace winlayer::rc
