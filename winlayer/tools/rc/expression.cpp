// winlayer_rc: numeric expressions, in the script (styles, ids, coordinates) and in the values
// of the headers' #define lines.
#include "rc.h"

namespace winlayer::rc {

namespace {

// Values are 32-bit, as in the resource compiler's and C's int arithmetic: 0xFFFFFFFF is -1.
int64_t Wrap(int64_t value) {
    return static_cast<int32_t>(static_cast<uint32_t>(value));
}

constexpr int kMaxNesting = 200;

class Evaluator {
public:
    Evaluator(TokenCursor& cursor, const DefinitionTable& names, const std::string& file,
              ExpressionRules rules)
        : cursor_(cursor), names_(names), file_(file), rules_(rules) {}

    int64_t Expression(int64_t base) {
        int64_t value = Wrap(base);
        bool add = false;
        while (true) {
            if (rules_.allowNot && cursor_.AtIdentifier("NOT")) {
                cursor_.Next();
                value = Wrap(value & ~Unary());
            } else {
                int64_t term = Unary();
                value = Wrap(add ? value + term : value | term);
            }
            if (!cursor_.AtPunct("|") && !cursor_.AtPunct("+")) {
                return value;
            }
            add = cursor_.Next().text == "+";
        }
    }

private:
    [[noreturn]] void Fail(const Token& at, const std::string& message) {
        throw CompileError(file_, at.line, message);
    }

    // Every operand passes here, so this is where nesting (parentheses, minus signs, casts)
    // is counted: the evaluator recurses, and a script must not be able to exhaust the stack.
    int64_t Unary() {
        if (depth_ >= kMaxNesting) {
            Fail(cursor_.Peek(), "expression nested too deeply (more than " +
                                     std::to_string(kMaxNesting) + " levels)");
        }
        ++depth_;
        int64_t value;
        if (cursor_.AtPunct("-")) {
            cursor_.Next();
            value = Wrap(-Unary());
        } else {
            value = Primary();
        }
        --depth_;
        return value;
    }

    int64_t Primary() {
        const Token& token = cursor_.Peek();
        if (token.kind == TokenKind::Number) {
            cursor_.Next();
            return Wrap(token.value);
        }
        if (token.kind == TokenKind::Identifier) {
            cursor_.Next();
            return Lookup(token);
        }
        if (cursor_.AtPunct("(")) {
            if (rules_.allowCasts && AtCast()) {
                while (!cursor_.AtPunct(")")) {
                    cursor_.Next();
                }
                cursor_.Next();
                return Unary();
            }
            const Token& open = cursor_.Next();
            int64_t value = Expression(0);
            if (!cursor_.AtPunct(")")) {
                Fail(cursor_.Peek(),
                     "missing ')' for the '(' at line " + std::to_string(open.line));
            }
            cursor_.Next();
            return value;
        }
        Fail(token, "expected a number or a name, found " + Describe(token));
    }

    int64_t Lookup(const Token& name) {
        if (name.text == "NOT") {
            Fail(name, "NOT may only be used in a style");
        }
        auto found = names_.find(name.text);
        if (found == names_.end()) {
            Fail(name, "unknown name '" + name.text + "'");
        }
        if (!found->second.numeric) {
            Fail(name, "'" + name.text + "' is not a number (defined at " + found->second.file +
                           ":" + std::to_string(found->second.line) + ")");
        }
        return found->second.value;
    }

    // A cast is a parenthesised type name, (DWORD) or (char *), before an operand. A name that
    // holds a number is a value in parentheses, not a type.
    bool AtCast() const {
        size_t ahead = 1;
        bool sawName = false;
        while (true) {
            const Token& token = cursor_.Peek(ahead);
            if (token.kind == TokenKind::Identifier) {
                if (!sawName) {
                    auto found = names_.find(token.text);
                    if (found != names_.end() && found->second.numeric) {
                        return false;
                    }
                }
                sawName = true;
            } else if (!cursor_.AtPunct("*", ahead)) {
                break;
            }
            ++ahead;
        }
        if (!sawName || !cursor_.AtPunct(")", ahead)) {
            return false;
        }
        const Token& operand = cursor_.Peek(ahead + 1);
        return operand.kind == TokenKind::Number || operand.kind == TokenKind::Identifier ||
               cursor_.AtPunct("(", ahead + 1) || cursor_.AtPunct("-", ahead + 1);
    }

    TokenCursor& cursor_;
    const DefinitionTable& names_;
    const std::string& file_;
    ExpressionRules rules_;
    int depth_ = 0;
};

}  // namespace

int64_t EvaluateExpression(TokenCursor& cursor, const DefinitionTable& names,
                           const std::string& file, ExpressionRules rules, int64_t base) {
    return Evaluator(cursor, names, file, rules).Expression(base);
}

}  // namespace winlayer::rc
