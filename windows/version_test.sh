#!/usr/bin/env bash
# What Windows reads of the version, for versions it could read otherwise:
# 2.010.16 (a leading zero, which the resource compiler reads as octal),
# 3.1 and 7 (fewer than four numbers), 2.2.16.1 (all four) and 65535 (the
# largest number) give the numbers as written, in the version resource and
# the manifest; a maker's name and copyright given are there as given, in
# any script (letters beyond the Basic Multilingual Plane too); a version
# of five numbers, or with one past 65535, is refused when the build is
# configured, naming the setting.
#
#   version_test.sh SOURCE_DIR WINDOWS_TOOLCHAIN_FILE MACHINE OBJDUMP
set -uo pipefail
here=$(dirname "$0")
source "$here/../testutil/check.sh"
src=$1
toolchain=$2
machine=$3
objdump=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset SOURCE_DATE_EPOCH
# A tree without a changelog: any version may be given.
mkdir -p "$work/tree"
echo "a file" >"$work/tree/file"

build() {  # build ARGS...: the Windows executable of the tree, with ARGS
  cmake -S "$src" -B "$work/b" -G Ninja "-DCMAKE_TOOLCHAIN_FILE=$toolchain" -DFENU_TESTS=OFF \
    "-DFENU_TREE=$work/tree" "$@" >"$work/log" 2>&1 &&
    cmake --build "$work/b" --target fenu-src >>"$work/log" 2>&1 ||
    { tail -n 20 "$work/log"; return 1; }
}
license=$(grep -m1 '^Copyright ' "$src/LICENSE")
while IFS='|' read -r version company copyright; do
  shown=${copyright:-$license}
  check "version $version builds" build "-DFENU_VERSION=$version" "-DFENU_COMPANY_NAME=$company" \
    "-DFENU_LEGAL_COPYRIGHT=$copyright"
  check "version $version, as Windows reads it" \
    bash "$here/pe_test.sh" "$work/b/fenu-src.exe" "$machine" "$objdump" fenu "$version" "$shown" "$company"
done <<'TABLE'
2.010.16||
3.1|Example Company Ltd|Copyright 2026 Example Company Ltd
2.2.16.1|Société Générale|© 2026 Société Générale
65535|𝄞 Music Ltd|Copyright 2026 𝄞 Ünïcode
7||
TABLE

fails() { ! "$@"; }
says() { grep -qF -- "$1" <(tr -s '\n ' '  ' <"$work/log"); }
check "a version of five numbers is refused" fails build -DFENU_VERSION=1.2.3.4.5
check "naming the setting" says "FENU_VERSION 1.2.3.4.5: Windows' version information holds four numbers"
check "a number past 65535 is refused" fails build -DFENU_VERSION=2024.65536
check "naming the setting" says "FENU_VERSION 2024.65536: Windows' version numbers end at 65535"
finish windows_version_information
