#!/usr/bin/env bash
# Reads a Windows executable back: built for its processor, self-contained
# (it imports only DLLs every Windows has), hardened (ASLR, with high
# entropy on 64-bit, relocations to make it real, DEP, and, while it still
# has its symbols, the stack protector), and with no link time stamp.
#
#   pe_test.sh EXECUTABLE MACHINE [OBJDUMP]
set -uo pipefail
source "$(dirname "$0")/../testutil/check.sh"
exe=$1
machine=$2
objdump=${3:-objdump}
if ! command -v "$objdump" >/dev/null; then objdump=x86_64-w64-mingw32-objdump; fi
headers=$("$objdump" -p "$exe")
sections=$("$objdump" -h "$exe")

case $machine in
  x86_64) format=pei-x86-64 high_entropy=yes ;;
  i686) format=pei-i386 high_entropy=no ;;
  *) echo "no expectations for Windows on $machine"; exit 1 ;;
esac
check "a PE executable for $machine ($format)" grep -q "file format $format" <<<"$headers"
check "a console program" grep -q "Subsystem.*(Windows CUI)" <<<"$headers"
imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers" | tr 'A-Z' 'a-z' | sort -u | tr '\n' ' ')
check "imports only DLLs every Windows has (it imports: $imports)" \
  bash -c 'for dll in $0; do case $dll in kernel32.dll | msvcrt.dll | advapi32.dll) ;; *) exit 1 ;; esac; done' "$imports"
check "ASLR: DYNAMIC_BASE" grep -q "DYNAMIC_BASE" <<<"$headers"
check "and relocations to move it with" grep -q "\.reloc" <<<"$sections"
if [ "$high_entropy" = yes ]; then
  check "ASLR with high entropy: HIGH_ENTROPY_VA" grep -q "HIGH_ENTROPY_VA" <<<"$headers"
fi
check "DEP: NX_COMPAT" grep -q "NX_COMPAT" <<<"$headers"
check "no link time stamp" grep -q "^Time/Date[[:space:]]*Thu Jan  1 00:00:00 1970" <<<"$headers"
# Read whole first: `grep -q` leaving a pipe early would fail objdump by
# SIGPIPE, and with pipefail the condition with it.
symbols=$("$objdump" -t "$exe" 2>/dev/null)
if [ "$(wc -l <<<"$symbols")" -gt 10 ]; then
  check "the stack protector is linked in" grep -q "__stack_chk_fail" <<<"$symbols"
  check "and guards our own functions" \
    bash -c '"$0" -d --no-show-raw-insn -C "$1" | awk "/^[0-9a-f]+ <fenu::/ {f=1} /^[0-9a-f]+ <[^f]/ {f=0} f && /__stack_chk_fail/ {n++} END {exit !(n > 0)}"' "$objdump" "$exe"
fi
finish windows_executable
