#!/usr/bin/env bash
# The summary after the tests (skipped.sh) names each test that skipped,
# in whole or in part, with its reason whole: a script's "skipped: " line
# and GoogleTest's line after "Skipped", sorted by the tests' names, and
# says nothing when none did.
#
#   skipped_test.sh SOURCE_DIR
set -uo pipefail
source "$1/testutil/check.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/LastTest.log" <<'LOG'
1/3 Testing: zeta_script
some output
skipped: the tool is missing (Debian package tool)
more output
skipped: Another part, for another reason
2/3 Testing: alpha.Gtest
[ RUN      ] alpha.Gtest
alpha.Gtest: Skipped
Wine cannot tell here
3/3 Testing: middle
ok: nothing skipped
LOG
summary=$(bash "$1/testutil/skipped.sh" "$work")
check "the summary names each test that skipped, with each reason whole" test "$summary" = "Skipped, in whole or in part, and why:
  alpha.Gtest:
    Wine cannot tell here
  zeta_script:
    the tool is missing (Debian package tool)
    Another part, for another reason"
# While ctest runs, this run's log is LastTest.log.tmp, beside the last
# run's LastTest.log: the summary is of this run.
printf '1/1 Testing: now\nskipped: this run\n' >"$work/LastTest.log.tmp"
check "the running log, where both are there" test "$(bash "$1/testutil/skipped.sh" "$work")" = "Skipped, in whole or in part, and why:
  now:
    this run"
rm "$work/LastTest.log.tmp"
printf '1/1 Testing: middle\nok: nothing skipped\n' >"$work/LastTest.log"
check "and nothing when none skipped" test -z "$(bash "$1/testutil/skipped.sh" "$work")"
finish skip_summary
