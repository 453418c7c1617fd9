#!/usr/bin/env bash
# Reads the released executable back: static, position-independent, full
# RELRO, a stack that is not executable, and built with the stack protector
# and _FORTIFY_SOURCE (the compiler's recorded switches). Then runs it in an
# empty root, where nothing but the executable exists.
#
#   hardening_test.sh EXECUTABLE
set -uo pipefail
source "$(dirname "$0")/testutil/check.sh"
exe=$1
headers=$(readelf -h "$exe")
segments=$(readelf -lW "$exe")
dynamic=$(readelf -d "$exe")
switches=$(readelf -p .GCC.command.line "$exe" 2>/dev/null)
macros=$(readelf -p .fenu.hardening "$exe" 2>/dev/null)

check "no program interpreter: static" bash -c '! grep -q INTERP <<<"$0"' "$segments"
check "no shared library needed" bash -c '! grep -q NEEDED <<<"$0"' "$dynamic"
check "position-independent (type DYN, flagged PIE)" \
  bash -c 'grep -q "Type:[[:space:]]*DYN" <<<"$0" && grep -q "PIE" <<<"$1"' "$headers" "$dynamic"
check "full RELRO: a RELRO segment and immediate binding" \
  bash -c 'grep -q GNU_RELRO <<<"$0" && grep -q "BIND_NOW" <<<"$1" && grep -q "Flags: NOW" <<<"$1"' \
  "$segments" "$dynamic"
check "the stack is not executable" \
  bash -c 'grep GNU_STACK <<<"$0" | grep -qv RWE' "$segments"
check "built with the stack protector" grep -q -- "-fstack-protector-strong" <<<"$switches"
check "built with _FORTIFY_SOURCE, optimised" grep -qE -- "_FORTIFY_SOURCE=[23]" <<<"$macros"
check "built as position-independent code" grep -q -- "-fPIE" <<<"$switches"
if readelf -S "$exe" | grep -q '\.symtab'; then
  check "the stack protector guards our own functions" \
  bash -c 'objdump -d --no-show-raw-insn -C "$0" | awk "/^[0-9a-f]+ <fenu::/ {f=1} /^[0-9a-f]+ <[^f]/ {f=0} f && /call.*__stack_chk_fail/ {n++} END {exit !(n > 0)}"' "$exe"
fi

if [ "$(id -u)" = 0 ]; then
  root=$(mktemp -d)
  trap 'rm -rf "$root"' EXIT
  cp "$exe" "$root/fenu-src"
  check "--version in an empty root" test "$(env -i "$(command -v chroot)" "$root" /fenu-src --version)" = "fenu 2.2.16"
  check "extraction in an empty root" \
    test "$(env -i "$(command -v chroot)" "$root" /fenu-src --extract /out)" = "Extracted fenu source to /out"
  check "the tree is there" test -x "$root/out/build.sh" -a -f "$root/out/.github/CODEOWNERS"
else
  echo "skipped: the empty-root run needs root"
fi
finish hardening
