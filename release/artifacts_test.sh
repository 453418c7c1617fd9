#!/usr/bin/env bash
# Every artifact of the release, as a receiver gets it, against what this
# build was given (its settings and its payload): dist/ holds exactly what
# SHA256SUMS lists (and its signature, when signed); SHA256SUMS, sorted,
# verifies every file it lists, and lists each executable with its
# notices, the manual page and this project's source, which the notices
# name (release/own_source_test.sh), and the libraries' sources the notices
# name, with the licence texts they refer to (release/notices_test.sh, as
# FENU_LIBRARY_SOURCES, which the build sets, says what it carries); each
# executable is stripped and hardened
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
dist=$build/dist
payload=$3
name=$4
version=$5
copyright=$6
company=${7:-}
work=$(mktemp -d)
trap 'wine_stop; rm -rf "$work"' EXIT
umask=$(umask)

# Which architecture an artifact is for, and what is true of it, from the
# toolchain files (toolchains/facts.cmake). This build's own is the
# architecture it was configured for, the first the release publishes.
source "$here/../toolchains/facts.sh"
facts_load || exit 1
native=$(head -n 1 "$build/release-published.txt")

# The build that made an artifact: this one, or the release's build for its
# architecture.
build_for() {  # build_for ARCH
  if [ "$1" = "$native" ]; then echo "$build"; else echo "$build/release-$1"; fi
}

# Whether the build for an architecture found static-pie possible.
static_pie_for() {  # static_pie_for ARCH
  if grep -q "^FENU_HAVE_STATIC_PIE:INTERNAL=1$" "$(build_for "$1")/CMakeCache.txt"; then echo yes; else echo no; fi
}

# Debian's name of the architecture an artifact's libraries are for: its
# own for Linux; for Windows, the machine's (whose libraries are packages
# of the machine's, or of all architectures).
deb_arch_for() {  # deb_arch_for ARCH
  if [ "$(fact "$1" FENU_OS)" = windows ]; then dpkg --print-architecture; else fact "$1" FENU_DEB_ARCH; fi
}

# The map of an artifact's link, in the build that made it.
map_for() {  # map_for ARCH
  if [ "$(fact "$1" FENU_OS)" = windows ]; then
    echo "$(build_for "$1")/fenu-release-exe.map"
  else
    echo "$(build_for "$1")/fenu-src.map"
  fi
}

tree_matches() {  # tree_matches DIR [--windows]
  python3 "$here/same_tree.py" "$payload" "$@" >"$work/tree.log" 2>&1 ||
    { head -n 20 "$work/tree.log"; return 1; }
}
tree_matches_umask() { tree_matches "$1" "$umask" "${@:2}"; }

# A Windows artifact: stripped, within the size, hardened as a PE file
# with the version information the settings give (windows/pe_test.sh);
# and, where wine runs it here, NAME VERSION and the tree.
check_windows() {  # check_windows FILE MACHINE ARCH
  local file=$1 machine=$2 exe="$dist/$1" loader
  loader=$(fact "$3" FENU_WINE)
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
    tree_matches_umask "$work/tree-windows-$machine" --windows
}
objdump=x86_64-w64-mingw32-objdump

while read -r line; do
  echo "note: left out of this release: $line"
done <"$build/release-left-out.txt"
program=$name-src
check "SHA256SUMS verifies every file it lists" bash -c 'cd "$0" && sha256sum --quiet -c SHA256SUMS' "$dist"
check "SHA256SUMS is sorted by name" bash -c 'awk "{print \$2}" "$0" | LC_ALL=C sort -c' "$dist/SHA256SUMS"
listed=$(awk '{print $2}' "$dist/SHA256SUMS")
expected=$(printf '%s\n' $listed SHA256SUMS && if [ -e "$dist/SHA256SUMS.asc" ]; then echo SHA256SUMS.asc; fi)
check "dist/ holds what SHA256SUMS lists, and nothing else" \
  test "$(cd "$dist" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort)" = "$(LC_ALL=C sort <<<"$expected")"
check "and no directory but sources/" \
  test "$(cd "$dist" && find . -mindepth 1 -type d)" = "$(if grep -q '^sources/' <<<"$listed"; then echo ./sources; fi)"
