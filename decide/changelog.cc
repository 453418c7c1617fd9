#include "decide/changelog.h"

#include "decide/lines.h"

namespace fenu::decide {
namespace {

bool is_blank(std::string_view line) {
  return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_alnum(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

Result<ChangelogHead> changelog_head(std::string_view text, std::string_view where) {
  Lines lines(text);
  while (const auto next = lines.next()) {
    const std::string_view line = *next;
    if (is_blank(line)) continue;
    const std::string at = line_of(where, lines.number());
    // SOURCE, one space, then the version in parentheses.
    const size_t space = line.find(' ');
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
  if (digits > 0 && digits < version.size() && version[digits] == ':') {
    version.remove_prefix(digits + 1);
  }
  if (const size_t hyphen = version.rfind('-'); hyphen != std::string_view::npos) {
    version = version.substr(0, hyphen);
  }
  return std::string(version);
}

bool is_version_form(std::string_view version) {
  if (version.empty() || !is_digit(version[0])) return false;
  for (const char c : version) {
    if (!is_alnum(c) && c != '.' && c != '+' && c != '~' && c != '-') return false;
  }
  return true;
}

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
