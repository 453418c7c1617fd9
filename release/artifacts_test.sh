#!/usr/bin/env bash
# Every artifact of the release, as a receiver gets it: SHA256SUMS verifies
# it; it is stripped and hardened for its machine, and at most 1 MB larger
# than the payload it carries; run (under its emulator, for another
# architecture, or wine, for Windows), it prints the version and writes a
# tree identical, byte for byte and mode for mode, to the one the x86-64
# executable writes (byte for byte alone on Windows, which keeps no modes).
#
#   artifacts_test.sh SOURCE_DIR BUILD_DIR PAYLOAD
set -uo pipefail
here=$(dirname "$0")
source "$here/../testutil/check.sh"
src=$1
build=$2
payload=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The emulator for a machine name, from the toolchain file that names it.
emulator_for() {
  local file
  for file in "$src"/toolchains/*.cmake; do
    if grep -q "^set(FENU_MACHINE $1)" "$file" && grep -q "^set(FENU_QEMU " "$file"; then
      sed -n 's/^set(FENU_QEMU \(.*\))$/\/usr\/bin\/\1/p' "$file"
      return
    fi
  done
}

# Whether the build for a machine found static-pie possible: its cross
# build's cache (the native one's for x86_64).
static_pie_for() {
  local file cache="$build/CMakeCache.txt"
  for file in "$src"/toolchains/*.cmake; do
    if grep -q "^set(FENU_MACHINE $1)" "$file" && grep -q "^set(FENU_QEMU " "$file"; then
      cache="$build/release-$(basename "$file" .cmake)/CMakeCache.txt"
    fi
  done
  if grep -q "^FENU_HAVE_STATIC_PIE:INTERNAL=1$" "$cache"; then echo yes; else echo no; fi
}

# wine's loader for a Windows machine name, from its toolchain file.
wine_for() {
  sed -n 's/^set(FENU_WINE \(.*\))$/\1/p' "$src/toolchains/windows-$1.cmake"
}

# Each tree as a listing of modes, kinds and content digests; with
# --no-modes, of names and content digests alone.
listing() {
  if [ "$1" = --no-modes ]; then
    shift
    (cd "$1" && find . -type d | sort && find . -type f -print0 | sort -z | xargs -0 sha256sum)
    return
  fi
  (cd "$1" && find . -printf '%M %p\n' | sort &&
    find . -type f -print0 | sort -z | xargs -0 sha256sum)
}

# A Windows artifact: stripped, within the size, hardened as a PE file
# (windows/pe_test.sh); and, where wine runs it here, --version and the
# tree. wine's own messages are kept out of the way.
check_windows() {  # check_windows NAME MACHINE
  local name=$1 machine=$2 exe="$build/$1" wine
  wine=$(wine_for "$machine")
  check "$name: stripped" bash -c '"$0" -t "$1" | grep -q "no symbols"' "$objdump" "$exe"
  check "$name: hardened for Windows on $machine" bash "$here/../windows/pe_test.sh" "$exe" "$machine" "$objdump"
  if ! "$wine" --version >/dev/null 2>&1; then
    echo "skipped: $name: running it, as $wine does not run here (this machine cannot run $machine programs)"
    return
  fi
  local run=(env WINEDEBUG=-all "WINEPREFIX=$work/wine" "$wine" "$exe")
  check "$name: --version" test "$("${run[@]}" --version 2>/dev/null)" = "fenu 2.2.16"
  (cd "$work" && "${run[@]}" --extract "tree-windows-$machine" >/dev/null 2>&1)
  check "$name: the tree is the x86-64 executable's, byte for byte" \
    cmp <(listing --no-modes "$work/reference") <(listing --no-modes "$work/tree-windows-$machine")
}
objdump=x86_64-w64-mingw32-objdump

while read -r line; do
  echo "note: left out of this release: $line"
done <"$build/release-left-out.txt"
check "SHA256SUMS verifies every artifact" bash -c 'cd "$0" && sha256sum --quiet -c SHA256SUMS' "$build"
payload_size=$(stat -c %s "$payload")
(cd "$work" && "$(ls "$build"/fenu-src-*-x86_64-linux)" --extract reference >/dev/null)
check "the x86-64 executable writes the tree" test -f "$work/reference/build.sh"
count=0
while read -r _ name; do
  count=$((count + 1))
  machine=${name#fenu-src-*-}
  exe="$build/$name"
  size=$(stat -c %s "$exe")
  check "$name: $size bytes, at most 1 MB more than the $payload_size-byte payload" \
    test $((size - payload_size)) -le 1000000
  if [[ "$machine" == *-windows.exe ]]; then
    check_windows "$name" "${machine%-windows.exe}"
    continue
  fi
  machine=${machine%-linux}
  emulator=()
  if [ "$machine" != x86_64 ]; then
    emulator=("$(emulator_for "$machine")")
  fi
  check "$name: stripped" bash -c '! readelf -S "$0" | grep -q "\.symtab"' "$exe"
  check "$name: --version" test "$("${emulator[@]}" "$exe" --version)" = "fenu 2.2.16"
  (cd "$work" && "${emulator[@]}" "$exe" --extract "tree-$machine" >/dev/null)
  check "$name: the tree is the x86-64 executable's" \
    cmp <(listing "$work/reference") <(listing "$work/tree-$machine")
  check "$name: hardened for $machine" env "FENU_STATIC_PIE=$(static_pie_for "$machine")" \
    bash "$here/hardening_test.sh" "$exe" "$machine" "${emulator[@]}"
done <"$build/SHA256SUMS"
# The sizes the README and docs/architectures.md give are this release's,
# when it is the one they describe: Debian 12's, with the stand-in tree.
documented() {  # documented NAME MACHINE OS SIZE
  local name=$1 machine=$2 os=$3 size=$4 label readme row
  readme=$(awk -F'|' -v n="\`$name\`" '$2 ~ n {print $5}' "$src/README.md" | tr -dc 0-9)
  check "$name: $size bytes, as the README says ($readme)" test "$readme" = "$size"
  label="\`$machine\`"
  if [ "$os" = windows ]; then label="Windows $label"; fi
  row=$(awk -F'|' -v l=" $label " '$2 == l {print $3 "|" $4}' "$src/docs/architectures.md" | tr -dc '0-9|')
  check "$name: $size bytes, $((size - payload_size)) over the payload, as docs/architectures.md says ($row)" \
    test "$row" = "$size|$((size - payload_size))"
}
. /etc/os-release
if [ "${VERSION_ID:-}" = 12 ] && [ "$payload_size" = 3850 ]; then
  while read -r _ name; do
    machine=${name#fenu-src-*-}
    os=linux
    if [[ "$machine" == *-windows.exe ]]; then os=windows; fi
    machine=${machine%-linux}
    machine=${machine%-windows.exe}
    documented "$name" "$machine" "$os" "$(stat -c %s "$build/$name")"
  done <"$build/SHA256SUMS"
else
  echo "skipped: the documented sizes, which are Debian 12's with the stand-in tree's 3,850-byte payload"
fi
check "SHA256SUMS names $count artifacts, as many as built" \
  test "$count" = "$(ls "$build"/fenu-src-*-linux "$build"/fenu-src-*-windows.exe 2>/dev/null | wc -l)"
finish release_artifacts
