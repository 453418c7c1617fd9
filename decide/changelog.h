// What a Debian changelog's first entry says, and Debian's version rules:
// the product's name and version are read from there.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "error.h"

namespace fenu::decide {

// The heading of a changelog's first entry, "SOURCE (VERSION) DIST; ...".
struct ChangelogHead {
  std::string source;   // the source package
  std::string version;  // the Debian version, as written
  size_t line = 0;      // where the heading is, from 1
};

// The first entry's heading of `text`: its first line that is not blank,
// taken as it stands (a carriage return in it is part of it). Errors name
// `where` and the line: "WHERE, line N: ...".
Result<ChangelogHead> changelog_head(std::string_view text, std::string_view where);

// The date of a changelog's first entry, from its trailer line
// " -- NAME <EMAIL>  DAY, DD MON YYYY HH:MM:SS +ZZZZ" (the day's name may be
// left out, as dpkg allows), in seconds since 1970: what Debian's
// SOURCE_DATE_EPOCH is taken from (dpkg-parsechangelog's Timestamp).
struct ChangelogDate {
  std::optional<int64_t> seconds;  // none where the first entry has no trailer
  size_t line = 0;                 // the trailer's line, from 1
  std::string none;                // then why: "WHERE's first entry has no trailer line"
};

// The first entry runs from its heading (changelog_head's line) to the
// next line that starts with neither a space nor a tab. A trailer there
// of another form, or whose date is not one, is the error: "WHERE, line
// N: ...". A text without an entry has no date.
Result<ChangelogDate> changelog_date(std::string_view text, std::string_view where);

// The upstream part of a Debian version, as Debian policy reads one,
// [EPOCH:]UPSTREAM[-REVISION]: the epoch is the digits before the first
// colon, the revision what follows the last hyphen; a version without a
// hyphen has none.
std::string upstream_version(std::string_view debian_version);

// Whether `version` can name the product's version: letters, digits and
// . + ~ -, starting with a digit (it goes into file names and the
// program's text).
bool is_version_form(std::string_view version);

// `text` as a message shows it on one line: \r, \n and \t written out.
std::string shown(std::string_view text);

}  // namespace fenu::decide
