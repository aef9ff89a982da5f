// The records folder: finding the record that answers a query, and the text sent when none does.
#ifndef WHOISD_RECORDS_H
#define WHOISD_RECORDS_H

#include <string>
#include <string_view>

namespace whoisd {

// The query of a received line: the LF and a CR before it removed, then blanks (spaces and
// tabs) trimmed at both ends.
std::string QueryFromLine(std::string_view line);

// Opens the record that answers `query`: the regular file of `dir` whose name equals the query
// ignoring ASCII case (an exact match wins over one that differs in case). The query is only
// ever compared with the names the folder lists, never used as a path, so nothing outside the
// folder can be reached. Hidden files and symbolic links are never answered. A query in
// Latin-1 also matches the UTF-8 spelling of its name. Returns an open descriptor, or -1 with
// nothing found; `recordName` receives the file's name.
int OpenRecord(const std::string& dir, const std::string& query, std::string& recordName);

// The answer for an unknown name: No match for "QUERY".<CR><LF>, without the query's control
// bytes, so that nothing the client sent comes back as a control sequence.
std::string NoMatchText(std::string_view query);

// The query with control bytes shown as \xNN, for log lines.
std::string Printable(std::string_view text);

}  // namespace whoisd

#endif  // WHOISD_RECORDS_H
