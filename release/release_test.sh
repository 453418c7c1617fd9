#!/usr/bin/env bash
# This build's release: the install layout, the artifact and its checksum,
# and two release builds of the same sources in different directories
# giving the same bytes.
#
#   release_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
here=$(dirname "$0")
source "$here/../testutil/check.sh"
source "$here/copy_sources.sh"
src=$1
build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
artifact=$(ls "$build"/fenu-src-*-x86_64-linux)
name=$(basename "$artifact")

cmake --install "$build" --prefix "$work/prefix" >/dev/null
check "install puts the executable in bin/" test -x "$work/prefix/bin/fenu-src"
check "and the manual page in share/man/man1/" test -f "$work/prefix/share/man/man1/fenu-src.1"
check "and nothing else" \
  test "$(cd "$work/prefix" && find . -type f | sort | tr '\n' ' ')" = "./bin/fenu-src ./share/man/man1/fenu-src.1 "

check "SHA256SUMS verifies the artifact" bash -c 'cd "$0" && sha256sum --quiet -c SHA256SUMS' "$build"
check "and names it alone" test "$(awk '{print $2}' "$build/SHA256SUMS")" = "$name"
check "the artifact is stripped" bash -c '! readelf -S "$0" | grep -q "\.symtab"' "$artifact"
check "the artifact runs" test "$("$artifact" --version)" = "fenu 2.2.16"

# The same sources, copied to two directories of different depth.
copy_sources "$src" "$work/one/src"
copy_sources "$src" "$work/a/much/deeper/place/src"
for dir in "$work/one" "$work/a/much/deeper/place"; do
  cmake -S "$dir/src" -B "$dir/build" -G Ninja -DFENU_TESTS=OFF >/dev/null &&
    cmake --build "$dir/build" --target release >/dev/null
done
check "two release builds in different directories are identical" \
  cmp "$work/one/build/$name" "$work/a/much/deeper/place/build/$name"
check "and so are their checksum files" \
  cmp "$work/one/build/SHA256SUMS" "$work/a/much/deeper/place/build/SHA256SUMS"

finish release
