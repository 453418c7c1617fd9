#!/usr/bin/env bash
# The release: the install layout, the artifact's checksum file, and two
# release builds of the same sources in different directories giving the
# same bytes.
#
#   release_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
source "$(dirname "$0")/testutil/check.sh"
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

check "the checksum file verifies the artifact" bash -c 'cd "$(dirname "$0")" && sha256sum --quiet -c "$1.sha256"' "$artifact" "$name"
check "the artifact is stripped" bash -c '! readelf -S "$0" | grep -q "\.symtab"' "$artifact"
check "the artifact runs" test "$("$artifact" --version)" = "fenu 2.2.16"

# The same sources, copied to two directories of different depth.
copy() {
  mkdir -p "$1"
  if git -C "$src" rev-parse --git-dir >/dev/null 2>&1; then
    git -C "$src" ls-files -z --cached --others --exclude-standard | (cd "$src" && tar --null -T - -cf -) | tar -xf - -C "$1"
  else
    (cd "$src" && tar --exclude='./BUILD*' -cf - .) | tar -xf - -C "$1"
  fi
}
copy "$work/one/src"
copy "$work/a/much/deeper/place/src"
for dir in "$work/one" "$work/a/much/deeper/place"; do
  cmake -S "$dir/src" -B "$dir/build" -G Ninja -DFENU_TESTS=OFF >/dev/null &&
    cmake --build "$dir/build" --target release >/dev/null
done
check "two release builds in different directories are identical" \
  cmp "$work/one/build/$name" "$work/a/much/deeper/place/build/$name"
check "and so are their checksum files" \
  cmp "$work/one/build/$name.sha256" "$work/a/much/deeper/place/build/$name.sha256"

finish release
