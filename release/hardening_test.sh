#!/usr/bin/env bash
# Reads an executable back: built for the machine it is named for, static,
# full RELRO, a stack that is not executable, built with the stack protector,
# stack clash protection and _FORTIFY_SOURCE, and with what the architecture
# adds as Debian builds it: position-independent (static-pie) on x86 and
# aarch64 (and wherever the C library allows it), -fcf-protection on x86,
# -mbranch-protection=standard on aarch64.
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

case $machine in
  x86_64) elf="X86-64" pie=yes extra=-fcf-protection ;;
  i686) elf="Intel 80386" pie=yes extra=-fcf-protection ;;
  aarch64) elf="AArch64" pie=yes extra=-mbranch-protection=standard ;;
  armv7l | armv5tel) elf="ARM" pie=no extra= ;;
  ppc64le) elf="PowerPC64" pie=no extra= ;;
  s390x) elf="S/390" pie=no extra= ;;
  mips64) elf="MIPS" pie=no extra= ;;
  riscv64) elf="RISC-V" pie=no extra= ;;
  *) echo "no expectations for machine $machine"; exit 1 ;;
esac
# Position-independent also wherever the build found the C library able to
# link static-pie (FENU_STATIC_PIE=yes): Debian 13 has that for more
# machines than Debian 12. Where the table above says yes, it must be.
if [ "${FENU_STATIC_PIE:-}" = yes ]; then pie=yes; fi

check "built for $machine ($elf)" grep -q "Machine:.*$elf" <<<"$headers"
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
if [ -n "$extra" ]; then
  check "built with $extra" grep -q -- "$extra" <<<"$switches"
fi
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