check "SHA256SUMS lists the manual page" grep -qx "$program.1" <<<"$listed"
title=$(tr a-z A-Z <<<"$program")
check "which names $program $version" grep -q "^\.TH $title 1 [0-9-]* \"$program $version\"" "$dist/$program.1"
check "and $name $version" grep -qF -- "\\- write out the $name $version source tree" "$dist/$program.1"
if command -v mandoc >/dev/null; then
  check "and passes mandoc's lint" mandoc -T lint -W warning "$dist/$program.1"
fi
# This project's own source, named for this project and its commit.
check "this project's source is in it, the commit's files and its changes" \
  bash "$here/own_source_test.sh" "$src" "$build"
commit=$(head -n 1 "$build/source-commit.txt")
source=fenu-src-source.tar.gz
if [[ $commit =~ ^[0-9a-f]{40}$ ]]; then source=fenu-src-${commit:0:12}-source.tar.gz; fi
payload_size=$(stat -c %s "$payload")
count=0
for file in $listed; do
  case $file in
    "$program-$version"-*-linux) os=linux machine=${file#"$program-$version"-} machine=${machine%-linux} ;;
    "$program-$version"-*-windows.exe) os=windows machine=${file#"$program-$version"-} machine=${machine%-windows.exe} ;;
    *) continue ;;
  esac
  count=$((count + 1))
  if ! arch=$(arch_for "$machine" "$os"); then
    check "$file: a toolchain file is for $machine $os" false
    continue
  fi
  exe="$dist/$file"
  size=$(stat -c %s "$exe")
  check "$file: $size bytes, at most 1 MB more than the $payload_size-byte payload" \
    test $((size - payload_size)) -le 1000000
  notices="$program-$version-$machine-$os-notices.txt"
  check "$file: SHA256SUMS lists its notices" grep -qx "$notices" <<<"$listed"
  check "$file: its notices name every library its link used" \
    bash "$here/notices_test.sh" "$(map_for "$arch")" "$dist/$notices" "$(deb_arch_for "$arch")" \
    "${FENU_LIBRARY_SOURCES:-}"
  check "$file: its notices name this project's source, $source" \
    grep -qF "$source, published with it" "$dist/$notices"
  # ISA-L where the toolchain file says its assembly is faster, else zlib,
  # as the link's map shows: never zlib in its place.
  if [ -n "$(fact "$arch" FENU_ISAL_CPU)" ]; then
    check "$file: inflates with ISA-L, as toolchains/$arch.cmake says" \
      grep -q 'isa-l\.a(' "$(map_for "$arch")"
  else
    check "$file: inflates with zlib, as toolchains/$arch.cmake says" \
      bash -c '! grep -q "isa-l\.a(" "$0" && grep -q "libz\.a(inflate\.o)" "$0"' "$(map_for "$arch")"
  fi
  if [ "$os" = windows ]; then
    check_windows "$file" "$machine" "$arch"
    continue
  fi
  emulator=()
  if [ "$arch" != "$native" ]; then
    emulator=("/usr/bin/$(fact "$arch" FENU_QEMU)")
  fi
  check "$file: stripped" bash -c '! readelf -S "$0" | grep -q "\.symtab"' "$exe"
  check "$file: --version" test "$("${emulator[@]}" "$exe" --version)" = "$name $version"
  (cd "$work" && "${emulator[@]}" "$exe" --extract "tree-$machine" >/dev/null)
  check "$file: writes the payload's members, names, kinds, contents and modes" \
    tree_matches_umask "$work/tree-$machine"
  check "$file: hardened for $machine" env "FENU_STATIC_PIE=$(static_pie_for "$arch")" \
    bash "$here/hardening_test.sh" "$exe" "$machine" "$name" "$version" "$payload" "${emulator[@]}"
done
# As many as built: this build's, and one for each architecture's build.
built=$(find "$build" -maxdepth 2 -path "$build/release-*/$program-$version-*" \
          \( -name '*-linux' -o -name '*-windows.exe' \) | wc -l)
check "SHA256SUMS names $count executables, as many as built" test "$count" = "$((built + 1))"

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
      "$program"-*-linux) machine=${file#"$program"-*-} && documented "$file" "${machine%-linux}" linux "$(stat -c %s "$dist/$file")" ;;
      "$program"-*-windows.exe)
        machine=${file#"$program"-*-} machine=${machine%-windows.exe}
        # The size of the program, as built: a signature adds its own.
        documented "$file" "$machine" windows "$(stat -c %s "$build/release-windows-$machine/$file")" ;;
    esac
  done
else
  echo "skipped: the documented sizes, which are Debian 12's with the stand-in tree's payload"
fi
finish release_artifacts
