#!/usr/bin/env bash
# An artifact's notices name every library its link used: each archive a
# member was taken from and each object file loaded, as the linker's map
# records them, but for the project's own (its objects under CMakeFiles/,
# its libraries libfenu-*.a), is among the files a notice says were
# linked; and each notice gives a copyright text.
#
#   notices_test.sh MAP NOTICES
set -uo pipefail
source "$(dirname "$0")/../testutil/check.sh"
map=$1
notices=$2
used=$(awk '/^(Discarded input sections|Memory Configuration)/ {members = 0}
            NR == 1 {members = 1}
            members && /^[^ (]+\.a\(/ {sub(/\(.*/, ""); print}
            /^LOAD .*\.o$/ {print $2}' "$map" |
  grep -vE '(^|/)(CMakeFiles/.*|libfenu-[^/]*\.a)$' | sed 's|.*/||' | sort -u)
linked=$(sed -n 's/^linked: //p' "$notices" | tr ',' '\n' | tr -d ' ' | sort -u)
check "the link used libraries of others ($(echo $used))" test -n "$used"
for file in $used; do
  check "$(basename "$notices") names $file" grep -qxF "$file" <<<"$linked"
done
sections=$(grep -c '^linked: ' "$notices")
check "each of its $sections notices has its copyright text" \
  test "$(awk '/^linked: /{n++; getline; getline; if (length($0) > 0) t++} END {print (n == t && n > 0)}' "$notices")" = 1
finish notices
