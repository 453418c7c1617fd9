#!/usr/bin/env bash
# Every artifact of the release, as a receiver gets it, against what this
# build was given (its settings and its payload): SHA256SUMS, sorted,
# verifies every file it lists, and lists each executable with its
# notices and the manual page; each executable is stripped and hardened
# for its machine, at most 1 MB larger than the payload it carries, and,
# run (under its emulator, for another architecture, or wine, for
# Windows), prints NAME VERSION and writes exactly the payload's members:
# names, kinds, contents, and modes (but on Windows, which keeps none). Its
# notices name every library its link used; the manual page names the
# product and version.
#
#   artifacts_test.sh SOURCE_DIR BUILD_DIR PAYLOAD NAME VERSION COPYRIGHT [COMPANY]
#
# COPYRIGHT and COMPANY are what the Windows executables carry.
set -uo pipefail
here=$(dirname "$0")
source "$here/../testutil/check.sh"
source "$here/../testutil/wine.sh"
src=$1
build=$2
payload=$3
name=$4
version=$5
copyright=$6
company=${7:-}
work=$(mktemp -d)
trap 'wine_stop; rm -rf "$work"' EXIT
umask=$(umask)

# The toolchain file that names a machine: for Windows, the one that sets
# FENU_OS windows; for Linux, the one that sets an emulator.
toolchain_for() {  # toolchain_for MACHINE OS
  local file kind="^set(FENU_QEMU "
  if [ "$2" = windows ]; then kind="^set(FENU_OS windows)"; fi
  for file in "$src"/toolchains/*.cmake; do
    if grep -q "^set(FENU_MACHINE $1)" "$file" && grep -q "$kind" "$file"; then
      basename "$file" .cmake
      return
    fi
  done
}
setting() { sed -n "s/^set($1 \(.*\))\$/\1/p" "$src/toolchains/$2.cmake"; }

# Whether the build for a machine found static-pie possible: its cross
# build's cache (the native one's for x86_64).
static_pie_for() {  # static_pie_for MACHINE
  local cache="$build/CMakeCache.txt" arch
  arch=$(toolchain_for "$1" linux)
  if [ "$1" != x86_64 ] && [ -n "$arch" ]; then cache="$build/release-$arch/CMakeCache.txt"; fi
  if grep -q "^FENU_HAVE_STATIC_PIE:INTERNAL=1$" "$cache"; then echo yes; else echo no; fi
}

# The map of an artifact's link, in the build that made it.
map_for() {  # map_for MACHINE OS
  local arch
  if [ "$2" = windows ]; then
    echo "$build/release-windows-$1/fenu-release-exe.map"
  elif [ "$1" = x86_64 ]; then
    echo "$build/fenu-src.map"
  else
    arch=$(toolchain_for "$1" linux)
    echo "$build/release-$arch/fenu-src.map"
  fi
}

tree_matches() {  # tree_matches DIR [--no-modes]
  python3 "$here/same_tree.py" "$payload" "$@" >"$work/tree.log" 2>&1 ||
    { head -n 20 "$work/tree.log"; return 1; }
}
tree_matches_umask() { tree_matches "$1" "$umask" "${@:2}"; }

# A Windows artifact: stripped, within the size, hardened as a PE file
# with the version information the settings give (windows/pe_test.sh);
# and, where wine runs it here, NAME VERSION and the tree.
check_windows() {  # check_windows FILE MACHINE
  local file=$1 machine=$2 exe="$build/$1" loader
  loader=$(setting FENU_WINE "windows-$machine")
  check "$file: stripped" bash -c '"$0" -t "$1" | grep -q "no symbols"' "$objdump" "$exe"
  check "$file: hardened for Windows on $machine, its version information the settings'" \
    bash "$here/../windows/pe_test.sh" "$exe" "$machine" "$objdump" "$name" "$version" "$copyright" \
    "$company"
  if ! "$loader" --version >/dev/null 2>&1; then
    echo "skipped: $file: running it, as $loader does not run here (this machine cannot run $machine programs)"
    return
  fi
  if [ -z "${wine_server:-}" ]; then wine_start "$work" "$loader"; fi
  local run=(env "${wine_env[@]}" "$loader" "$exe")
  check "$file: --version" test "$("${run[@]}" --version 2>/dev/null)" = "$name $version"
  (cd "$work" && "${run[@]}" --extract "tree-windows-$machine" >/dev/null 2>&1)
  check "$file: writes the payload's members, names and contents" \
    tree_matches_umask "$work/tree-windows-$machine" --no-modes
}
objdump=x86_64-w64-mingw32-objdump

while read -r line; do
  echo "note: left out of this release: $line"
done <"$build/release-left-out.txt"
check "SHA256SUMS verifies every file it lists" bash -c 'cd "$0" && sha256sum --quiet -c SHA256SUMS' "$build"
check "SHA256SUMS is sorted by name" bash -c 'awk "{print \$2}" "$0" | LC_ALL=C sort -c' "$build/SHA256SUMS"
listed=$(awk '{print $2}' "$build/SHA256SUMS")
check "SHA256SUMS lists the manual page" grep -qx "fenu-src.1" <<<"$listed"
check "which names $name $version" grep -q "^\.TH FENU-SRC 1 [0-9-]* \"fenu-src $version\"" "$build/fenu-src.1"
if command -v mandoc >/dev/null; then
  check "and passes mandoc's lint" mandoc -T lint -W warning "$build/fenu-src.1"
fi
payload_size=$(stat -c %s "$payload")
count=0
for file in $listed; do
  case $file in
    fenu-src-"$version"-*-linux) os=linux machine=${file#fenu-src-"$version"-} machine=${machine%-linux} ;;
    fenu-src-"$version"-*-windows.exe) os=windows machine=${file#fenu-src-"$version"-} machine=${machine%-windows.exe} ;;
    *) continue ;;
  esac
  count=$((count + 1))
  exe="$build/$file"
  size=$(stat -c %s "$exe")
  check "$file: $size bytes, at most 1 MB more than the $payload_size-byte payload" \
    test $((size - payload_size)) -le 1000000
  notices="fenu-src-$version-$machine-$os-notices.txt"
  check "$file: SHA256SUMS lists its notices" grep -qx "$notices" <<<"$listed"
  check "$file: its notices name every library its link used" \
    bash "$here/notices_test.sh" "$(map_for "$machine" "$os")" "$build/$notices"
  if [ "$os" = windows ]; then
    check_windows "$file" "$machine"
    continue
  fi
  emulator=()
  if [ "$machine" != x86_64 ]; then
    emulator=("/usr/bin/$(setting FENU_QEMU "$(toolchain_for "$machine" linux)")")
  fi
  check "$file: stripped" bash -c '! readelf -S "$0" | grep -q "\.symtab"' "$exe"
  check "$file: --version" test "$("${emulator[@]}" "$exe" --version)" = "$name $version"
  (cd "$work" && "${emulator[@]}" "$exe" --extract "tree-$machine" >/dev/null)
  check "$file: writes the payload's members, names, kinds, contents and modes" \
    tree_matches_umask "$work/tree-$machine"
  check "$file: hardened for $machine" env "FENU_STATIC_PIE=$(static_pie_for "$machine")" \
    bash "$here/hardening_test.sh" "$exe" "$machine" "$name" "$version" "$payload" "${emulator[@]}"
done
check "SHA256SUMS names $count executables, as many as built" \
  test "$count" = "$(ls "$build"/fenu-src-*-linux "$build"/fenu-src-*-windows.exe 2>/dev/null | wc -l)"

# The sizes the README and docs/architectures.md give are this release's,
# when it is the one they describe: Debian 12's, of the stand-in tree with
# the default settings (FENU_STAND_IN=yes, which the build sets).
documented() {  # documented FILE MACHINE OS SIZE
  local file=$1 machine=$2 os=$3 size=$4 label readme row
  readme=$(awk -F'|' -v n="\`$file\`" '$2 ~ n {print $5}' "$src/README.md" | tr -dc 0-9)
  check "$file: $size bytes, as the README says ($readme)" test "$readme" = "$size"
  label="\`$machine\`"
  if [ "$os" = windows ]; then label="Windows $label"; fi
  row=$(awk -F'|' -v l=" $label " '$2 == l {print $3 "|" $4}' "$src/docs/architectures.md" | tr -dc '0-9|')
  check "$file: $size bytes, $((size - payload_size)) over the payload, as docs/architectures.md says ($row)" \
    test "$row" = "$size|$((size - payload_size))"
}
. /etc/os-release
if [ "${VERSION_ID:-}" = 12 ] && [ "${FENU_STAND_IN:-}" = yes ]; then
  for file in $listed; do
    case $file in
      fenu-src-*-linux) machine=${file#fenu-src-*-} && documented "$file" "${machine%-linux}" linux "$(stat -c %s "$build/$file")" ;;
      fenu-src-*-windows.exe) machine=${file#fenu-src-*-} && documented "$file" "${machine%-windows.exe}" windows "$(stat -c %s "$build/$file")" ;;
    esac
  done
else
  echo "skipped: the documented sizes, which are Debian 12's with the stand-in tree's payload"
fi
finish release_artifacts
