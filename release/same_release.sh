#!/usr/bin/env bash
# Two builds of the release are the same: the second built without the
# signing settings. Both SHA256SUMS list the same files; each is the same
# bytes in both, but for the first's Windows executables signed with
# Authenticode, which are the second's bytes once their signature is
# removed (osslsigncode remove-signature); and each line of the second's
# SHA256SUMS is the first's, but for those, whose checksum is that of the
# first's without its signature.
#
#   same_release.sh BUILD_DIR OTHER_BUILD_DIR
set -uo pipefail
source "$(dirname "$0")/../testutil/check.sh"
build=$1
other=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
names() { awk '{print $2}' "$1/SHA256SUMS"; }
check "SHA256SUMS lists the same files" test "$(names "$build")" = "$(names "$other")"
signed() {  # signed FILE: an Authenticode signature is in FILE
  [[ $1 == *.exe ]] && command -v osslsigncode >/dev/null &&
    osslsigncode extract-signature -in "$1" -out "$work/signature" >/dev/null 2>&1
}
while read -r sum name; do
  first="$build/$name" what=""
  if signed "$first"; then
    osslsigncode remove-signature -in "$first" -out "$work/$name" >/dev/null 2>&1
    first="$work/$name" what=", without its signature,"
    sum=$(sha256sum "$first" | cut -d ' ' -f 1)
  fi
  check "$name$what is the same bytes" cmp "$first" "$other/$name"
  check "and its line in SHA256SUMS$what the same" grep -qxF "$sum  $name" "$other/SHA256SUMS"
done <"$build/SHA256SUMS"
finish same_release
