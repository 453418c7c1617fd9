#!/usr/bin/env bash
# CI runs the README's test command: the command .ci/run takes from the
# README is the Quick start's second, the one that builds and passes the
# tests, word for word as the README gives it; and the other stages it is
# meant to, both Windows suites among them.
#
#   run_test.sh SOURCE_DIR
set -uo pipefail
source "$1/testutil/check.sh"
command=$(bash "$1/.ci/run" --print-test-command)
check "CI's test command runs the test workflow ($command)" \
  grep -qE -- '&& cmake --workflow --preset test$' <<<"$command"
check "and installs what the tests need first" grep -qE -- '^apt-get update && apt-get install ' <<<"$command"
check "it is the README's, as written there" grep -qxF -- "$command" "$1/README.md"
# And the stages beside it: each preset whose suite or checks CI is meant
# to run, among them both Windows ones.
stages=$(bash "$1/.ci/run" --print-stages)
for stage in test sanitize fuzz test-aarch64 test-s390x test-armel \
             test-windows-x86_64 test-windows-i686 release quick-start-debian-13; do
  check "CI runs the stage $stage" grep -qx -- "$stage" <<<"$stages"
done
check "each test-* stage is the preset of its name" \
  grep -q '^    \*) cmake --workflow --preset "\$1" ;;$' "$1/.ci/run"
# ISA-L's source is downloaded once, in the install stage, and every later
# stage's builds take it from there (extract/isal.cmake reads
# FENU_ISAL_SOURCE), rather than each downloading it again.
install=$(awk '/^    install\)$/ {on = 1} on {print} on && /^      ;;$/ {exit}' "$1/.ci/run")
dir=$(sed -n 's|^ *toolchains/debian.sh source libisal \([^ ]*\)$|\1|p' <<<"$install")
check "the install stage downloads ISA-L's source once${dir:+ (into $dir)}" test -n "$dir"
check "and exports where debian.sh unpacked it, as FENU_ISAL_SOURCE, to the stages after it" \
  grep -qxF "      export FENU_ISAL_SOURCE=\$PWD/$dir/source" <<<"$install"
finish ci_runs_the_readme_test_command
