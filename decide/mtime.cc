#include "decide/mtime.h"

#include <chrono>
#include <cstdio>

#include "decide/changelog.h"
#include "decide/lines.h"

namespace fenu::decide {
namespace {

// The largest time a tar header's 11 octal digits hold, as the pack writes it.
constexpr int64_t kMaxTime = 077777777777;

// Accepts plain decimal digits, so signs and spaces are refused. The length limit comes before
// stoll: 11 digits reach at most 99999999999, which fits 64 bits, so the conversion cannot throw.
// The range is checked afterwards: 8589934591 passes, 8589934592 does not.
std::optional<int64_t> parse_seconds(const std::string& value) {
  if (value.empty() || value.size() > 11 || value.find_first_not_of("0123456789") != value.npos)
    return std::nullopt;
  const int64_t seconds = std::stoll(value);
  if (seconds > kMaxTime) return std::nullopt;
  return seconds;
}

// `settings` names the settings at fault; it is empty when the fault lies in the changelog.
std::unexpected<Refusal> refuse(std::vector<std::string> settings, std::string text) {
  return std::unexpected(Refusal{std::move(settings), std::move(text)});
}

}  // namespace

std::string utc_text(int64_t seconds) {
  // By the calendar's arithmetic on 64 bits, not time_t's, which is 32 bits
  // on some of the machines the tests run on.
  using namespace std::chrono;
  const sys_seconds t{std::chrono::seconds{seconds}};
  // floor rounds down, also before 1970, so the time of day is not negative: -1 falls on day -1
  // with 86399 seconds left, 1969-12-31 23:59:59. The out-of-range messages below can print such
  // times.
  const sys_days day = floor<days>(t);
  const year_month_day date{day};
  const hh_mm_ss<std::chrono::seconds> time{t - day};
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02lld:%02lld:%02lld UTC", int(date.year()),
                unsigned(date.month()), unsigned(date.day()),
                static_cast<long long>(time.hours().count()),
                static_cast<long long>(time.minutes().count()),
                static_cast<long long>(time.seconds().count()));
  return text;
}

std::expected<Times, Refusal> decide_times(const TimeInputs& in) {
  // A value given is the user's word, FENU_MTIME's over SOURCE_DATE_EPOCH's.
  for (const auto& [setting, value] :
       {std::pair<const char*, const std::string&>{"FENU_MTIME", in.mtime},
        {"FENU_SOURCE_DATE_EPOCH", in.source_date_epoch}}) {
    // Empty means not given. FENU_MTIME comes first and ends the search either way: a good value
    // returns before the other is looked at, and a bad one is refused, not passed over.
    if (value.empty()) continue;
    const auto seconds = parse_seconds(value);
    if (!seconds) {
      const std::string name = std::string_view(setting) == "FENU_MTIME"
                                   ? "FENU_MTIME"
                                   : "SOURCE_DATE_EPOCH (kept as FENU_SOURCE_DATE_EPOCH)";
      return refuse({setting}, name +
                                   " must be whole seconds since 1970, 0 to 8589934591 (what a "
                                   "tar header holds), not \"" +
                                   shown(value) + "\"");
    }
    // The payload's first time may be set apart from the members' time here and in the case
    // without a tree; the times found for a tree below use one value for both.
    Times t{*seconds, in.payload_first.value_or(*seconds), std::nullopt};
    // The message about members is made only when there is a tree.
    if (in.tree_changelog != nullptr) {
      t.said = Said{false, "FENU_MTIME: every member is dated " + value + " (" +
                               utc_text(*seconds) + "), " +
                               (std::string_view(setting) == "FENU_MTIME"
                                    ? "as given"
                                    : "SOURCE_DATE_EPOCH's, as kept in FENU_SOURCE_DATE_EPOCH")};
    }
    return t;
  }
  if (in.tree_changelog == nullptr) {
    return Times{kStandInTime, in.payload_first.value_or(kStandInTime), std::nullopt};
  }

  // A tree: its changelog's newest entry, as Debian dates a source package.
  const Changelog& changelog = *in.tree_changelog;
  // Starts as the reason there is no changelog text; if there is a text without a usable date,
  // that reason replaces it below. It ends up in the later messages after "as".
  std::string why_not = changelog.none;
  if (changelog.text) {
    auto date = changelog_date(*changelog.text, changelog.where);
    // An error here is a changelog that cannot be read properly, and it refuses; a changelog that
    // simply gives no date comes back as a value without seconds and falls through.
    if (!date) {
      return refuse({}, date.error().message +
                            ". Mend it, or give the members' time with -DFENU_MTIME=SECONDS");
    }
    if (date->seconds) {
      const int64_t seconds = *date->seconds;
      // A changelog's date can lie before 1970, so both ends are checked. It is refused and not
      // replaced by a later source, because the changelog did state a date.
      if (seconds < 0 || seconds > kMaxTime) {
        return refuse({}, line_of(changelog.where, date->line) + ": the first entry's date, " +
                              utc_text(seconds) +
                              ", is outside what a tar header holds (1970 to 2242): give the "
                              "members' time with -DFENU_MTIME=SECONDS");
      }
      return Times{seconds, seconds,
                   Said{false, "FENU_MTIME: every member is dated " + std::to_string(seconds) +
                                   " (" + utc_text(seconds) + "), the date of the first entry of " +
                                   changelog.where + " (line " + std::to_string(date->line) + ")"}};
    }
    why_not = date->none;
  }

  // Else the newest time among what is packed.
  std::string instead;
  // Called only once the changelog has given no date, so the members' times are not looked up when
  // they are not needed.
  if (in.tree_newest) {
    auto newest = in.tree_newest();
    if (!newest) {
      instead = "its members' times cannot be read (" + newest.error().message + ")";
    } else if (!*newest) {
      instead = in.tree + " packs no member";
    } else if (**newest < 0 || **newest > kMaxTime) {
      instead = "its newest member's time, " + utc_text(**newest) +
                ", is outside what a tar header holds";
    } else {
      const int64_t seconds = **newest;
      return Times{seconds, seconds,
                   Said{false, "FENU_MTIME: every member is dated " + std::to_string(seconds) +
                                   " (" + utc_text(seconds) +
                                   "), the newest modification time among the members of " +
                                   in.tree + " when configured, as " + why_not +
                                   "; give another with -DFENU_MTIME=SECONDS"}};
    }
  }
  // The last resort gives both reasons: why the changelog had no date, and why the members' times
  // could not serve.
  return Times{kStandInTime, kStandInTime,
               Said{false, "FENU_MTIME: every member is dated " + std::to_string(kStandInTime) +
                               " (" + utc_text(kStandInTime) + "), as " + why_not + " and " +
                               instead + "; give another with -DFENU_MTIME=SECONDS"}};
}

}  // namespace fenu::decide
