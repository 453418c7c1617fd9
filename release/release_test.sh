#!/usr/bin/env bash
# This build's release: the install layout, the artifact, its notices, the
# manual page and this project's source in dist/ with their checksums, and
# a release build of the same sources in another directory giving the same
# bytes.
#
#   release_test.sh SOURCE_DIR BUILD_DIR NAME VERSION
set -uo pipefail
here=$(dirname "$0")
source "$here/../testutil/check.sh"
src=$1
build=$2
name=$3
version=$4
dist=$build/dist
program=$name-src
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
artifact_name=$program-$version-$(uname -m)-linux
artifact=$dist/$artifact_name

cmake --install "$build" --prefix "$work/prefix" >/dev/null
check "install puts the executable in bin/" test -x "$work/prefix/bin/$program"
check "and the manual page in share/man/man1/" cmp "$work/prefix/share/man/man1/$program.1" "$dist/$program.1"
check "which names what it carries, $name $version" \
  grep -q "^Extracted $name source to $name-source$" "$work/prefix/share/man/man1/$program.1"
check "and nothing else" \
  test "$(cd "$work/prefix" && find . -type f | sort | tr '\n' ' ')" = "./bin/$program ./share/man/man1/$program.1 "

check "SHA256SUMS verifies what it lists" bash -c 'cd "$0" && sha256sum --quiet -c SHA256SUMS' "$dist"
check "the artifact, its notices, the manual page and this project's source" \
  test "$(awk '{print $2}' "$dist/SHA256SUMS" | tr '\n' ' ')" = \
  "$program-$version-source.tar.gz $artifact_name $artifact_name-notices.txt $program.1 "
check "the artifact is stripped" bash -c '! readelf -S "$0" | grep -q "\.symtab"' "$artifact"
check "the artifact runs" test "$("$artifact" --version)" = "$name $version"

# The same sources, copied to another directory and built there with the
# same settings, give the same bytes.
check "a release build in another directory is identical" \
  bash "$here/reproducible_test.sh" "$src" "$build"

finish release
