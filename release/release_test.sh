#!/usr/bin/env bash
# This build's release: the install layout, the artifact, its notices, the
# manual page, this project's source and the libraries' in dist/ with their
# checksums, and a release build of the same sources in another directory
# giving the same bytes.
#
#   release_test.sh SOURCE_DIR BUILD_DIR NAME VERSION CARRY
#
# CARRY is FENU_LIBRARY_SOURCES, as the build was given it.
set -uo pipefail
here=$(dirname "$0")
source "$here/../testutil/check.sh"
src=$1
build=$2
name=$3
version=$4
carry=$5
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
commit=$(sed -n 1p "$build/source-commit.txt")
stem=fenu-src
if [[ $commit =~ ^[0-9a-f]{40}$ ]]; then stem=fenu-src-${commit:0:12}; fi
patch=
if [ -e "$dist/$stem-uncommitted.patch" ]; then patch=$stem-uncommitted.patch; fi
check "the artifact, its notices, the manual page and this project's source, and the libraries'" \
  test "$(awk '{print $2}' "$dist/SHA256SUMS" | grep -v '^sources/')" = \
  "$(printf '%s\n' "$artifact_name" "$artifact_name-notices.txt" "$stem-source.tar.gz" $patch \
       "$program.1" | LC_ALL=C sort)"
check "its notices say where each library's source is, and carry their licence texts" \
  bash "$here/notices_test.sh" "$build/fenu-src.map" "$dist/$artifact_name-notices.txt" \
  "$(dpkg --print-architecture)" "$carry"
check "this project's source is the commit's, with its changes" \
  bash "$here/own_source_test.sh" "$src" "$build"
check "the artifact is stripped" bash -c '! readelf -S "$0" | grep -q "\.symtab"' "$artifact"
check "the artifact runs" test "$("$artifact" --version)" = "$name $version"

# The same sources, copied to another directory and built there with the
# same settings, give the same bytes.
check "a release build in another directory is identical" \
  bash "$here/reproducible_test.sh" "$src" "$build"

finish release
