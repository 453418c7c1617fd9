#!/usr/bin/env bash
# The release's checks fail where they should: each is fed an artifact or a
# pair of releases with one fault, and must fail naming it, while the
# faultless one passes.
#
#   checks_test.sh SOURCE_DIR MACHINE NAME VERSION PAYLOAD MAP NOTICES GOOD [FAULT=EXECUTABLE...]
#
# GOOD is this build's executable, carrying PAYLOAD, linked as MAP
# records, with NOTICES; each FAULT names how the executable after it was
# built wrong (fortify-1, unfortified, lazy-binding, execstack).
set -uo pipefail
source "$(dirname "$0")/../testutil/check.sh"
src=$1
machine=$2
name=$3
version=$4
payload=$5
map=$6
notices=$7
good=$8
shift 8
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# hardening_test.sh: passes the good executable, and fails each bad one
# at the check that names its fault.
hardening() {
  FENU_STATIC_PIE=yes bash "$src/release/hardening_test.sh" "$1" "$machine" "$name" "$version" \
    "$payload" >"$work/out" 2>&1
}
fails() { ! "$@"; }
check "the hardening check passes this build's executable" hardening "$good"
for fault_exe in "$@"; do
  fault=${fault_exe%%=*}
  exe=${fault_exe#*=}
  case $fault in
    fortify-1 | unfortified) says="built with _FORTIFY_SOURCE, optimised" ;;
    lazy-binding) says="full RELRO: immediate binding" ;;
    execstack) says="the stack is not executable" ;;
    *) echo "no such fault: $fault"; exit 2 ;;
  esac
  check "$fault: the hardening check fails" fails hardening "$exe"
  check "$fault: at \"$says\", and only there" \
    test "$(grep '^FAILED' "$work/out")" = "FAILED: $says"
done

