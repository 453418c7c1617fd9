#!/usr/bin/env bash
# Reads an executable back: built for the machine it is named for, static,
# full RELRO, a stack that is not executable, built with the stack protector,
# stack clash protection and _FORTIFY_SOURCE, and with what the architecture
# adds as Debian builds it, as its toolchain file states (toolchains/facts.cmake):
# position-independent (static-pie) where FENU_LINK says so (and wherever the
# C library allows it), and the compiler flags of FENU_HARDENING.
# Then runs it in an empty root, where nothing but the executable (and the
# emulator, for another architecture) exists: it prints NAME VERSION and
# writes exactly the members of the payload it carries.
#
#   hardening_test.sh EXECUTABLE MACHINE NAME VERSION PAYLOAD [EMULATOR ARGS...]
#
# MACHINE is what `uname -m` prints on the machine it is for.
set -uo pipefail
here=$(dirname "$0")
source "$here/../testutil/check.sh"
exe=$1
machine=$2
name=$3
version=$4
payload=$5
shift 5
emulator=("$@")
headers=$(readelf -h "$exe")
segments=$(readelf -lW "$exe")
dynamic=$(readelf -d "$exe")
switches=$(readelf -p .GCC.command.line "$exe" 2>/dev/null)
macros=$(readelf -p .fenu.hardening "$exe" 2>/dev/null)

source "$here/../toolchains/facts.sh"
facts_load || exit 1
if ! arch=$(arch_for "$machine" linux); then
  echo "no toolchain file (toolchains/*.cmake) is for Linux on $machine: nothing to expect of it"
  exit 1
fi
elf=$(fact "$arch" FENU_ELF_MACHINE)
read -r -a extra <<<"$(fact "$arch" FENU_HARDENING)"
pie=no
if [ "$(fact "$arch" FENU_LINK)" = static-pie ]; then pie=yes; fi
# Position-independent also wherever the build found the C library able to
# link static-pie (FENU_STATIC_PIE=yes): Debian 13 has that for more
# machines than Debian 12. Where the toolchain file says static-pie, it must be.
if [ "${FENU_STATIC_PIE:-}" = yes ]; then pie=yes; fi

check "built for $machine ($elf, as toolchains/$arch.cmake says)" \
  grep -qx "[[:space:]]*Machine:[[:space:]]*$elf" <<<"$headers"
check "no program interpreter: static" bash -c '! grep -q INTERP <<<"$0"' "$segments"
check "no shared library needed" bash -c '! grep -q NEEDED <<<"$0"' "$dynamic"
check "a RELRO segment" grep -q GNU_RELRO <<<"$segments"
if [ "$pie" = yes ]; then
  check "position-independent (type DYN, flagged PIE)" \
    bash -c 'grep -q "Type:[[:space:]]*DYN" <<<"$0" && grep -q "PIE" <<<"$1"' "$headers" "$dynamic"
  check "full RELRO: immediate binding" \
    bash -c 'grep -q "BIND_NOW" <<<"$0" && grep -q "Flags: NOW" <<<"$0"' "$dynamic"
  check "built as position-independent code" grep -q -- "-fPIE" <<<"$switches"
else
  # Static, not PIE: nothing is bound at run time, so RELRO is all there is.
  check "static, not position-independent (type EXEC)" grep -q "Type:[[:space:]]*EXEC" <<<"$headers"
fi
check "the stack is not executable" \
  bash -c 'grep GNU_STACK <<<"$0" | grep -qv RWE' "$segments"
check "built with the stack protector" grep -q -- "-fstack-protector-strong" <<<"$switches"
check "built with stack clash protection" grep -q -- "-fstack-clash-protection" <<<"$switches"
for flag in "${extra[@]}"; do
  check "built with $flag" grep -qwF -- "$flag" <<<"$switches"
done
check "built with _FORTIFY_SOURCE, optimised" grep -qE -- "_FORTIFY_SOURCE=[23]" <<<"$macros"
# Read whole first: `grep -q` leaving a pipe early would fail readelf by
# SIGPIPE, and with pipefail the test with it, now and then.
sections=$(readelf -S "$exe")
if grep -q '\.symtab' <<<"$sections" && [ "$machine" = mips64 ]; then
  # MIPS calls through the GOT (jalr t9): the disassembly names no callee.
  check "the stack protector's failure handler is linked in" \
    bash -c 'readelf -sW "$0" | grep -q " __stack_chk_fail$"' "$exe"
elif grep -q '\.symtab' <<<"$sections"; then
  check "the stack protector guards our own functions" \
    bash -c '"${OBJDUMP:-objdump}" -d --no-show-raw-insn -C "$0" | awk "/^[0-9a-f]+ <fenu::/ {f=1} /^[0-9a-f]+ <[^f]/ {f=0} f && /__stack_chk_fail/ {n++} END {exit !(n > 0)}"' "$exe"
fi

if [ "$(id -u)" = 0 ]; then
  root=$(mktemp -d)
  trap 'rm -rf "$root"' EXIT
  cp "$exe" "$root/fenu-src"
  run=(/fenu-src)
  if [ ${#emulator[@]} -gt 0 ]; then
    # The emulator is static too; the executable needs no library, so the
    # emulator's -L (for the tests' dynamic programs) is left out.
    cp "${emulator[0]}" "$root/emulator"
    run=(/emulator /fenu-src)
  fi
  check "--version in an empty root" \
    test "$(env -i "$(command -v chroot)" "$root" "${run[@]}" --version)" = "$name $version"
  check "extraction in an empty root" \
    test "$(env -i "$(command -v chroot)" "$root" "${run[@]}" --extract /out)" = "Extracted $name source to /out"
  check "the tree is the payload's, member for member" \
    python3 "$here/same_tree.py" "$payload" "$root/out" "$(umask)"
else
  echo "skipped: the empty-root run needs root"
fi
finish hardening
