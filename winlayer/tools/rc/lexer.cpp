// winlayer_rc: comments, tokens and the messages that name them.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "rc.h"

namespace winlayer::rc {

// Turns script or header text into tokens in stages. Comments are first blanked across the whole
// text, then a single line at a time is cut into tokens, and a cursor reads the tokens with
// lookahead. Blanking has to come first, because the tokenizer knows no comments and refuses a '/'
// in a script. The read mode steers both stages: a script is held to strict rules, while a header
// may hold C that is merely passed over. Bad input leaves as a CompileError that carries the file
// and line.
CompileError::CompileError(std::string file, int line, const std::string& message)
    : std::runtime_error(message), file_(std::move(file)), line_(line), message_(message) {}

std::string CompileError::Describe() const {
    // A line of 0 or less means the error belongs to the file as a whole, so no number is printed.
    if (line_ > 0) {
        return file_ + ":" + std::to_string(line_) + ": " + message_;
    }
    return file_ + ": " + message_;
}

// Words a token for messages such as the evaluator's "expected a number or a name, found ...".
std::string Describe(const Token& token) {
    switch (token.kind) {
        case TokenKind::End:
            return "end of file";
        case TokenKind::String:
            // The text is the decoded string, so an escape shows as the character it stood for.
            return "\"" + token.text + "\"";
        default:
            return "'" + token.text + "'";
    }
}

// Runs a small state machine over the characters and writes exactly one output character for each
// input character, blanks in place of comments. Line numbers and columns therefore still match the
// source when the tokenizer reports an error.
std::string StripComments(const std::string& text, const std::string& file, ReadMode mode) {
    enum class State { Code, String, CharLiteral, LineComment, BlockComment };
    State state = State::Code;
    std::string out;
    out.reserve(text.size());
    int line = 1;
    // Remembers where the open block comment began, since by the end of the text the current line
    // says nothing useful.
    int commentLine = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (c == '\n') {
            ++line;
            // Neither strings nor // comments go on past the end of their line.
            if (state != State::BlockComment) {
                // A stray quote can thus hide comment marks only up to the end of its own line.
                state = State::Code;
            }
            out += '\n';
            continue;
        }
        switch (state) {
            case State::Code:
                if (c == '/' && next == '/') {
                    state = State::LineComment;
                    out += ' ';
                } else if (c == '/' && next == '*') {
                    state = State::BlockComment;
                    commentLine = line;
                    out += "  ";
                    ++i;
                } else {
                    if (c == '"') {
                        state = State::String;
                    } else if (c == '\'' && mode == ReadMode::Header) {
                        // Without this state a header's '"' literal would seem to open a string.
                        // In a script the apostrophe passes through and the tokenizer refuses it.
                        state = State::CharLiteral;
                    }
                    out += c;
                }
                break;
            case State::String:
            case State::CharLiteral: {
                char quote = state == State::String ? '"' : '\'';
                out += c;
                // An escaped quote must not end the literal. A newline is left for the top of the
                // loop, which counts the line.
                if (c == '\\' && next != '\n' && next != '\0') {
                    out += next;
                    ++i;
                } else if (c == quote) {
                    if (quote == '"' && next == '"') {  // "" is a quote inside a string
                        out += next;
                        ++i;
                    } else {
                        state = State::Code;
                    }
                }
                break;
            }
            case State::LineComment:
                out += ' ';
                break;
            case State::BlockComment:
                if (c == '*' && next == '/') {
                    state = State::Code;
                    out += "  ";
                    ++i;
                } else {
                    out += ' ';
                }
                break;
        }
    }
    // In a header an unclosed comment just blanks the rest of the text.
    if (state == State::BlockComment && mode == ReadMode::Script) {
        throw CompileError(file, commentLine, "unterminated comment");
    }
    return out;
}

