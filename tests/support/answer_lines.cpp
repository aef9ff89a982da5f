// ExpectedEntries and SampleFiles.
#include "answer_lines.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace {

// Bytes that fgets stores in a 1024-byte buffer, leaving one for the terminating zero.
constexpr size_t kMaxPieceBytes = 1023;

}  // namespace

std::vector<std::string> ExpectedEntries(const std::string& answerBytes) {
    std::vector<std::string> entries;
    size_t position = 0;
    while (position < answerBytes.size()) {
        size_t limit = std::min(answerBytes.size(), position + kMaxPieceBytes);
        size_t lineFeed = answerBytes.find('\n', position);
        size_t end = (lineFeed != std::string::npos && lineFeed < limit) ? lineFeed + 1 : limit;
        std::string piece = answerBytes.substr(position, end - position);
        position = end;

        // The piece is a C string from here on: its text ends at the first zero byte, and the
        // line end is looked for at the end of that text.
        size_t zero = piece.find('\0');
        if (zero != std::string::npos) {
            piece.resize(zero);
        }
        if (!piece.empty() && piece.back() == '\n') {
            piece.pop_back();
        }
        if (!piece.empty() && piece.back() == '\r') {
            piece.pop_back();
        }
        entries.push_back(std::move(piece));
    }
    return entries;
}

std::vector<std::string> SampleFiles() {
    std::vector<std::string> files;
    std::error_code error;
    std::filesystem::directory_iterator folder(QUORVEL_SAMPLES_DIR, error);
    if (error) {
        return files;
    }
    for (const auto& entry : folder) {
        if (entry.is_regular_file(error)) {
            files.push_back(entry.path().string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}
