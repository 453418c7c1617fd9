#!/usr/bin/env bash
# An artifact's notices name every library its link used: each archive a
# member was taken from and each object file loaded, as the linker's map
# records them, but for the project's own (its objects under CMakeFiles/,
# its libraries libfenu-*.a), is among the files a notice says were
# linked; each is named with its source package, and with those it was
# built from; and each notice gives a copyright text.
#
#   notices_test.sh MAP NOTICES DEB_ARCH [CARRY]
#
# DEB_ARCH is Debian's name of the architecture the link was for: its
# packages are compared with dpkg's of that architecture (or of "all"),
# never with the machine's own of the same name at another version.
#
# With CARRY (FENU_LIBRARY_SOURCES as the release was made with), NOTICES
# is the release's, in its dist/, and what it promises is checked there as
# a receiver with only dist/ would: every file it names under sources/ is
# there at the size and SHA-256 it gives, as SHA256SUMS lists it, and is
# every file its .dsc lists; glibc, whose licence asks for its source, is
# carried wherever it is linked (unless CARRY is OFF, and the notices say
# so); and every licence text a copyright file in it refers to by its path
# on Debian (/usr/share/common-licenses/NAME) is in it, the machine's file
# byte for byte.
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

carry=${4:-}
if [ -n "$carry" ]; then
  dist=$(dirname "$notices")
  title=$(basename "$notices")
  rule=------------------------------------------------------------------------
  named=$(sed -n 's/^  sources\/\([^ ]*\)  \([0-9,]*\) bytes  SHA-256 \([0-9a-f]*\)$/\1 \2 \3/p' "$notices" |
            tr -d ,)
  while read -r file size digest; do
    [ -n "$file" ] || continue
    check "$title names sources/$file: in dist/ at $size bytes" \
      test "$(stat -c %s "$dist/sources/$file" 2>/dev/null)" = "$size"
    check "$title: sources/$file has the SHA-256 it gives" \
      test "$(sha256sum <"$dist/sources/$file" 2>/dev/null | cut -d ' ' -f 1)" = "$digest"
    check "$title: SHA256SUMS lists sources/$file with it" grep -qxF "$digest  sources/$file" "$dist/SHA256SUMS"
    case $file in *.dsc) ;; *) continue ;; esac
    # Every file the .dsc lists is named with it, with the .dsc's digest.
    while read -r listed_digest listed_size listed; do
      check "$title: $file lists $listed, which it names, with its size and digest" \
        grep -qxF "$listed $listed_size $listed_digest" <<<"$named"
    done < <(awk '/^Checksums-Sha256:/ {in_field = 1; next} /^[^ ]/ {in_field = 0} in_field && NF == 3' \
               "$dist/sources/$file")
  done <<<"$named"
  # glibc, wherever it is linked or built from, is carried (or, OFF, said
  # not to be, though its licence asks).
  said="carried, in sources/"
  if [ "$carry" = OFF ]; then said="NOT carried, though its licence asks for it: this build was made with"; fi
  while read -r line; do
    [ -n "$line" ] || continue
    check "$title: $line: $said" awk -v p="$line" -v said="$said" '
      index($0, p) == 1 {
        rest = substr($0, length(p) + 1)
        sub(/^, which [^ ]+ [^ ]+ was built from/, "", rest)
        if (rest == " (LGPL-2.1-or-later): " said) found = 1
      }
      END { exit !found }' "$notices"
  done < <(sed -n '/^Contents:/,/^$/p' "$notices" | grep -oE '(^  |, |built from )glibc [^ ,:]+' |
             sed -E 's/^(  |, |built from )//' | sort -u)
  # The licence texts the copyright files refer to, in full: the section
  # that names each, up to the next.
  copyrights=$(sed '/^Corresponding source$/,$d' "$notices")
  refs=$(grep -o '/usr/share/common-licenses/[A-Za-z0-9.+_-]*' <<<"$copyrights" | sed 's|.*/||; s/[.-]*$//' |
           grep . | sort -u)
  licence_text() {  # licence_text NAME: its section's text
    awk -v name="/usr/share/common-licenses/$1" -v rule="$rule" '
      { line[NR] = $0 }
      END {
        for (i = 1; i + 2 <= NR; i++)
          if (line[i] == rule && line[i + 1] ~ /^Licence text: / && line[i + 2] == rule) head[++n] = i
        for (k = 1; k <= n; k++) {
          split(line[head[k] + 1], word, " ")
          named = 0
          for (w = 3; w in word; w++) if (word[w] == name) named = 1
          if (!named) continue
          last = k < n ? head[k + 1] - 2 : NR
          for (j = head[k] + 3; j <= last; j++) print line[j]
        }
      }' "$notices"
  }
  for ref in $refs; do
    check "$title carries the licence text /usr/share/common-licenses/$ref, as this machine has it" \
      cmp -s <(licence_text "$ref") "/usr/share/common-licenses/$ref"
  done
  if grep -qE '^  glibc |built from .*glibc ' "$notices"; then
    check "$title carries the LGPL in full" grep -q "GNU LESSER GENERAL PUBLIC LICENSE" "$notices"
  fi
fi
finish notices