# same_tree.py: the tree the good executable writes is the payload's; one
# with a file's mode, content, or presence changed, or a file too many, is
# not, and the difference is named.
"$good" --extract "$work/tree" >/dev/null
same_tree() { python3 "$src/release/same_tree.py" "$payload" "$work/tree" "$(umask)" >"$work/out" 2>&1; }
check "the tree written is the payload's" same_tree
file=$(cd "$work/tree" && find . -type f | sort | head -n 1)
file=${file#./}
mode=$(stat -c %a "$work/tree/$file")
chmod u+x,g+x,o-x "$work/tree/$file"
[ "$(stat -c %a "$work/tree/$file")" = "$mode" ] && chmod u-x "$work/tree/$file"
check "a file's mode changed: not the payload's" fails same_tree
check "naming it" grep -q "^$file: mode " "$work/out"
chmod "$mode" "$work/tree/$file"
echo more >>"$work/tree/$file"
check "a file's content changed: not the payload's" fails same_tree
check "naming it" grep -qx "$file: content differs" "$work/out"
rm "$work/tree/$file"
check "a file missing: not the payload's" fails same_tree
check "naming it" grep -qx "missing: $file" "$work/out"
"$good" --extract "$work/tree" >/dev/null
touch "$work/tree/extra"
check "a file too many: not the payload's" fails same_tree
check "naming it" grep -qx "not in the payload: extra" "$work/out"

# And for links: against a payload holding two, GNU tar's tree passes (each
# a link to its target) and so does, with --windows, the one Windows
# writes (each a file holding its target, no newline); a link written as
# an empty file, a link to another target, a file where a link should be,
# or on Windows a link or an empty file instead of the target, fails,
# naming it.
mkdir -p "$work/linked/sub"
printf 'read me\n' >"$work/linked/README.md"
ln -s README.md "$work/linked/README"
ln -s ../README.md "$work/linked/sub/up"
tar -C "$work/linked" --owner=0 --group=0 --sort=name -czf "$work/links.tar.gz" .
links_tree() { python3 "$src/release/same_tree.py" "$work/links.tar.gz" "$work/links" "$(umask)" "$@" >"$work/out" 2>&1; }
relink() { rm -rf "$work/links" && mkdir "$work/links" && tar -C "$work/links" -xzf "$work/links.tar.gz"; }
relink
check "links as links: the payload's" links_tree
rm "$work/links/README" && : >"$work/links/README"
check "a link written as an empty file: not the payload's" fails links_tree
check "naming it" grep -qx "README: a file, not a link" "$work/out"
relink && ln -sfn README.mdx "$work/links/README"
check "a link to another target: not the payload's" fails links_tree
check "naming it" grep -qx "README: a link to 'README.mdx', not to 'README.md'" "$work/out"
relink && cp --remove-destination "$work/links/README.md" "$work/links/README"
check "a file where a link should be: not the payload's" fails links_tree
check "naming it" grep -qx "README: a file, not a link" "$work/out"
relink && rm "$work/links/README" "$work/links/sub/up"
printf README.md >"$work/links/README" && printf ../README.md >"$work/links/sub/up"
check "on Windows, files holding the targets: the payload's" links_tree --windows
: >"$work/links/README"
check "on Windows, an empty file for a link: not the payload's" fails links_tree --windows
check "naming it" grep -qx "README: content differs" "$work/out"
relink
check "on Windows, a link for a link: not the payload's" fails links_tree --windows
check "naming it" grep -qx "README: a link, not a file" "$work/out"

# notices_test.sh: the notices name every library of the link; notices that
# leave one out, or a link that used one more, fail, naming it.
notices() { bash "$src/release/notices_test.sh" "$1" "$2" "$(dpkg --print-architecture)" >"$work/out" 2>&1; }
check "the notices name every library the link used" notices "$map" "$notices"
library=$(sed -n 's/^linked: //p' "$notices" | tr ',' '\n' | tr -d ' ' | grep '\.a$' | head -n 1)
sed "s/^\(linked: .*\)\b$library\b/\1/" "$notices" >"$work/notices"
check "notices that leave $library out fail" fails notices "$map" "$work/notices"
check "naming it" grep -qx "FAILED: $(basename "$work/notices") names $library" "$work/out"
object=$(sed -n 's/^linked: //p' "$notices" | tr ',' '\n' | tr -d ' ' | grep '\.o$' | head -n 1)
sed "s/^\(linked: .*\)\b$object\b/\1/" "$notices" >"$work/notices"
check "notices that leave the object file $object out fail" fails notices "$map" "$work/notices"
check "naming it" grep -qx "FAILED: $(basename "$work/notices") names $object" "$work/out"
# A section named after a binary package rather than its source package.
source_line=$(grep -m1 '^Source package ' "$notices")
package=$(sed 's/^Source package [^,]*, of \([^ ]*\) .*/\1/' <<<"$source_line")
sed "s/^Source package [^ ]* /Source package $package /" "$notices" >"$work/notices"
check "notices that name a package ($package) as its own source fail" fails notices "$map" "$work/notices"
check "naming it" grep -q "^FAILED: notices: $package is of the source package " "$work/out"
{ echo "/usr/lib/planted/libplanted.a(planted.o)" && cat "$map"; } >"$work/map"
check "a link that used a library more than the notices name fails" fails notices "$work/map" "$notices"
check "naming it" grep -qx "FAILED: $(basename "$notices") names libplanted.a" "$work/out"

# notices_test.sh with the release's dist/: what the notices promise of the
# libraries' sources and licence texts is there, and a dist/ or notices
# that break the promise one way each fail, naming it. The dist/ is this
# build's, linked (its files are large) but for what is changed.
dist=$(dirname "$notices")/dist
released=$(basename "$notices")
if ! grep -q '^  sources/glibc_' "$dist/$released" 2>/dev/null; then
  echo "skipped: the sources' checks: this build's release carries no glibc source (FENU_LIBRARY_SOURCES)"
else
  carried() { bash "$src/release/notices_test.sh" "$map" "$work/dist/$released" "$(dpkg --print-architecture)" REQUIRED >"$work/out" 2>&1; }
  fresh() {
    rm -rf "$work/dist"
    cp -rl "$dist" "$work/dist" 2>/dev/null || cp -r "$dist" "$work/dist"
    cp --remove-destination "$dist/$released" "$work/dist/$released"
  }
  fresh
  check "the notices' sources and licence texts are in dist/" carried
  dsc=$(cd "$work/dist/sources" && ls glibc_*.dsc | head -n 1)
  cp --remove-destination "$dist/sources/$dsc" "$work/dist/sources/$dsc"
  sed -i '$ s/.$/#/' "$work/dist/sources/$dsc"
  check "a source file changed, its size the same, fails" fails carried
  check "naming it" grep -qx "FAILED: $released: sources/$dsc has the SHA-256 it gives" "$work/out"
  fresh
  rm "$work/dist/SHA256SUMS"  # a link to the build's own
  grep -v "  sources/$dsc\$" "$dist/SHA256SUMS" >"$work/dist/SHA256SUMS"
  check "one SHA256SUMS does not list fails" fails carried
  check "naming it" grep -qx "FAILED: $released: SHA256SUMS lists sources/$dsc with it" "$work/out"
  fresh
  debian=$(sed -n 's/^  sources\/\(glibc_[^ ]*\.debian\.tar\.[a-z]*\)  .*/\1/p' "$dist/$released" | head -n 1)
  sed -i "/^  sources\/$debian  /d" "$work/dist/$released"
  check "notices that leave out a file the .dsc lists fail" fails carried
  check "naming it" grep -q "^FAILED: $released: $dsc lists $debian, which it names" "$work/out"
  fresh
  sed -i 's/^\(glibc [^ ]*\) (LGPL-2.1-or-later): carried, in sources\/$/\1 (LGPL-2.1-or-later): not carried/' \
    "$work/dist/$released"
  check "notices that do not carry glibc fail" fails carried
  check "naming it" grep -q "^FAILED: $released: glibc .*: carried, in sources/$" "$work/out"
  for fault in "the LGPL 2.1's text left out" "one word of the LGPL 2.1 changed"; do
    fresh
    if [ "$fault" = "one word of the LGPL 2.1 changed" ]; then
      awk '/^Licence text: .*\/LGPL-2.1$/ {inside = 1} inside && /warranty/ && !done {sub(/warranty/, "guarantee"); done = 1} {print}' \
        "$dist/$released" >"$work/dist/$released"
    else
      awk '/^Licence text: .*\/LGPL-2.1$/ {print "Licence text: /usr/share/common-licenses/none"; next} {print}' \
        "$dist/$released" >"$work/dist/$released"
    fi
    check "notices with $fault fail" fails carried
    check "naming it" grep -qx "FAILED: $released carries the licence text /usr/share/common-licenses/LGPL-2.1, as this machine has it" "$work/out"
  done
fi

# same_release.sh: two releases alike pass; one artifact differing fails,
# though SHA256SUMS (made before the change) is the same.
for dir in a b; do
  mkdir -p "$work/$dir"
  printf 'one\n' >"$work/$dir/fenu-src-1-x-linux"
  printf 'two\n' >"$work/$dir/fenu-src-1-y-linux"
  (cd "$work/$dir" && sha256sum fenu-src-1-* >SHA256SUMS)
done
check "two releases alike are the same" \
  bash -c 'bash "$0" "$1" "$2" >/dev/null' "$src/release/same_release.sh" "$work/a" "$work/b"
printf 'TWO\n' >"$work/b/fenu-src-1-y-linux"
bash "$src/release/same_release.sh" "$work/a" "$work/b" >"$work/out" 2>&1
check "an artifact that differs fails the comparison" test $? = 1
check "naming it" grep -qx "FAILED: fenu-src-1-y-linux is the same bytes" "$work/out"
(cd "$work/b" && sha256sum fenu-src-1-* >SHA256SUMS)
bash "$src/release/same_release.sh" "$work/a" "$work/b" >"$work/out" 2>&1
check "so does one whose SHA256SUMS names other bytes" grep -qx "FAILED: and its line in SHA256SUMS the same" "$work/out"
# The same files, but SHA256SUMS giving each one's checksum to the other.
printf 'two\n' >"$work/b/fenu-src-1-y-linux"
(cd "$work/b" && sha256sum fenu-src-1-* | awk '{print $1}' | paste -d ' ' - <(ls fenu-src-1-* | tac) |
  sed 's/ /  /' | sort -k 2 >SHA256SUMS)
bash "$src/release/same_release.sh" "$work/a" "$work/b" >"$work/out" 2>&1
check "one whose SHA256SUMS swaps two files' checksums fails" \
  grep -qx "FAILED: $work/b/SHA256SUMS verifies its files" "$work/out"
check "(its lines are not the first's)" grep -qx "FAILED: and its line in SHA256SUMS the same" "$work/out"
printf 'three\n' >"$work/b/fenu-src-1-z-linux"
(cd "$work/b" && sha256sum fenu-src-1-* >SHA256SUMS)
bash "$src/release/same_release.sh" "$work/a" "$work/b" >"$work/out" 2>&1
check "and one that holds a file more" grep -qx "FAILED: SHA256SUMS lists the same files" "$work/out"
finish release_checks_catch_faults
