// winlayer_rc: the statements of the script. MENU (POPUP, MENUITEM), DIALOG (STYLE, EXSTYLE,
// CAPTION, FONT and its controls) and ICON; anything else is refused with its line.
#include <algorithm>
#include <cctype>
#include <filesystem>

#include "rc.h"

namespace winlayer::rc {

namespace {

// Win32 values the compiler applies itself.
constexpr uint32_t kWsPopup = 0x80000000u;
constexpr uint32_t kWsChild = 0x40000000u;
constexpr uint32_t kWsVisible = 0x10000000u;
constexpr uint32_t kWsCaption = 0x00C00000u;
constexpr uint32_t kWsBorder = 0x00800000u;
constexpr uint32_t kWsSysMenu = 0x00080000u;
constexpr uint32_t kWsGroup = 0x00020000u;
constexpr uint32_t kWsTabStop = 0x00010000u;
constexpr uint32_t kDsSetFont = 0x40u;
constexpr uint32_t kMfGrayed = 0x1u;
constexpr uint32_t kMfDisabled = 0x2u;

// Deeper POPUP nesting than any menu bar needs is refused.
constexpr int kMaxMenuDepth = 32;

// A DIALOG without STYLE.
constexpr uint32_t kDefaultDialogStyle = kWsPopup | kWsBorder | kWsSysMenu;

// The short control statements and the styles they start from (WS_CHILD | WS_VISIBLE come on
// top); a style written after the coordinates is OR-ed in, NOT clears bits of these.
struct ShortForm {
    const char* keyword;
    const char* className;
    // When false, ShortControl goes straight to the id, so a text written there is refused as a
    // bad number rather than skipped.
    bool hasText;
    uint32_t style;
};
constexpr ShortForm kShortForms[] = {
    {"LTEXT", "STATIC", true, 0x0u | kWsGroup},  // SS_LEFT
    {"CTEXT", "STATIC", true, 0x1u | kWsGroup},  // SS_CENTER
    {"RTEXT", "STATIC", true, 0x2u | kWsGroup},  // SS_RIGHT
    {"PUSHBUTTON", "BUTTON", true, 0x0u | kWsTabStop},
    {"DEFPUSHBUTTON", "BUTTON", true, 0x1u | kWsTabStop},
    {"GROUPBOX", "BUTTON", true, 0x7u},                   // BS_GROUPBOX
    {"EDITTEXT", "EDIT", false, kWsBorder | kWsTabStop},  // ES_LEFT
    {"LISTBOX", "LISTBOX", false, 0x1u | kWsBorder},      // LBS_NOTIFY
};

// Entries must be upper case, because GenericControl upper-cases the script's class name before
// looking it up here.
constexpr const char* kControlClasses[] = {"BUTTON", "EDIT", "STATIC", "LISTBOX"};

// Statements of the full resource language that take no name; they are outside our subset.
constexpr const char* kUnnamedStatements[] = {"STRINGTABLE", "LANGUAGE", "VERSION",
                                              "CHARACTERISTICS"};

// StartsResource looks for these words to tell a forgotten END from a misspelt statement, so a
// type newly handled in Statement belongs here too.
constexpr const char* kResourceTypes[] = {"MENU", "DIALOG", "ICON"};

// The cast to unsigned char is needed because toupper is undefined for negative values, which
// bytes above 0x7F can be where char is signed.
std::string Upper(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

template <typename List>
bool Contains(const List& list, const std::string& word) {
    return std::any_of(std::begin(list), std::end(list),
                       [&](const char* entry) { return word == entry; });
}

// Two numbered resources both have an empty name, so only then do the ids decide. A named and a
// numbered resource never match, since one name is empty and the other is not.
bool SameName(const ResourceName& a, const ResourceName& b) {
    return a.name == b.name && (!a.name.empty() || a.id == b.id);
}

// A recursive-descent parser with one method per construct, all moving the same cursor forward.
// The first fault throws CompileError, so a caller gets either a complete Script or none. The
// parser keeps references into the Source, which must outlive it.
class Parser {
public:
    explicit Parser(const Source& source)
        : cursor_(source.tokens), names_(source.definitions), file_(source.path) {}

    Script Run() {
        while (cursor_.Peek().kind != TokenKind::End) {
            Statement();
        }
        // Moves the result out, so Run is good for one call per Parser.
        return std::move(script_);
    }

private:
    [[noreturn]] void Fail(const Token& at, const std::string& message) const {
        throw CompileError(file_, at.line, message);
    }
    // For faults found when only the line of the statement was kept and not its token, as with
    // duplicates.
    [[noreturn]] void Fail(int line, const std::string& message) const {
        throw CompileError(file_, line, message);
    }

    // ---- Statements ----

    void Statement() {
        // This reference is still read after the cursor has moved on, for messages and for the
        // resource's line. The tokens must therefore stay where they are while parsing runs.
        const Token& first = cursor_.Peek();
        // Must come before Name(), which would take STRINGTABLE for a resource name and then blame
        // the BEGIN after it as an unknown type.
        if (first.kind == TokenKind::Identifier && Contains(kUnnamedStatements, first.text)) {
            Fail(first, "unknown statement '" + first.text + "'");
        }
        // BEGIN and END are ordinary identifiers to the tokenizer, so without this test a stray
        // END would be read as the name of a resource.
        if (AtBegin() || AtEnd()) {
            Fail(first, "unexpected " + Describe(first) + " outside a resource");
        }
        if (first.kind != TokenKind::Identifier && first.kind != TokenKind::Number) {
            Fail(first, "expected a resource name, found " + Describe(first));
        }
        ResourceName name = Name();
        const Token& type = cursor_.Peek();
        if (type.kind != TokenKind::Identifier) {
            Fail(type,
                 "expected a resource type after " + Describe(first) + ", found " + Describe(type));
        }
        cursor_.Next();
        if (type.text == "MENU") {
            MenuResource(name, first.line);
        } else if (type.text == "DIALOG") {
            DialogResource(name, first.line);
        } else if (type.text == "ICON") {
            IconStatement(name, first.line);
        } else {
            Fail(type, "unknown statement '" + type.text + "'");
        }
    }

    // A resource's name: a number, a name #defined as a number, or a name of its own.
    ResourceName Name() {
        const Token& token = cursor_.Next();
        ResourceName name;
        int64_t id = token.value;
        if (token.kind == TokenKind::Identifier) {
            // The lookup uses the spelling in the script, and only a name without a definition is
            // upper-cased. A constant whose header is not included therefore becomes a named
            // resource instead of an error.
            auto found = names_.find(token.text);
            if (found == names_.end()) {
                name.name = Upper(token.text);
                return name;
            }
            if (!found->second.numeric) {
                Fail(token, "'" + token.text + "' is not a number (defined at " +
                                found->second.file + ":" + std::to_string(found->second.line) +
                                ")");
            }
            id = found->second.value;
        }
        // Checked on the 64-bit value before it is narrowed to int. Zero is refused as well, so id
        // 0 occurs only beside a non-empty name.
        if (id < 1 || id > 0xFFFF) {
            Fail(token, "resource number out of range (1 to 65535): " + std::to_string(id));
        }
        name.id = static_cast<int>(id);
        return name;
    }

    // Each resource type has its own list, so MENU 1 and DIALOG 1 can coexist. Callers run this
    // before reading the body and add the resource only afterwards, so it is never compared with
    // itself and a duplicate is reported ahead of faults inside it.
    template <typename Resource>
    void CheckUnique(const std::vector<Resource>& existing, const ResourceName& name,
                     const char* type, int line) const {
        for (const Resource& other : existing) {
            if (SameName(other.name, name)) {
                Fail(line, std::string("duplicate ") + type + " " + name.Describe() +
                               " (first at line " + std::to_string(other.line) + ")");
            }
        }
    }

    // ---- MENU ----

    void MenuResource(const ResourceName& name, int line) {
        Menu menu;
        menu.name = name;
        menu.line = line;
        CheckUnique(script_.menus, name, "MENU", line);
        MenuItems(menu.items);
        script_.menus.push_back(std::move(menu));
    }

    // POPUP blocks nest by recursion, so their depth is bounded.
    void MenuItems(std::vector<MenuItem>& items, int depth = 0) {
        const Token& open = ExpectBegin();
        // The menu's own block is depth 0 and each POPUP adds one, so 32 nested popups pass and
        // the block of the 33rd is refused. Testing after ExpectBegin lets the message point at
        // that block's opening line.
        if (depth > kMaxMenuDepth) {
            Fail(open, "menu nested too deeply (more than " + std::to_string(kMaxMenuDepth) +
                           " levels of POPUP)");
        }
        while (true) {
            const Token& token = cursor_.Peek();
            if (AtEnd()) {
                cursor_.Next();
                return;
            }
            if (cursor_.AtIdentifier("MENUITEM")) {
                cursor_.Next();
                MenuItem item;
                // A separator takes no text, id or options; its id and flags stay 0.
                if (cursor_.AtIdentifier("SEPARATOR")) {
                    cursor_.Next();
                    item.separator = true;
                } else {
                    item.text = ExpectString("the item's text");
                    ExpectComma("after the item's text");
                    // The range check makes the cast lossless: a negative id is refused instead of
                    // wrapping to a huge unsigned one.
                    item.id = static_cast<uint32_t>(Number(0, 0xFFFF, "command id"));
                    item.flags = MenuOptions();
                }
                items.push_back(std::move(item));
            } else if (cursor_.AtIdentifier("POPUP")) {
                cursor_.Next();
                MenuItem popup;
                popup.popup = true;
                popup.text = ExpectString("the popup's text");
                popup.flags = MenuOptions();
                // The children are read into the local popup, which joins the list only once its
                // END has been seen. An empty block is accepted.
                MenuItems(popup.items, depth + 1);
                items.push_back(std::move(popup));
            } else {
                Unexpected(token, open, "MENUITEM, POPUP or END");
            }
        }
    }

    // Reads options with or without commas between them and stops at the first token that is
    // neither a comma nor an option. For ", GRAYED INACTIVE" the flags go from 0 to 0x1 to 0x3,
    // and a following MENUITEM is left for MenuItems to read.
    uint32_t MenuOptions() {
        uint32_t flags = 0;
        while (true) {
            bool comma = cursor_.AtPunct(",");
            // Looks past the comma without consuming it, so that a comma followed by something
            // else is reported at the token that should have been an option.
            const Token& option = cursor_.Peek(comma ? 1 : 0);
            // The list includes options that are refused further down. Left out, an uncommaed
            // CHECKED would end the options and be reported as a misplaced menu item.
            bool known = option.kind == TokenKind::Identifier &&
                         (option.text == "GRAYED" || option.text == "INACTIVE" ||
                          option.text == "CHECKED" || option.text == "MENUBARBREAK" ||
                          option.text == "MENUBREAK" || option.text == "HELP");
            if (!known) {
                if (comma) {
                    Fail(option,
                         "expected a menu option (GRAYED or INACTIVE), found " + Describe(option));
                }
                return flags;
            }
            if (comma) {
                cursor_.Next();
            }
            cursor_.Next();
            if (option.text == "GRAYED") {
                flags |= kMfGrayed;
            } else if (option.text == "INACTIVE") {
                flags |= kMfDisabled;
            } else {
                Fail(option, "unsupported menu option '" + option.text + "'");
            }
        }
    }

    // ---- DIALOG ----

    void DialogResource(const ResourceName& name, int line) {
        Dialog dialog;
        dialog.name = name;
        dialog.line = line;
        CheckUnique(script_.dialogs, name, "DIALOG", line);
        Rectangle(dialog.x, dialog.y, dialog.cx, dialog.cy);
        dialog.style = kDefaultDialogStyle;
        bool hasCaption = false;
        // Statements may come in any order, and a repeated one replaces the earlier value. At the
        // end of the script the End token reaches the last branch and throws, so the loop cannot
        // run on.
        while (!AtBegin()) {
            const Token& token = cursor_.Peek();
            if (cursor_.AtIdentifier("STYLE")) {
                cursor_.Next();
                // Starts from 0, not from the default, so a STYLE statement drops every default
                // bit it does not name.
                dialog.style = Style(0);
            } else if (cursor_.AtIdentifier("EXSTYLE")) {
                cursor_.Next();
                dialog.exStyle = Style(0);
            } else if (cursor_.AtIdentifier("CAPTION")) {
                cursor_.Next();
                dialog.caption = ExpectString("the caption");
                hasCaption = true;
            } else if (cursor_.AtIdentifier("FONT")) {
                cursor_.Next();
                dialog.fontSize = static_cast<int>(Number(1, 0x7FFF, "font size"));
                ExpectComma("after the font size");
                dialog.fontName = ExpectString("the font's name");
                dialog.hasFont = true;
            } else if (token.kind == TokenKind::Identifier) {
                Fail(token, "unknown dialog statement '" + token.text + "'");
            } else {
                Fail(token, "expected a dialog statement or BEGIN, found " + Describe(token));
            }
        }
        // As the Windows resource compiler does, whatever STYLE says.
        if (hasCaption) {
            // Done after the loop so that a STYLE written below CAPTION cannot drop the bits. With
            // no STYLE, 0x80880000 becomes 0x80C80000, and a FONT then makes it 0x80C80040. An
            // empty caption string counts too.
            dialog.style |= kWsCaption;
        }
        if (dialog.hasFont) {
            dialog.style |= kDsSetFont;
        }
        Controls(dialog.controls);
        script_.dialogs.push_back(std::move(dialog));
    }

    void Controls(std::vector<Control>& controls) {
        const Token& open = ExpectBegin();
        while (true) {
            const Token& token = cursor_.Peek();
            if (AtEnd()) {
                cursor_.Next();
                return;
            }
            // CONTROL is handled apart from the table because its operands come in another order,
            // with class and style ahead of the coordinates.
            if (cursor_.AtIdentifier("CONTROL")) {
                cursor_.Next();
                controls.push_back(GenericControl(token.line));
                continue;
            }
            const ShortForm* form = nullptr;
            for (const ShortForm& candidate : kShortForms) {
                if (cursor_.AtIdentifier(candidate.keyword)) {
                    form = &candidate;
                }
            }
            if (form == nullptr) {
                // An identifier that begins something like "ABOUT DIALOG" is not a misspelt
                // control but a sign that END was forgotten, so it is left to Unexpected, which
                // names the unclosed block.
                if (token.kind == TokenKind::Identifier && !StartsResource()) {
                    Fail(token, "unknown control statement '" + token.text + "'");
                }
                Unexpected(token, open, "a control or END");
            }
            cursor_.Next();
            controls.push_back(ShortControl(*form, token.line));
        }
    }

    // CONTROL text, id, class, style, x, y, cx, cy [, exstyle]
    Control GenericControl(int line) {
        Control control;
        control.line = line;
        control.text = ExpectString("the control's text");
        ExpectComma("after the control's text");
        control.id = ControlId();
        ExpectComma("after the control's id");
        const Token& className = cursor_.Next();
        if (className.kind != TokenKind::String && className.kind != TokenKind::Identifier) {
            Fail(className, "expected the control's class, found " + Describe(className));
        }
        // The class may be quoted or bare and in any case; "Button" is stored as BUTTON. The
        // message below keeps the script's spelling.
        control.className = Upper(className.text);
        if (!Contains(kControlClasses, control.className)) {
            Fail(className, "unknown control class '" + className.text + "'");
        }
        ExpectComma("after the control's class");
        // The style is built on 0x50000000, so 0x7 gives 0x50000007 and NOT WS_VISIBLE leaves the
        // control hidden. Unlike the short forms, nothing adds WS_TABSTOP or WS_GROUP here.
        control.style = Style(kWsChild | kWsVisible);
        ExpectComma("after the control's style");
        Rectangle(control.x, control.y, control.cx, control.cy);
        if (cursor_.AtPunct(",")) {
            cursor_.Next();
            control.exStyle = Style(0);
        }
        return control;
    }

    // LTEXT text, id, x, y, cx, cy [, style [, exstyle]], and EDITTEXT/LISTBOX without text
    Control ShortControl(const ShortForm& form, int line) {
        Control control;
        control.line = line;
        control.className = form.className;
        if (form.hasText) {
            control.text = ExpectString("the control's text");
            ExpectComma("after the control's text");
        }
        control.id = ControlId();
        ExpectComma("after the control's id");
        Rectangle(control.x, control.y, control.cx, control.cy);
        // This has to be complete before the optional style is read, because that expression
        // starts from it. A PUSHBUTTON has 0x50010000, and a trailing NOT WS_TABSTOP brings it
        // down to 0x50000000.
        control.style = kWsChild | kWsVisible | form.style;
        if (cursor_.AtPunct(",")) {
            cursor_.Next();
            control.style = Style(control.style);
            // Nested because the extended style can only follow a style; a single extra operand is
            // always taken as the style.
            if (cursor_.AtPunct(",")) {
                cursor_.Next();
                control.exStyle = Style(0);
            }
        }
        return control;
    }

    int ControlId() {
        // The range spans both the signed and the unsigned reading of a 16-bit word, so -1 and
        // 65535 are both accepted.
        int64_t id = Number(-0x8000, 0xFFFF, "control id");
        // A control's id is a 16-bit word: 65535 and -1 both mean "no id".
        return id == 0xFFFF ? -1 : static_cast<int>(id);
    }

    // Reads four comma-separated values in the fixed order x, y, width, height, each limited to a
    // signed 16-bit number. A comma after the height is left for the caller, which decides whether
    // more operands may follow.
    void Rectangle(int& x, int& y, int& cx, int& cy) {
        x = static_cast<int>(Number(-0x8000, 0x7FFF, "x"));
        ExpectComma("after x");
        y = static_cast<int>(Number(-0x8000, 0x7FFF, "y"));
        ExpectComma("after y");
        cx = static_cast<int>(Number(-0x8000, 0x7FFF, "width"));
        ExpectComma("after the width");
        cy = static_cast<int>(Number(-0x8000, 0x7FFF, "height"));
    }

    // ---- ICON ----

    void IconStatement(const ResourceName& name, int line) {
        IconResource icon;
        icon.name = name;
        icon.line = line;
        CheckUnique(script_.icons, name, "ICON", line);
        icon.file = ExpectString("the icon's file name");
        std::filesystem::path path(icon.file);
        // A relative name is taken from the script's folder, not the working directory: "app.ico"
        // in res/app.rc becomes res/app.ico. The include folders are not searched, and icon.file
        // keeps the name as written.
        if (path.is_relative()) {
            path = std::filesystem::path(file_).parent_path() / path;
        }
        LoadIconFile(path.string(), file_, line, icon);
        script_.icons.push_back(std::move(icon));
    }

    // ---- Pieces ----

    bool AtBegin() const { return cursor_.AtIdentifier("BEGIN") || cursor_.AtPunct("{"); }
    // The two spellings are interchangeable and pairs are not matched, so a block opened with
    // BEGIN may close with a brace.
    bool AtEnd() const { return cursor_.AtIdentifier("END") || cursor_.AtPunct("}"); }

    // NAME MENU / NAME DIALOG / NAME ICON: the start of the next resource.
    bool StartsResource() const {
        const Token& first = cursor_.Peek();
        const Token& second = cursor_.Peek(1);
        return (first.kind == TokenKind::Identifier || first.kind == TokenKind::Number) &&
               second.kind == TokenKind::Identifier && Contains(kResourceTypes, second.text);
    }

    // Returns the opening token so that the caller can name its line if the block turns out not to
    // be closed.
    const Token& ExpectBegin() {
        const Token& token = cursor_.Peek();
        if (!AtBegin()) {
            Fail(token, "expected BEGIN, found " + Describe(token));
        }
        return cursor_.Next();
    }

    // The token must be the one the cursor is still at, because StartsResource looks from the
    // cursor. The two missing-END cases are tried first, since they explain the fault better than
    // a list of what was expected.
    [[noreturn]] void Unexpected(const Token& token, const Token& open, const char* expected) {
        std::string block =
            " (the block opened at line " + std::to_string(open.line) + " is not closed)";
        if (token.kind == TokenKind::End) {
            Fail(token, "missing END" + block);
        }
        if (StartsResource()) {
            Fail(token, "missing END before " + Describe(token) + block);
        }
        Fail(token, std::string("expected ") + expected + ", found " + Describe(token));
    }

    std::string ExpectString(const char* what) {
        const Token& token = cursor_.Peek();
        if (token.kind != TokenKind::String) {
            Fail(token, std::string("expected ") + what + " (a string), found " + Describe(token));
        }
        return cursor_.Next().text;
    }

    void ExpectComma(const char* where) {
        const Token& token = cursor_.Peek();
        if (!cursor_.AtPunct(",")) {
            Fail(token, std::string("expected ',' ") + where + ", found " + Describe(token));
        }
        cursor_.Next();
    }

    int64_t Number(int64_t low, int64_t high, const char* what) {
        // Kept before evaluation, which moves the cursor, so that a range fault points at the
        // start of the expression.
        const Token& start = cursor_.Peek();
        int64_t value = EvaluateExpression(cursor_, names_, file_, ExpressionRules{});
        // Expressions come back as sign-extended 32-bit values, so 0xFFFFFFFF arrives here as -1:
        // valid as a control id or coordinate, out of range as a menu command id.
        if (value < low || value > high) {
            Fail(start, std::string(what) + " out of range (" + std::to_string(low) + " to " +
                            std::to_string(high) + "): " + std::to_string(value));
        }
        return value;
    }

    // Bits in the base survive unless a NOT term clears them. There is no range check, as any
    // 32-bit pattern is a possible style. The cast undoes the sign extension: 0x80000000 comes
    // back as -2147483648 and is turned into 0x80000000 again.
    uint32_t Style(uint32_t base) {
        ExpressionRules rules;
        rules.allowNot = true;
        return static_cast<uint32_t>(EvaluateExpression(cursor_, names_, file_, rules, base));
    }

    TokenCursor cursor_;
    const DefinitionTable& names_;
    const std::string& file_;
    // Filled in script order, each resource being added only after it has been read to its end.
    Script script_;
};

}  // namespace

// Quotes set a name apart from a number in messages: 'ABOUT' but 101.
std::string ResourceName::Describe() const {
    return name.empty() ? std::to_string(id) : "'" + name + "'";
}

// The returned Script holds its own strings and data, so the Source may be discarded afterwards.
Script ParseScript(const Source& source) {
    return Parser(source).Run();
}

}  // namespace winlayer::rc