namespace {

bool IsIdentifierStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool IsIdentifierChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

std::string Printable(char c) {
    if (std::isprint(static_cast<unsigned char>(c))) {
        return std::string(1, c);
    }
    char buffer[8];
    // The cast keeps a negative char to two digits: byte 0xE9 prints as \xe9, which with the
    // terminator fits the buffer.
    std::snprintf(buffer, sizeof buffer, "\\x%02x", static_cast<unsigned char>(c));
    return buffer;
}

// Cuts one comment-free line into tokens. It keeps references to the text and file name, so both
// must outlive it.
class LineLexer {
public:
    LineLexer(const std::string& text, int line, const std::string& file, ReadMode mode)
        : text_(text), line_(line), file_(file), mode_(mode) {}

    std::vector<Token> Run() {
        std::vector<Token> tokens;
        // Each branch below consumes at least one character, so the loop ends. Digits are tested
        // after identifiers, which cannot start with one.
        while (true) {
            while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) {
                ++pos_;
            }
            if (pos_ >= text_.size()) {
                return tokens;
            }
            char c = text_[pos_];
            if (IsIdentifierStart(c)) {
                tokens.push_back(Identifier());
            } else if (std::isdigit(static_cast<unsigned char>(c))) {
                tokens.push_back(Number());
            } else if (c == '"') {
                tokens.push_back(String());
            } else if (mode_ == ReadMode::Header && c == '\'') {
                tokens.push_back(CharLiteral());
            } else {
                tokens.push_back(Punctuation());
            }
        }
    }

private:
    [[noreturn]] void Fail(const std::string& message) {
        throw CompileError(file_, line_, message);
    }

    Token Make(TokenKind kind, std::string text) {
        Token token;
        token.kind = kind;
        token.text = std::move(text);
        token.line = line_;
        return token;
    }

    Token Identifier() {
        size_t start = pos_;
        while (pos_ < text_.size() && IsIdentifierChar(text_[pos_])) {
            ++pos_;
        }
        return Make(TokenKind::Identifier, text_.substr(start, pos_ - start));
    }

    // Reads an unsigned literal of at most 32 bits, with optional u and l suffixes. 0xFFFFFFFF is
    // kept as 4294967295 here; the evaluator's Wrap later makes it -1.
    Token Number() {
        size_t start = pos_;
        uint64_t value = 0;
        int base = 10;
        if (text_[pos_] == '0' && pos_ + 1 < text_.size() &&
            (text_[pos_ + 1] == 'x' || text_[pos_ + 1] == 'X')) {
            base = 16;
            pos_ += 2;
        } else if (text_[pos_] == '0' && pos_ + 1 < text_.size() &&
                   std::isdigit(static_cast<unsigned char>(text_[pos_ + 1]))) {
            // C reads a leading zero as octal, the Windows resource compiler does not: the
            // script may not be ambiguous, a header follows C.
            if (mode_ == ReadMode::Script) {
                Fail("number with a leading zero '" + Spelling(start) + "'");
            }
            // The zero itself is read as the first octal digit, so 010 gives 8. In 08 the loop
            // stops at the 8, which is then reported as malformed.
            base = 8;
        }
        size_t digitsStart = pos_;
        bool overflow = false;
        while (pos_ < text_.size()) {
            int digit = DigitValue(text_[pos_]);
            if (digit < 0 || digit >= base) {
                break;
            }
            value = value * base + digit;
            // The flag stays set once the value passes 32 bits, so a very long number is still
            // refused after the 64-bit value wraps round.
            overflow = overflow || value > 0xFFFFFFFFull;
            ++pos_;
        }
        // Only a bare 0x prefix gets here without a digit.
        if (pos_ == digitsStart) {
            Fail("malformed number '" + Spelling(start) + "'");
        }
        while (pos_ < text_.size() && std::strchr("uUlL", text_[pos_]) != nullptr) {
            ++pos_;
        }
        // Refuses 12ab as a whole instead of splitting it into a number and a name.
        if (pos_ < text_.size() && IsIdentifierChar(text_[pos_])) {
            Fail("malformed number '" + Spelling(start) + "'");
        }
        if (overflow) {
            Fail("number out of range '" + Spelling(start) + "'");
        }
        Token token = Make(TokenKind::Number, text_.substr(start, pos_ - start));
        token.value = static_cast<int64_t>(value);
        return token;
    }

