#!/usr/bin/env bash
# The release's checks fail where they should: each is fed an artifact or a
# pair of releases with one fault, and must fail naming it, while the
# faultless one passes.
#
#   checks_test.sh SOURCE_DIR MACHINE GOOD [FAULT=EXECUTABLE...]
#
# GOOD is this build's executable; each FAULT names how the executable
# after it was built wrong (fortify-1, unfortified, lazy-binding, execstack).
set -uo pipefail
source "$(dirname "$0")/../testutil/check.sh"
src=$1
machine=$2
good=$3
shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# hardening_test.sh: passes the good executable, and fails each bad one
# at the check that names its fault.
hardening() { FENU_STATIC_PIE=yes bash "$src/release/hardening_test.sh" "$1" "$machine" >"$work/out" 2>&1; }
fails() { ! "$@"; }
check "the hardening check passes this build's executable" hardening "$good"
for fault_exe in "$@"; do
  fault=${fault_exe%%=*}
  exe=${fault_exe#*=}
  case $fault in
    fortify-1 | unfortified) says="built with _FORTIFY_SOURCE, optimised" ;;
    lazy-binding) says="full RELRO: immediate binding" ;;
    execstack) says="the stack is not executable" ;;
    *) echo "no such fault: $fault"; exit 2 ;;
  esac
  check "$fault: the hardening check fails" fails hardening "$exe"
  check "$fault: at \"$says\", and only there" \
    test "$(grep '^FAILED' "$work/out")" = "FAILED: $says"
done

# same_release.sh: two releases alike pass; one artifact differing fails,
# though SHA256SUMS (made before the change) is the same.
for dir in a b; do
  mkdir -p "$work/$dir"
  printf 'one\n' >"$work/$dir/fenu-src-1-x-linux"
  printf 'two\n' >"$work/$dir/fenu-src-1-y-linux"
  (cd "$work/$dir" && sha256sum fenu-src-1-* >SHA256SUMS)
done
check "two releases alike are the same" \
  bash -c 'bash "$0" "$1" "$2" >/dev/null' "$src/release/same_release.sh" "$work/a" "$work/b"
printf 'TWO\n' >"$work/b/fenu-src-1-y-linux"
bash "$src/release/same_release.sh" "$work/a" "$work/b" >"$work/out" 2>&1
check "an artifact that differs fails the comparison" test $? = 1
check "naming it" grep -qx "FAILED: fenu-src-1-y-linux is the same bytes" "$work/out"
finish release_checks_catch_faults
