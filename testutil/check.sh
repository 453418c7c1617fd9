# Sourced by the shell tests: `check WHAT COMMAND...` runs the command and
# reports "ok: WHAT" or "FAILED: WHAT"; `finish NAME` prints the count of
# failures and exits non-zero if there were any.
failures=0

check() {
  local what=$1
  shift
  if "$@"; then
    echo "ok: $what"
  else
    echo "FAILED: $what"
    failures=$((failures + 1))
  fi
}

finish() {
  echo "$1: $failures failed"
  exit $((failures > 0))
}