    // The identifier-like run that starts at `start`, for a message about a bad number.
    std::string Spelling(size_t start) const {
        size_t end = start;
        while (end < text_.size() && IsIdentifierChar(text_[end])) {
            ++end;
        }
        return text_.substr(start, end - start);
    }

    static int DigitValue(char c) {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        return -1;
    }

    // Decodes the string while reading it: "a""b" gives a"b. Doubled quotes and backslashes must
    // be treated as in StripComments, or the two would disagree on where a string ends.
    Token String() {
        std::string bytes;
        ++pos_;  // opening quote
        while (true) {
            if (pos_ >= text_.size()) {
                Fail("unterminated string");
            }
            char c = text_[pos_++];
            if (c == '"') {
                if (pos_ < text_.size() && text_[pos_] == '"') {
                    bytes += '"';
                    ++pos_;
                    continue;
                }
                return Make(TokenKind::String, bytes);
            }
            if (c != '\\') {
                bytes += c;
                continue;
            }
            if (pos_ >= text_.size()) {
                Fail("unterminated string");
            }
            char escaped = text_[pos_++];
            switch (escaped) {
                case 'n':
                    bytes += '\n';
                    break;
                case 't':
                    bytes += '\t';
                    break;
                case '\\':
                case '"':
                    bytes += escaped;
                    break;
                default:
                    if (mode_ == ReadMode::Script) {
                        Fail("unknown escape '\\" + Printable(escaped) + "' in string");
                    }
                    // A header's other escapes lose only their backslash, so \q becomes q.
                    bytes += escaped;
                    break;
            }
        }
    }

    // Keeps the literal whole as one Punct token, so the evaluator refuses it as an operand and
    // its contents never pass for names or numbers.
    Token CharLiteral() {
        size_t start = pos_++;
        while (pos_ < text_.size() && text_[pos_] != '\'') {
            pos_ += text_[pos_] == '\\' ? 2 : 1;
        }
        // Steps over the closing quote. The clamp is needed when the quote is missing or a final
        // backslash made the loop step past the end.
        pos_ = std::min(pos_ + 1, text_.size());
        return Make(TokenKind::Punct, text_.substr(start, pos_ - start));
    }

    Token Punctuation() {
        char c = text_[pos_++];
        // A script allows just the punctuation its grammar uses; a header line may hold any C
        // operator, one character per token.
        if (mode_ == ReadMode::Script && std::strchr(",|+-(){}", c) == nullptr) {
            Fail("unexpected character '" + Printable(c) + "'");
        }
        return Make(TokenKind::Punct, std::string(1, c));
    }

    const std::string& text_;
    int line_;
    const std::string& file_;
    ReadMode mode_;
    size_t pos_ = 0;
};

}  // namespace

// A blank line gives an empty list, and no End token is added here.
std::vector<Token> TokenizeLine(const std::string& text, int line, const std::string& file,
                                ReadMode mode) {
    return LineLexer(text, line, file, mode).Run();
}

// Looking past the end gives the last token again, so the list must hold at least one. The
// evaluator's cast scan also needs that last token to be neither a name nor a '*', or it would
// never stop.
const Token& TokenCursor::Peek(size_t ahead) const {
    size_t index = position_ + ahead;
    return index < tokens_.size() ? tokens_[index] : tokens_.back();
}

// Returns the current token and then advances, but never beyond the last one, so repeated calls at
// the end keep returning it. The reference points into the token list and stays usable after the
// cursor moves, which the evaluator relies on.
const Token& TokenCursor::Next() {
    const Token& token = Peek();
    if (position_ + 1 < tokens_.size()) {
        ++position_;
    }
    return token;
}

// The kind is compared too, so a string holding "(" is not taken for a parenthesis.
bool TokenCursor::AtPunct(const char* punct, size_t ahead) const {
    const Token& token = Peek(ahead);
    return token.kind == TokenKind::Punct && token.text == punct;
}

// The match is case-sensitive: "not" is not NOT.
bool TokenCursor::AtIdentifier(const char* word, size_t ahead) const {
    const Token& token = Peek(ahead);
    return token.kind == TokenKind::Identifier && token.text == word;
}

}  // namespace winlayer::rc
