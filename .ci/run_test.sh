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
finish ci_runs_the_readme_test_command
