// The one modification time every member of a packed tree carries, and
// the manual's date, decided when the build is configured.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "decide/product.h"
#include "error.h"

namespace fenu::decide {

// The time the stand-in tree carries, 2026-09-21 10:57:40 UTC: its
// changelog's newest entry.
constexpr int64_t kStandInTime = 1789988260;

// What the time may be taken from, as the configuration found it.
struct TimeInputs {
  std::string mtime;              // FENU_MTIME, empty where not given
  std::string source_date_epoch;  // FENU_SOURCE_DATE_EPOCH, likewise
  // A tree the build packs (FENU_TREE): its changelog, and the newest
  // time among the members the pack packs (payload/tree.h), asked for only
  // where the changelog gives none.
  const Changelog* tree_changelog = nullptr;
  std::string tree;
  std::function<Result<std::optional<int64_t>>()> tree_newest;
  // A ready payload's first member's time, where it has one (its members
  // keep their own times; this dates the manual).
  std::optional<int64_t> payload_first;
};

struct Times {
  int64_t members = kStandInTime;  // FENU_PAYLOAD_MTIME: what the pack stamps every member with
  int64_t manual = kStandInTime;   // the manual's date (a tag's is its commit's, found by git)
  std::optional<Said> said;        // which, and why, for a packed tree
};

// FENU_MTIME given, else FENU_SOURCE_DATE_EPOCH, else for a tree its
// changelog's first entry's date (changelog_date), else its members'
// newest time, else kStandInTime. A given value that is not whole seconds
// the pack can write (0 to 8589934591) is refused naming its -U; a
// changelog date that is not one, naming the file and the line.
std::expected<Times, Refusal> decide_times(const TimeInputs& inputs);

// `seconds` as the configuration shows it: "2026-09-21 10:57:40 UTC".
std::string utc_text(int64_t seconds);

}  // namespace fenu::decide
