#!/usr/bin/env bash
# The Windows checks fail where they should: pe_test.sh passes this build's
# executable and fails one linked without high-entropy ASLR (on x86-64) at
# that check and nowhere else; the line-end check passes "\n" alone and
# fails "\r\n" and a line without its end.
#
#   checks_test.sh SOURCE_DIR MACHINE OBJDUMP NAME VERSION COPYRIGHT COMPANY GOOD [LOW_ENTROPY]
set -uo pipefail
source "$(dirname "$0")/../testutil/check.sh"
src=$1
machine=$2
objdump=$3
name=$4
version=$5
copyright=$6
company=$7
good=$8
low_entropy=${9:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pe() {
  bash "$src/windows/pe_test.sh" "$1" "$machine" "$objdump" "$name" "$version" "$copyright" "$company" \
    >"$work/out" 2>&1
}
fails() { ! "$@"; }
check "pe_test.sh passes this build's executable" pe "$good"
if [ -n "$low_entropy" ]; then
  check "an executable without high-entropy ASLR fails pe_test.sh" fails pe "$low_entropy"
  check "at that check, and only there" \
    test "$(grep '^FAILED' "$work/out")" = "FAILED: ASLR with high entropy: HIGH_ENTROPY_VA"
fi
printf 'line\n' >"$work/lf"
printf 'line\r\n' >"$work/crlf"
printf 'line' >"$work/none"
check "a line ending in \\n alone passes the line-end check" ends_in_newline_alone "$work/lf"
check "one ending in \\r\\n fails it" fails ends_in_newline_alone "$work/crlf"
check "one without an end fails it" fails ends_in_newline_alone "$work/none"
finish windows_checks_catch_faults
