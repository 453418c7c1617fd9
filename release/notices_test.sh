#!/usr/bin/env bash
# An artifact's notices name every library its link used: each archive a
# member was taken from and each object file loaded, as the linker's map
# records them, but for the project's own (its objects under CMakeFiles/,
# its libraries libfenu-*.a), is among the files a notice says were
# linked; each is named with its source package, and with those it was
# built from; and each notice gives a copyright text.
#
#   notices_test.sh MAP NOTICES DEB_ARCH
#
# DEB_ARCH is Debian's name of the architecture the link was for: its
# packages are compared with dpkg's of that architecture (or of "all"),
# never with the machine's own of the same name at another version.
set -uo pipefail
source "$(dirname "$0")/../testutil/check.sh"
map=$1
notices=$2
arch=$3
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
# Each section's source package is its packages' source package, as dpkg
# knows it (glibc for libc6-dev, not libc6-dev), where they are installed
# here for that architecture (a cross build's sysroot holds packages dpkg
# does not know); and what Debian built them from (their Built-Using
# field) is named, each at its version, with a copyright text of its own.
dpkg_knows() {  # dpkg_knows PACKAGE:ARCH
  dpkg-query -W -f '${source:Package} ${source:Version}\t${Built-Using}' "$1" 2>/dev/null
}
while read -r source source_version packages; do
  for entry in ${packages//,/ }; do
    case $entry in [0-9]*) continue ;; esac  # a version, not a package
    known=$(dpkg_knows "$entry:$arch" || dpkg_knows "$entry:all") || continue
    check "$(basename "$notices"): $entry is of the source package $source $source_version" \
      test "${known%%$'\t'*}" = "$source $source_version"
    built=${known#*$'\t'}
    while read -r from _ version; do
      [ -n "$from" ] || continue
      version=${version%)}
      check "$(basename "$notices"): $source is named as built from $from $version, with its copyright" \
        grep -qx "Source package $from $version, which $source $source_version was built from" "$notices"
    done <<<"$(tr ',' '\n' <<<"$built" | sed 's/^ *//')"
  done
done <<<"$(sed -n 's/^Source package \([^ ]*\) \([^,]*\), of \(.*\)$/\1 \2 \3/p' "$notices")"
sections=$(grep -c '^linked: ' "$notices")
check "each of its $sections notices has its copyright text" \
  test "$(awk '/^linked: /{n++; getline; getline; if (length($0) > 0) t++} END {print (n == t && n > 0)}' "$notices")" = 1
finish notices
