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

# Whether FILE ends in "\n" alone: not "\r\n", and not without a newline.
ends_in_newline_alone() {
  [ "$(tail -c 1 "$1" | od -An -tx1 | tr -d ' \n')" = 0a ] &&
    [ "$(tail -c 2 "$1" | od -An -tx1 | tr -d ' \n')" != 0d0a ]
}

# The value of NAME a build gave the builds of its release (its
# release-settings.cmake): what that build took the product's name and
# version to be, so that a check names what was built, not the stand-in.
release_setting() {  # release_setting BUILD_DIR NAME
  sed -n "s/^set($2 \[\(=*\)\[\(.*\)\]\1\] CACHE STRING \"\" FORCE)\$/\2/p" "$1/release-settings.cmake"
}
