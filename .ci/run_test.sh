#!/usr/bin/env bash
# CI runs the README's test command: the command .ci/run takes from the
# README is the Quick start's second, the one that builds and passes the
# tests, word for word as the README gives it.
#
#   run_test.sh SOURCE_DIR
set -uo pipefail
source "$1/testutil/check.sh"
command=$(bash "$1/.ci/run" --print-test-command)
check "CI's test command runs the test workflow ($command)" \
  grep -qE -- '&& cmake --workflow --preset test$' <<<"$command"
check "and installs what the tests need first" grep -qE -- '^apt-get update && apt-get install ' <<<"$command"
check "it is the README's, as written there" grep -qxF -- "$command" "$1/README.md"
finish ci_runs_the_readme_test_command
