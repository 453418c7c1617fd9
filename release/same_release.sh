#!/usr/bin/env bash
# Two builds of the release are the same, the second built without the
# signing settings: both SHA256SUMS list the same files, each verifies its
# own files, and each file is the same bytes in both, but for the first's
# Windows executables signed with Authenticode, each of which must be the
# second's bytes plus one signature and nothing else, checked byte for
# byte by CHECK_SIGNED (fenu-check-signed): nothing is taken off the signed
# file to compare it, so nothing else it carries can hide.
#
#   same_release.sh RELEASE_DIR OTHER_RELEASE_DIR [CHECK_SIGNED OPTION...]
#
# Each RELEASE_DIR is a build's dist/; the OPTIONs are CHECK_SIGNED's
# (--certificates PEM, and --timestamp, --timestamp-ca PEM as the build
# signed). Without CHECK_SIGNED every file must be the same bytes.
set -uo pipefail
source "$(dirname "$0")/../testutil/check.sh"
build=$1
other=$2
check_signed=${3:-}
options=("${@:4}")
names() { awk '{print $2}' "$1/SHA256SUMS"; }
check "SHA256SUMS lists the same files" test "$(names "$build")" = "$(names "$other")"
for dir in "$build" "$other"; do
  check "$dir/SHA256SUMS verifies its files" bash -c 'cd "$0" && sha256sum --quiet -c SHA256SUMS' "$dir"
done
while read -r sum name; do
  if [[ $name == *.exe ]] && [ -n "$check_signed" ] && ! cmp -s "$build/$name" "$other/$name"; then
    check "$name is the other's, plus one signature and nothing else" \
      "$check_signed" "${options[@]}" "$other/$name" "$build/$name"
    continue
  fi
  check "$name is the same bytes" cmp "$build/$name" "$other/$name"
  check "and its line in SHA256SUMS the same" grep -qxF "$sum  $name" "$other/SHA256SUMS"
done <"$build/SHA256SUMS"
finish same_release
