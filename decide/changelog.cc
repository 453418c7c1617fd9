/*
 * Reads the first entry of a Debian changelog in two separate passes, one for the heading and one
 * for the trailer's date, and takes version strings apart. Both passes walk the text with Lines,
 * whose number goes into results and messages. The date is parsed left to right: the take helpers
 * shorten one string_view as they match, so their order is the grammar. A malformed heading or
 * trailer is an error, while a missing trailer is an ordinary result that carries its reason.
 */
#include "decide/changelog.h"

#include "decide/lines.h"

namespace fenu::decide {
namespace {

// True for an empty line too, and for a lone carriage return, so a line that is not blank has a
// first character to look at.
bool is_blank(std::string_view line) {
  return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

// Compares against the ASCII range, so neither the locale nor a negative char matters.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_alnum(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Only for messages: parse_date does not read it, so a change to the accepted form has to be made
// in both.
constexpr std::string_view kDateForm = "DAY, DD MON YYYY HH:MM:SS +ZZZZ";

// Reads `n` digits at the front of `s` into `value`, and drops them.
bool take_digits(std::string_view& s, size_t n, int& value) {
  // `s` is shortened only once all `n` digits are read; on failure it is untouched, though `value`
  // may hold a part.
  if (s.size() < n) return false;
  value = 0;
  for (size_t i = 0; i < n; i++) {
    if (!is_digit(s[i])) return false;
    value = value * 10 + (s[i] - '0');
  }
  s.remove_prefix(n);
  return true;
}

// Leaves `s` alone on a mismatch, which lets parse_date try one month name after another.
bool take(std::string_view& s, std::string_view prefix) {
  if (!s.starts_with(prefix)) return false;
  s.remove_prefix(prefix.size());
  return true;
}

// Wants at least one space and something after the spaces; a string of spaces alone fails.
bool take_spaces(std::string_view& s) {
  const size_t n = s.find_first_not_of(' ');
  if (n == 0 || n == std::string_view::npos) return false;
  s.remove_prefix(n);
  return true;
}

// Days from 1970-01-01 to the given day of the proleptic Gregorian calendar.
int64_t days_from_civil(int64_t year, int month, int day) {
  // Years are counted from March, so a leap day falls at the end of its year. 1970-01-01 becomes
  // year 1969: era 4, year_of_era 369, day_of_year 306, day_of_era 135080, and 4 * 146097 + 135080
  // - 719468 = 0.
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t year_of_era = year - era * 400;
  const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

// "[DAY, ]DD MON YYYY HH:MM:SS +ZZZZ", as the trailer writes it (RFC 5322's
// form): seconds since 1970, or none where it is not a date.
std::optional<int64_t> parse_date(std::string_view s) {
  static constexpr std::string_view kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  static constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // The name is dropped without being compared with the date; an unknown name stays in place and
  // fails as a day number.
  for (const std::string_view day : kDays) {
    if (s.starts_with(day) && s.substr(day.size()).starts_with(',')) {
      s.remove_prefix(day.size() + 1);
      if (!take_spaces(s)) return std::nullopt;
      break;
    }
  }
  int day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0, zone_hours = 0,
      zone_minutes = 0;
  // A day may have one digit: "1 Jan" takes one, "01 Jan" two.
  if (!take_digits(s, s.size() > 1 && is_digit(s[1]) ? 2 : 1, day) || !take_spaces(s))
    return std::nullopt;
  for (int m = 0; m < 12 && month == 0; m++) {
    if (take(s, kMonths[m])) month = m + 1;
  }
  if (month == 0 || !take_spaces(s) || !take_digits(s, 4, year) || !take_spaces(s) ||
      !take_digits(s, 2, hour) || !take(s, ":") || !take_digits(s, 2, minute) || !take(s, ":") ||
      !take_digits(s, 2, second) || !take_spaces(s) || s.empty() || (s[0] != '+' && s[0] != '-'))
    return std::nullopt;
  const int sign = s[0] == '-' ? -1 : 1;
  s.remove_prefix(1);
  if (!take_digits(s, 2, zone_hours) || !take_digits(s, 2, zone_minutes) ||
      s.find_first_not_of(" \t\r") != std::string_view::npos)
    return std::nullopt;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int days_in_month[] = {31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month is 1 to 12 by now, so the index holds. Second 60 admits a leap second, which counts
  // as the first second of the next minute.
  if (day < 1 || day > days_in_month[month - 1] || hour > 23 || minute > 59 || second > 60 ||
      zone_hours > 23 || zone_minutes > 59)
    return std::nullopt;
  // The zone is subtracted to reach UTC: 12:00:00 +0200 gives 43200 - 7200 = 36000 seconds into
  // the day.
  return days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second -
         sign * (zone_hours * 3600 + zone_minutes * 60);
}

}  // namespace

Result<ChangelogDate> changelog_date(std::string_view text, std::string_view where) {
  Lines lines(text);
  bool in_entry = false;
  while (const auto next = lines.next()) {
    const std::string_view line = *next;
    // The first line that is not blank counts as the heading whatever its form; only
    // changelog_head checks that.
    if (!in_entry) {
      in_entry = !is_blank(line);
      continue;
    }
    if (is_blank(line)) continue;
    if (line[0] != ' ' && line[0] != '\t') break;  // the next entry
    if (!line.starts_with(" --")) continue;
    const std::string at = line_of(where, lines.number());
    // " -- NAME <EMAIL>", then the date after one space or two.
    const size_t open = line.find('<');
    const size_t close = open == std::string_view::npos ? open : line.find('>', open);
    // Checked in this order so that line[close + 1] is read only when it exists; the substr below
    // then starts at most at the line's end.
    if (!line.starts_with(" -- ") || open == std::string_view::npos ||
        close == std::string_view::npos || close + 1 >= line.size() || line[close + 1] != ' ') {
      return fail(at + ": the first entry's trailer is not \" -- NAME <EMAIL>  " +
                  std::string(kDateForm) + "\": " + shown(line.substr(0, 120)));
    }
    std::string_view date = line.substr(close + 2);
    if (date.starts_with(' ')) date.remove_prefix(1);
    const auto seconds = parse_date(date);
    if (!seconds) {
      return fail(at + ": the first entry's date \"" + shown(date.substr(0, 80)) +
                  "\" is not a date of the form \"" + std::string(kDateForm) + "\"");
    }
    return ChangelogDate{seconds, lines.number(), ""};
  }
  // Reached at the end of the text or at the next entry's heading; in_entry tells a missing
  // trailer from a text without entries.
  return ChangelogDate{
      std::nullopt, 0,
      std::string(where) + (in_entry ? "'s first entry has no trailer line" : " holds no entry")};
}

Result<ChangelogHead> changelog_head(std::string_view text, std::string_view where) {
  Lines lines(text);
  while (const auto next = lines.next()) {
    const std::string_view line = *next;
    if (is_blank(line)) continue;
    const std::string at = line_of(where, lines.number());
    // SOURCE, one space, then the version in parentheses.
    const size_t space = line.find(' ');
    // In "acme (4.5.6-2) unstable" space is 4, open 5 and close 13, so the version is the 7
    // characters from 6. A missing space leaves open at npos, which the size test below catches
    // before line[open] is read.
    const size_t open = space == std::string_view::npos ? space : space + 1;
    const size_t close = open == std::string_view::npos ? open : line.find(')', open);
    if (space == 0 || open >= line.size() || line[open] != '(' || close == std::string_view::npos ||
        close == open + 1) {
      return fail(at + ": the first entry does not start \"SOURCE (VERSION)\": " +
                  shown(line.substr(0, 80)));
    }
    return ChangelogHead{std::string(line.substr(0, space)),
                         std::string(line.substr(open + 1, close - open - 1)), lines.number()};
  }
  return fail(std::string(where) + " holds no entry");
}

std::string upstream_version(std::string_view version) {
  size_t digits = 0;
  while (digits < version.size() && is_digit(version[digits])) digits++;
  // Digits without a colon are no epoch: "1:4.5.6-2" loses "1:", but "4.5.6-2" keeps its "4".
  if (digits > 0 && digits < version.size() && version[digits] == ':') {
    version.remove_prefix(digits + 1);
  }
  // Cuts at the last hyphen, so "2.0-rc1-3" gives "2.0-rc1".
  if (const size_t hyphen = version.rfind('-'); hyphen != std::string_view::npos) {
    version = version.substr(0, hyphen);
  }
  return std::string(version);
}

bool is_version_form(std::string_view version) {
  if (version.empty() || !is_digit(version[0])) return false;
  for (const char c : version) {
    // A colon is refused, so a version that still has its epoch does not pass.
    if (!is_alnum(c) && c != '.' && c != '+' && c != '~' && c != '-') return false;
  }
  return true;
}

// Callers here cut long text before passing it in, so an escape is not split.
std::string shown(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace fenu::decide
