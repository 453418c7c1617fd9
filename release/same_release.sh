#!/usr/bin/env bash
# Two builds of the release are the same: the same SHA256SUMS, and every
# artifact it names the same bytes in both.
#
#   same_release.sh BUILD_DIR OTHER_BUILD_DIR
set -uo pipefail
source "$(dirname "$0")/../testutil/check.sh"
build=$1
other=$2
check "SHA256SUMS is the same" cmp "$build/SHA256SUMS" "$other/SHA256SUMS"
while read -r _ name; do
  check "$name is the same bytes" cmp "$build/$name" "$other/$name"
done <"$build/SHA256SUMS"
finish same_release
