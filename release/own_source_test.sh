#!/usr/bin/env bash
# This project's own source in a release's dist/, as the build made it from
# SOURCE_DIR: named for this project and the commit its notices name (not
# for the product), listed in SHA256SUMS, with the commit as its comment,
# unpacking into one directory of its name, and holding no build directory
# of any name (no CMakeCache.txt, no CMakeFiles/). From a checkout, exactly
# the commit's files (git ls-tree), each as the commit has it; and the
# changes to tracked files not committed, where the build found some, in
# the patch beside it, which git applies to give every tracked file as it
# is now, and which every artifact's notices name; where it found none,
# there are none.
#
#   own_source_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
source "$(dirname "$0")/../testutil/check.sh"
src=$1
build=$2
dist=$(cd "$build" && pwd)/dist
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
g() { env -i GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null PATH="$PATH" git "$@"; }

commit=$(sed -n 1p "$build/source-commit.txt")
stem=fenu-src
if [[ $commit =~ ^[0-9a-f]{40}$ ]]; then stem=fenu-src-${commit:0:12}; fi
archive=$stem-source.tar.gz
patch=$stem-uncommitted.patch
check "SHA256SUMS lists this project's source, $archive" grep -q "  $archive\$" "$dist/SHA256SUMS"
members=$(tar -tzf "$dist/$archive" 2>/dev/null)
check "which holds this project's source" \
  bash -c 'grep -qx "$1/CMakeLists.txt" <<<"$0" && grep -qx "$1/release/release.cmake" <<<"$0"' \
  "$members" "$stem"
check "all of it in one directory, $stem/" bash -c '! grep -v "^$1/" <<<"$0"' "$members" "$stem"
check "and no build directory, of any name" \
  bash -c '! grep -E "(^|/)(CMakeCache\.txt|CMakeFiles/)" <<<"$0"' "$members"
if [[ $commit =~ ^[0-9a-f]{40}$ ]]; then
  comment=$({ zcat "$dist/$archive" || true; } | head -c 1024 | tail -c 512 | sed -n 's/^52 comment=\([0-9a-f]*\)$/\1/p')
  check "its comment the commit, $commit" test "$comment" = "$commit"
fi

# Every artifact's notices (those of the other architectures' builds too)
# name the patch where the release has one, and none where it has none.
for notices in "$dist"/*-notices.txt; do
  if [ -e "$dist/$patch" ]; then
    check "$(basename "$notices") names $patch" grep -qF "  built: $patch (git apply it" "$notices"
  else
    check "$(basename "$notices") names no patch" bash -c '! grep -q -- "-uncommitted\.patch" "$0"' "$notices"
  fi
done

top=$(g -C "$src" rev-parse --show-toplevel 2>/dev/null)
if [[ ! $commit =~ ^[0-9a-f]{40}$ ]] || [ "$(realpath "$src")" != "$(realpath "${top:-/nonexistent}")" ]; then
  echo "skipped: the commit's files: $src is not the checkout of a commit"
  finish own_source
fi
files=$(grep -v '/$' <<<"$members" | sed "s|^$stem/||" | LC_ALL=C sort)
check "it holds exactly the files of commit $commit" \
  test "$files" = "$(g -C "$src" ls-tree -r --name-only "$commit" | LC_ALL=C sort)"
mkdir "$work/unpacked"
tar -xzf "$dist/$archive" -C "$work/unpacked"
g -C "$src" archive --prefix=commit/ "$commit" | tar -xf - -C "$work"
check "each as the commit has it" diff -r "$work/commit" "$work/unpacked/$stem"
if [ -e "$dist/$patch" ]; then
  check "SHA256SUMS lists the changes not committed, $patch" grep -q "  $patch\$" "$dist/SHA256SUMS"
  check "which git applies to it" \
    bash -c 'cd "$0" && git apply --binary "$1"' "$work/unpacked/$stem" "$dist/$patch"
  # What git tracks now, as it is now.
  now=$(g -C "$src" ls-files --cached | LC_ALL=C sort -u)
  deleted=$(g -C "$src" ls-files --deleted | LC_ALL=C sort -u)
  check "giving the files git tracks as they are now" \
    test "$(cd "$work/unpacked/$stem" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)" = \
         "$(LC_ALL=C comm -23 <(echo "$now") <(echo "$deleted"))"
  same=yes
  while read -r file; do
    if [ -e "$src/$file" ] && ! cmp -s "$src/$file" "$work/unpacked/$stem/$file"; then
      echo "differs: $file"
      same=no
    fi
  done <<<"$now"
  check "each with its bytes" test "$same" = yes
else
  check "no patch, and no change to what git tracks" g -C "$src" diff --quiet "$commit" --
fi
finish own_source
