// Matching queries against the names in the records folder.
#include "records.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

namespace whoisd {

// Turns a received line into an open record or into the text to send back. The line is first
// trimmed to a query; the lookup then walks the folder's listing, compares the visible names with
// the query and, when its bytes are not UTF-8, with their Latin-1 conversion, and opens the one
// name it settles on. The functions share no state, and the caller owns the descriptor it gets.
static bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Takes an unsigned char because a signed char from 0x80 up would be negative and pass the < 0x20
// test.
static bool IsControl(unsigned char c) {
    return c < 0x20 || c == 0x7f;
}

// Works without the locale: bytes from 0x80 up stay as they are, so UTF-8 letters beyond ASCII
// must match exactly.
static char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

static bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i])) {
            return false;
        }
    }
    return true;
}

// Returns 0 for a continuation byte or a lead from 0xf8 up; the caller must stop on it, as
// advancing by 0 would loop forever.
static size_t Utf8SequenceLength(unsigned char lead) {
    if (lead < 0x80) {
        return 1;
    }
    if ((lead & 0xe0) == 0xc0) {
        return 2;
    }
    if ((lead & 0xf0) == 0xe0) {
        return 3;
    }
    if ((lead & 0xf8) == 0xf0) {
        return 4;
    }
    return 0;
}

static bool IsValidUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        size_t length = Utf8SequenceLength(static_cast<unsigned char>(text[i]));
        if (length == 0 || i + length > text.size()) {
            return false;
        }
        for (size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

// Each Latin-1 byte is its own code point, so two bytes are enough: 0xe9 becomes 0xc3 0xa9.
static std::string Latin1ToUtf8(std::string_view text) {
    std::string out;
    for (char c : text) {
        unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out += c;
        } else {
            out += static_cast<char>(0xc0 | (byte >> 6));
            out += static_cast<char>(0x80 | (byte & 0x3f));
        }
    }
    return out;
}

std::string QueryFromLine(std::string_view line) {
    if (!line.empty() && line.back() == '\n') {
        line.remove_suffix(1);
    }
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    while (!line.empty() && IsBlank(line.front())) {
        line.remove_prefix(1);
    }
    while (!line.empty() && IsBlank(line.back())) {
        line.remove_suffix(1);
    }
    return std::string(line);
}

int OpenRecord(const std::string& dir, const std::string& query, std::string& recordName) {
    if (query.empty()) {
        return -1;
    }
    std::unique_ptr<DIR, int (*)(DIR*)> folder(opendir(dir.c_str()), closedir);
    if (!folder) {
        return -1;
    }
    std::string spellings[2] = {query, ""};
    // For valid UTF-8 the second spelling stays empty and is skipped below.
    if (!IsValidUtf8(query)) {
        spellings[1] = Latin1ToUtf8(query);
    }

    // Only regular files answer: a folder or a link inside the records is never followed.
    int folderFd = dirfd(folder.get());
    auto isRegularFile = [folderFd](const char* name) {
        struct stat info;
        return fstatat(folderFd, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode);
    };

    std::string exact;
    std::string caseless;
    while (dirent* entry = readdir(folder.get())) {
        // The view points into the entry, which the next readdir may overwrite, so the candidates
        // are kept as copies.
        std::string_view name = entry->d_name;
        if (name.empty() || name.front() == '.') {
            continue;
        }
        for (const std::string& spelling : spellings) {
            if (spelling.empty() || !EqualIgnoringAsciiCase(name, spelling) ||
                !isRegularFile(entry->d_name)) {
                continue;
            }
            if (name == spelling) {
                exact = name;
            } else if (caseless.empty() || name < caseless) {
                caseless = name;  // the smallest name, so that the choice does not vary
            }
        }
    }
    const std::string& chosen = exact.empty() ? caseless : exact;
    if (chosen.empty()) {
        return -1;
    }
    // Opening relative to the listed folder holds even if its path is renamed meanwhile;
    // O_NOFOLLOW refuses a name that became a link after the check.
    int fd = openat(folderFd, chosen.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        recordName = chosen;
    }
    return fd;
}

std::string NoMatchText(std::string_view query) {
    std::string text = "No match for \"";
    for (char c : query) {
        if (!IsControl(static_cast<unsigned char>(c))) {
            text += c;
        }
    }
    text += "\".\r\n";
    return text;
}

std::string Printable(std::string_view text) {
    std::string out;
    for (char c : text) {
        unsigned char byte = static_cast<unsigned char>(c);
        // The backslash is escaped too, so a typed \x0a shows as \x5cx0a and cannot pass for a
        // real line feed.
        if (IsControl(byte) || c == '\\') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace whoisd
