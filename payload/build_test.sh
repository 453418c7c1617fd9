#!/usr/bin/env bash
# What only a whole build shows, in parts that run side by side, each with
# builds of its own: the settings' values and the version check (values);
# rebuilding when the tree changes, where a relative tree is taken from, and
# the payload's time and comment (tree); carrying a ready payload byte for
# byte, again whenever it changes, and refusing one the executable would
# refuse or not write whole (payload); carrying a git tag (git).
#
#   build_test.sh SOURCE_DIR PART
set -euo pipefail
source "$(dirname "$0")/../testutil/check.sh"
src=$1
part=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The settings under test are the ones given here, not the caller's.
unset SOURCE_DATE_EPOCH
configure() {  # configure DIR ARGS...
  local dir=$1
  shift
  cmake -S "$src" -B "$dir" -G Ninja -DFENU_TESTS=OFF "$@" >"$work/configure.log" 2>&1
}
# The members' times and the comment, as GNU tar lists them.
member_times() { tar --full-time --utc -tvzf "$1" | awk '{print $4 " " $5}' | sort -u; }
comment_of() { { zcat "$1" || true; } | head -c 1024 | tail -c 512 | sed -n 's/^52 comment=\([0-9a-f]*\)$/\1/p'; }

refused() {  # refused WHAT SAYS ARGS...: the configuration fails, saying SAYS
  local what=$1 says=$2
  shift 2
  check "$what is refused" bash -c '! cmake -S "$0" -B "$1/b-refused" -G Ninja -DFENU_TESTS=OFF "${@:2}" >"$1/refused.log" 2>&1' "$src" "$work" "$@"
  check "$what: the message says why" grep -qF -- "$says" <(tr -s '\n ' '  ' <"$work/refused.log")
  rm -rf "$work/b-refused"
}

cp -r "$src/stand-in-tree" "$work/tree"

part_values() {
  # The product's name and version are fenu-decide's (decide/product.h,
  # whose tables hold every rule): what only a whole configuration shows is
  # that CMake gives it each setting as one argument, whatever it holds,
  # and carries its answer through, its refusals naming the -U that clears
  # each setting given.
  refused "FENU_NAME='fe;nu'" "FENU_NAME must be a name of letters, digits and . _ + -, starting with a letter or digit, not \"fe;nu\" (The cache keeps what was given: configure again with another value, or with -UFENU_NAME to clear it.)" \
    "-DFENU_NAME=fe;nu"
  refused "FENU_VERSION=\$'2.2.16\\n'" "FENU_VERSION must be a version of letters, digits and . + ~ -, starting with a digit, not \"2.2.16\\n\" (The cache keeps what was given" \
    "-DFENU_VERSION=2.2.16"$'\n'
  refused "a lowercase comment one digit short" "FENU_COMMENT must be 40 lowercase hexadecimal digits" \
    -DFENU_COMMENT=0123456789abcdef0123456789abcdef0123456
  refused "a refused pair of settings" "-UFENU_PAYLOAD or -UFENU_GIT_REF to clear it" \
    -DFENU_PAYLOAD=/dev/null -DFENU_GIT_REF=v1
  # Names no file system takes: the build and the executables would make
  # files named after the name and version, 255 bytes at most.
  long_name=$(printf 'n%.0s' $(seq 250))
  refused "a 250-character FENU_NAME" "over the limit of 255. Give a shorter name or version" \
    "-DFENU_NAME=$long_name"
  # Windows is released where a toolchain file of FENU_RELEASE_ARCHES is
  # Windows': a name it reads as a device is refused there.
  refused "FENU_NAME=nul.app for Windows" "The product's name nul.app makes names Windows reads as the device nul" \
    -DFENU_NAME=nul.app -DFENU_RELEASE_ARCHES=windows-x86_64
  # A payload carried unchecked: said at every configuration, not only the
  # one that switched the check off.
  check "FENU_PAYLOAD_CHECK=OFF configures" configure "$work/b-off" -DFENU_PAYLOAD_CHECK=OFF
  check "saying the payload is carried unchecked" \
    grep -qF "FENU_PAYLOAD_CHECK is OFF: the payload is carried unchecked" <(tr -s '\n ' '  ' <"$work/configure.log")
  check "configured again without it" configure "$work/b-off"
  check "it says so again" \
    grep -qF "FENU_PAYLOAD_CHECK is OFF: the payload is carried unchecked" <(tr -s '\n ' '  ' <"$work/configure.log")
  check "and not once it is ON" configure "$work/b-off" -DFENU_PAYLOAD_CHECK=ON
  check "(not said)" bash -c '! grep -q "FENU_PAYLOAD_CHECK is OFF" "$0"' "$work/configure.log"
  # Given, FENU_VERSION is the version, always: one the changelog does not
  # name is used, with a warning naming both.
  cp -r "$work/tree" "$work/old"
  sed -i '1s/(2\.2\.16-1)/(1:2.2.15-3)/' "$work/old/debian/changelog"
  check "a version the changelog does not name, given, configures" \
    configure "$work/b-old" -DFENU_TREE="$work/old" -DFENU_VERSION=2.2.16
  check "warning that the changelog names the other" \
    grep -qF "$work/old/debian/changelog names version 2.2.15, and FENU_VERSION is 2.2.16: the executables report 2.2.16." \
    <(tr -s '\n ' '  ' <"$work/configure.log")

  # Another product's names, everywhere a receiver reads them: the program
  # NAME-src, its manual, its default destination and outcome line; no
  # description of fenu's unless given one. Without FENU_NAME the product
  # is the one the tree's changelog names, and the configuration says so.
  cp -r "$work/tree" "$work/acme"
  sed -i '1s/^fenu (2\.2\.16-1)/acme (2.2.16-1)/' "$work/acme/debian/changelog"
  check "another product's tree configures" configure "$work/b-name" -DFENU_TREE="$work/acme"
  check "named as its changelog names it" \
    grep -qF -- "-- FENU_NAME: acme, the source package $work/acme/debian/changelog names" "$work/configure.log"
  check "its manual page is acme-src.1, and names acme-src and its version" \
    bash -c 'grep -qx "Extracted acme source to acme-source" "$0" &&
             grep -q "^\.TH ACME-SRC 1 [0-9-]* \"acme-src 2\.2\.16\"" "$0" &&
             ! grep -q "fenu" "$0"' "$work/b-name/acme-src.1"
  check "with no description of fenu's" grep -q "source tree of acme 2\.2\.16, as a gzip" "$work/b-name/acme-src.1"
  check "given one, it says it" configure "$work/b-name" -DFENU_NAME=acme "-DFENU_DESCRIPTION=a rocket"
  check "(acme 2.2.16, a rocket)" grep -q "source tree of acme 2\.2\.16, a rocket, as a gzip" "$work/b-name/acme-src.1"
  check "fenu's is fenu's by default" \
    grep -q "source tree of fenu [0-9.]*, a desktop OCR application, as a gzip" "$work/b-old/fenu-src.1"

}

part_tree() {
  # Build from a copy of the tree; edit it, and the payload and executable follow.
  b="$work/b"
  configure "$b" -DFENU_TREE="$work/tree"
  cmake --build "$b" >/dev/null
  check "the default time is the shipped tree's" \
    test "$(member_times "$b/payload.tar.gz")" = "2026-09-21 10:57:40"
  first_comment=$(comment_of "$b/payload.tar.gz")
  check "the default comment is 40 lowercase hex digits" \
    grep -qE '^[0-9a-f]{40}$' <<<"$first_comment"
  cp "$b/payload.tar.gz" "$work/first.tar.gz"
  cmake --build "$b" >/dev/null
  check "building again changes nothing" cmp -s "$b/payload.tar.gz" "$work/first.tar.gz"

  echo "changed" >>"$work/tree/fenu/ocr.py"
  cmake --build "$b" >/dev/null
  check "a changed file packs again" bash -c '! cmp -s "$0" "$1"' "$b/payload.tar.gz" "$work/first.tar.gz"
  check "and changes the comment" test "$(comment_of "$b/payload.tar.gz")" != "$first_comment"
  (cd "$work" && "$b/fenu-src" --extract "$work/out1" >/dev/null)
  check "the executable carries the change" grep -q changed "$work/out1/fenu/ocr.py"

  echo "new" >"$work/tree/docs/added.md"
  cmake --build "$b" >/dev/null
  (cd "$work" && "$b/fenu-src" --extract "$work/out2" >/dev/null)
  check "a new file is packed" test -f "$work/out2/docs/added.md"

  # The version follows the tree: a changelog changed after the
  # configuration configures the build again, and the executable, its
  # manual and its notices say the new version.
  sed -i '1s/(2\.2\.16-1)/(2.2.17-1)/' "$work/tree/debian/changelog"
  cmake --build "$b" >/dev/null
  check "a new changelog version: the executable reports it" \
    test "$("$b/fenu-src" --version)" = "fenu 2.2.17"
  check "and its manual page" grep -q '^\.TH FENU-SRC 1 [0-9-]* "fenu-src 2\.2\.17"' "$b/fenu-src.1"
  check "and its notices" grep -q "writes out the source of fenu 2\.2\.17," "$b/fenu-src-2.2.17-$(uname -m)-linux-notices.txt"
  sed -i '1s/(2\.2\.17-1)/(2.2.16-1)/' "$work/tree/debian/changelog"

  # No .git at any depth: a submodule's (a file naming a repository
  # elsewhere), a nested repository's with its configuration; the nested
  # trees' own files are carried, and the configuration says what was left
  # out.
  mkdir -p "$work/tree/lib" "$work/tree/vendor/.git"
  echo "gitdir: ../.git/modules/lib" >"$work/tree/lib/.git"
  echo "int lib;" >"$work/tree/lib/lib.c"
  echo "[remote] url = https://token@example.org/x" >"$work/tree/vendor/.git/config"
  echo "vendored" >"$work/tree/vendor/file"
  cmake --build "$b" >"$work/git-dirs.log" 2>&1
  (cd "$work" && "$b/fenu-src" --extract "$work/out-git-dirs" >/dev/null)
  check "the trees holding a .git are carried" \
    test "$(cat "$work/out-git-dirs/lib/lib.c" "$work/out-git-dirs/vendor/file")" = "int lib;
vendored"
  check "without any .git" test -z "$(find "$work/out-git-dirs" -name .git)"
  check "saying which were left out" \
    bash -c 'grep -qF "left out: $0/lib/.git" "$1" && grep -qF "left out: $0/vendor/.git" "$1"' "$work/tree" "$work/git-dirs.log"
  rm -rf "$work/tree/lib" "$work/tree/vendor"

  # A relative tree is the one in the directory cmake was started from, at
  # the configuration it was given to, and stays that tree: configured again,
  # by hand or by the build itself, from anywhere else, it is not looked for
  # there. (The build directory holds a tree of that name as a decoy.)
  mkdir -p "$b/tree"
  (cd "$work" && cmake -S "$src" -B "$b" -DFENU_TREE=tree >"$work/relative.log" 2>&1)
  check "a relative FENU_TREE is kept absolute" \
    grep -qxF "FENU_TREE:STRING=$work/tree" "$b/CMakeCache.txt"
  check "and the configuration says so" \
    grep -qF "FENU_TREE: \"tree\" is taken from $work, and kept as $work/tree" "$work/relative.log"
  check "configured again from elsewhere, it is the same tree" \
    bash -c 'cd / && cmake -S "$0" -B "$1" >/dev/null 2>&1' "$src" "$b"
  touch "$b/CMakeCache.txt"
  check "and the build configures again by itself, from elsewhere" \
    bash -c 'cd "$1/tree" && cmake --build "$1" >/dev/null 2>&1' "$src" "$b"
  check "still carrying it" grep -qxF "FENU_TREE:STRING=$work/tree" "$b/CMakeCache.txt"
  rmdir "$b/tree"
  # The directory cmake runs in, whatever $PWD says: env -C, or Python's
  # subprocess with cwd=, change it and leave PWD naming the caller's.
  mkdir -p "$work/elsewhere/tree"
  (cd "$work/elsewhere" && env -C "$work" cmake -S "$src" -B "$b" -DFENU_TREE=tree >"$work/relative.log" 2>&1)
  check "a relative FENU_TREE is taken from where cmake runs, not from \$PWD" \
    grep -qxF "FENU_TREE:STRING=$work/tree" "$b/CMakeCache.txt"

  # The payload's time and comment come from the settings; the default comment
  # follows the content alone, whatever the time.
  tree_comment=$(comment_of "$b/payload.tar.gz")
  SOURCE_DATE_EPOCH=1700000000 configure "$b" -DFENU_TREE="$work/tree"
  cmake --build "$b" --target "$b/payload.tar.gz" >/dev/null 2>&1 || cmake --build "$b" >/dev/null
  check "SOURCE_DATE_EPOCH sets the time" \
    test "$(member_times "$b/payload.tar.gz")" = "2023-11-14 22:13:20"
  check "and the manual page's date" grep -q '^\.TH FENU-SRC 1 2023-11-14 ' "$b/fenu-src.1"
  check "and leaves the default comment as it was" test "$(comment_of "$b/payload.tar.gz")" = "$tree_comment"
  configure "$b"
  cmake --build "$b" >/dev/null
  check "a configuration without SOURCE_DATE_EPOCH keeps the one given before" \
    test "$(member_times "$b/payload.tar.gz")" = "2023-11-14 22:13:20"
  SOURCE_DATE_EPOCH=1000000000 configure "$b"
  cmake --build "$b" >/dev/null
  check "another SOURCE_DATE_EPOCH replaces it" \
    test "$(member_times "$b/payload.tar.gz")" = "2001-09-09 01:46:40"
  SOURCE_DATE_EPOCH=1700000000 configure "$b" -DFENU_MTIME=86400
  cmake --build "$b" >/dev/null
  check "FENU_MTIME sets the time, over SOURCE_DATE_EPOCH" \
    test "$(member_times "$b/payload.tar.gz")" = "1970-01-02 00:00:00"
  check "and leaves the default comment as it was" test "$(comment_of "$b/payload.tar.gz")" = "$tree_comment"
  configure "$b" -DFENU_COMMENT=0123456789abcdef0123456789abcdef01234567
  cmake --build "$b" >/dev/null
  check "FENU_COMMENT sets the comment" \
    test "$(comment_of "$b/payload.tar.gz")" = 0123456789abcdef0123456789abcdef01234567
  check "a comment of the wrong form is refused" \
    bash -c '! cmake -S "$0" -B "$1" -DFENU_COMMENT=ABC >/dev/null 2>&1' "$src" "$b"

  # Without a time given, a tree is dated by its changelog's newest entry
  # (decide/mtime.h, whose tables hold every rule): the stand-in's, copied
  # here with new times, is exactly the constant it always carried, byte
  # for byte; a tree without a dated entry, by its newest member.
  configure "$b" -UFENU_MTIME -UFENU_SOURCE_DATE_EPOCH -UFENU_COMMENT -DFENU_TREE="$work/tree"
  cmake --build "$b" >/dev/null
  check "the stand-in is dated by its changelog" \
    test "$(member_times "$b/payload.tar.gz")" = "2026-09-21 10:57:40"
  check "the payload packed at the stand-in's own time, byte for byte" bash -c \
    'cmake "-DPACK=$0/fenu-pack" "-DTREE=$1/tree" "-DOUT=$1/constant.tar.gz" -DMTIME=1789988260 \
       -DCOMMENT= -P "$2/payload/pack.cmake" >/dev/null && cmp "$0/payload.tar.gz" "$1/constant.tar.gz"' \
    "$b" "$work" "$src"
  check "saying so" grep -qF "FENU_MTIME: every member is dated 1789988260 (2026-09-21 10:57:40 UTC), the date of the first entry of $work/tree/debian/changelog (line 5)" "$work/configure.log"
  mkdir -p "$work/plain/src/.git"
  echo "int main() {}" >"$work/plain/src/main.c"
  echo "not packed" >"$work/plain/src/.git/HEAD"
  touch -d "2024-03-04 05:06:07 UTC" "$work/plain/src/main.c"
  touch -d "2024-01-01 UTC" "$work/plain/src"
  touch -d "2025-01-01 UTC" "$work/plain/src/.git/HEAD" "$work/plain/src/.git"
  configure "$b" -DFENU_TREE="$work/plain"
  cmake --build "$b" >/dev/null
  check "a tree without a changelog is dated by its newest member" \
    test "$(member_times "$b/payload.tar.gz")" = "2024-03-04 05:06:07"
  check "and its manual page" grep -q '^\.TH FENU-SRC 1 2024-03-04 ' "$b/fenu-src.1"
  check "saying so" grep -qF "FENU_MTIME: every member is dated 1709528767 (2024-03-04 05:06:07 UTC), the newest modification time among the members of $work/plain when configured, as $work/plain has no debian/changelog" "$work/configure.log"
  mkdir "$work/plain/debian"
  printf 'plain (1.0-1) unstable; urgency=low\n\n  * x\n\n -- M <m@e>  Mon, 31 Sep 2026 10:57:40 +0000\n' \
    >"$work/plain/debian/changelog"
  refused "a changelog whose newest date is none" "$work/plain/debian/changelog, line 5: the first entry's date \"Mon, 31 Sep 2026 10:57:40 +0000\" is not a date of the form \"DAY, DD MON YYYY HH:MM:SS +ZZZZ\". Mend it, or give the members' time with -DFENU_MTIME=SECONDS" \
    -DFENU_TREE="$work/plain"
  rm -r "$work/plain"
  configure "$b" -DFENU_TREE="$work/tree"

  # Any tree path and any member name: packed, carried, and packed again
  # exactly when the tree changes, and only then.
  odd="$work/tree [1] c++ (x; \$y"
  cp -r "$src/stand-in-tree" "$odd"
  names=('semi;colon' $'new\nline' 'back\slash' 'double"quote' '*glob?[a]' 'dollar$(x) #')
  for name in "${names[@]}"; do printf '%s\n' "$name" >"$odd/docs/$name"; done
  bo="$work/b-odd"
  check "a tree path with glob, regex and list characters configures" configure "$bo" "-DFENU_TREE=$odd"
  # Whether a build packed: its whole output read, so that the build runs to its end.
  packs() { cmake --build "$bo" >"$work/odd-build.log" 2>&1 && grep -q "Packing " "$work/odd-build.log"; }
  packs_nothing() { cmake --build "$bo" >"$work/odd-build.log" 2>&1 && ! grep -q "Packing " "$work/odd-build.log"; }
  check "and builds" packs
  (cd "$work" && "$bo/fenu-src" --extract "$work/out-odd" >/dev/null)
  for name in "${names[@]}"; do
    check "a member named $(printf %q "$name") is carried" test "$(cat "$work/out-odd/docs/$name")" = "$name"
  done
  check "building again packs nothing" packs_nothing
  echo more >>"$odd/docs/"$'new\nline'
  check "a changed member packs again" packs
  chmod +x "$odd/docs/semi;colon"
  check "a changed mode packs again" packs
  (cd "$work" && "$bo/fenu-src" --extract "$work/out-odd2" >/dev/null)
  check "and carries the mode" test -x "$work/out-odd2/docs/semi;colon"
  rm "$odd/docs/back\slash"
  check "a removed member packs again" packs
  mkdir "$odd/new [dir]"
  check "a new directory packs again" packs
  echo new >"$odd/new [dir]/*"
  check "a new member in it packs again" packs
  (cd "$work" && "$bo/fenu-src" --extract "$work/out-odd3" >/dev/null)
  check "and it is carried" test "$(cat "$work/out-odd3/new [dir]/*")" = new
  check "what was removed is not" test ! -e "$work/out-odd3/docs/back\slash"
  check "building again after that packs nothing" packs_nothing
  # A member whose times change and whose content does not packs again, to
  # the same bytes: nothing is relinked.
  touch "$odd/docs/semi;colon"
  check "a touched member packs again" packs
  check "to the same payload: nothing is relinked" bash -c '! grep -q "Linking" "$0"' "$work/odd-build.log"

}

part_payload() {
  b="$work/b"
  configure "$b" -DFENU_TREE="$work/tree"

  # A ready payload is carried byte for byte.
  mkdir -p "$work/ready/sub"
  echo "ready" >"$work/ready/sub/file"
  tar --owner=0 --group=0 -C "$work/ready" -czf "$work/ready.tar.gz" sub
  # (Relative, from where cmake was started: kept absolute, as the tree is.)
  (cd "$work" && cmake -S "$src" -B "$b" -DFENU_COMMENT= -DFENU_PAYLOAD=ready.tar.gz >/dev/null 2>&1)
  check "a relative FENU_PAYLOAD is kept absolute" \
    grep -qxF "FENU_PAYLOAD:STRING=$work/ready.tar.gz" "$b/CMakeCache.txt"
  (cd / && cmake --build "$b" >/dev/null)
  check "FENU_PAYLOAD is embedded as it is" cmp -s "$b/payload.tar.gz" "$work/ready.tar.gz"
  (cd "$work" && "$b/fenu-src" --extract "$work/out3" >/dev/null)
  check "and extracted" test "$(cat "$work/out3/sub/file")" = ready

  # A ready payload's version is its debian/changelog member's (found as
  # decide/changelog_files_test.cc's table says), its name the one it
  # names, and its manual is dated by its members' time.
  mkdir -p "$work/versioned/debian"
  printf 'acme (4.5.6-2) unstable; urgency=low\n' >"$work/versioned/debian/changelog"
  tar --owner=0 --group=0 --mtime=@1600000000 -C "$work/versioned" -czf "$work/versioned.tar.gz" debian
  check "a ready payload with a changelog configures" configure "$b" "-DFENU_PAYLOAD=$work/versioned.tar.gz"
  check "its version is the changelog's" \
    grep -qF "FENU_VERSION: 4.5.6, the version the debian/changelog of $work/versioned.tar.gz names" "$work/configure.log"
  check "and its manual is dated by its time" grep -q '^\.TH ACME-SRC 1 2020-09-13 "acme-src 4\.5\.6"' "$b/acme-src.1"

  # A payload the executable would refuse is refused by the build, with the
  # executable's message, and no setting to carry it anyway: the executable
  # would stop at it when it runs. With FENU_PAYLOAD_CHECK=OFF it is
  # carried, and the executable refuses it alike.
  : >"$work/empty.tar.gz"
  echo "not gzip" >"$work/text.tar.gz"
  cp "$work/ready.tar.gz" "$work/crc.tar.gz"
  # One bit of the CRC-32 flipped, whatever it was: damaged every time.
  crc_at=$(($(stat -c %s "$work/crc.tar.gz") - 8))
  byte=$(od -An -tu1 -j "$crc_at" -N 1 "$work/crc.tar.gz" | tr -d ' ')
  printf "\\$(printf %03o $((byte ^ 1)))" | dd of="$work/crc.tar.gz" bs=1 seek="$crc_at" conv=notrunc status=none
  { cat "$work/ready.tar.gz" && echo junk; } >"$work/trailing.tar.gz"
  tar -C "$work/ready" -czf "$work/unsafe.tar.gz" -P --transform 's|^sub|../sub|' sub/file
  # GNU tar's sparse file in the pax format: a made-up name, the map, the data.
  mkdir -p "$work/sparse"
  truncate -s 1M "$work/sparse/sparse.bin" && echo data >>"$work/sparse/sparse.bin"
  tar --format=pax -S --owner=0 --group=0 -C "$work/sparse" -czf "$work/sparse.tar.gz" sparse.bin
  while read -r name message; do
    payload="$work/$name.tar.gz"
    configure "$b" "-DFENU_PAYLOAD=$payload" -DFENU_PAYLOAD_CHECK=ON
    check "$name payload: the build fails" bash -c '! cmake --build "$0" >"$1/refused-build.log" 2>&1' "$b" "$work"
    check "$name payload: with the executable's message" \
      grep -qF "FENU_PAYLOAD: the executable would refuse this payload: $message" \
      <(tr -s '\n ' '  ' <"$work/refused-build.log")
    check "$name payload: no setting carries it anyway" \
      bash -c '! grep -q "FENU_PAYLOAD_CHECK=OFF carries" "$0" && grep -q "The executable would stop there when it runs" "$0"' \
      "$work/refused-build.log"
    configure "$b" "-DFENU_PAYLOAD=$payload" -DFENU_PAYLOAD_CHECK=OFF
    check "$name payload: carried with FENU_PAYLOAD_CHECK=OFF" cmake --build "$b" --target fenu-src
    check "$name payload: and the executable refuses it alike" \
      bash -c '[ "$(cd "$2" && "$0/fenu-src" --extract out-refused 2>&1)" = "$1" ]' "$b" "$message" "$work"
  done <<'LIST'
empty gzip: unexpected end of data
text gzip: incorrect header check
crc gzip: incorrect data check
trailing gzip: incorrect header check
unsafe unsafe archive path "../sub/file"
sparse unsupported sparse archive member "sparse.bin"
LIST

  # Members that are neither directories, regular files nor symbolic links
  # would be written as empty files: refused, each named (a safe link is
  # not); FENU_PAYLOAD_CHECK=OFF carries them.
  mkdir -p "$work/kinds/sub"
  echo "ready" >"$work/kinds/sub/file"
  ln -s file "$work/kinds/sub/link"
  mkfifo "$work/kinds/fifo"
  tar --owner=0 --group=0 --sort=name -C "$work/kinds" -czf "$work/kinds.tar.gz" sub fifo
  configure "$b" "-DFENU_PAYLOAD=$work/kinds.tar.gz" -DFENU_PAYLOAD_CHECK=ON
  check "a payload holding a link and a FIFO: the build fails" \
    bash -c '! cmake --build "$0" >"$1/kinds-build.log" 2>&1' "$b" "$work"
  check "naming the FIFO, and not the link" \
    grep -qF 'FENU_PAYLOAD: the executable would write these members as regular files, not as what they are: "fifo": a FIFO (-DFENU_PAYLOAD_CHECK=OFF' \
    <(tr -s '\n ' '  ' <"$work/kinds-build.log")
  check "saying that FENU_PAYLOAD_CHECK=OFF carries it all the same" \
    grep -qF "(-DFENU_PAYLOAD_CHECK=OFF carries it anyway)" "$work/kinds-build.log"
  configure "$b" "-DFENU_PAYLOAD=$work/kinds.tar.gz" -DFENU_PAYLOAD_CHECK=OFF
  check "a payload holding a link and a FIFO: carried with FENU_PAYLOAD_CHECK=OFF" \
    cmake --build "$b" --target fenu-src

  # What the executable would write, but not whole: no file at all (an
  # empty archive, or one of "./" alone), or a member that a later one of
  # the same cleaned name replaces. Refused, each named.
  mkdir -p "$work/same/x"
  echo first >"$work/same/a.txt"
  tar --owner=0 --group=0 -czf "$work/none.tar.gz" --files-from /dev/null
  tar --owner=0 --group=0 -C "$work/same" --no-recursion -czf "$work/dot.tar.gz" ./ .
  python3 - "$work/same.tar.gz" <<'PYTHON'
import io, sys, tarfile
with tarfile.open(sys.argv[1], "w:gz", format=tarfile.PAX_FORMAT) as tar:
    for name in ("a.txt", "./a.txt", "x/../a.txt"):
        info = tarfile.TarInfo(name)
        info.size = len(name)
        tar.addfile(info, io.BytesIO(name.encode()))
PYTHON
  while read -r name message; do
    configure "$b" "-DFENU_PAYLOAD=$work/$name.tar.gz" -DFENU_PAYLOAD_CHECK=ON
    check "$name payload: the build fails" bash -c '! cmake --build "$0" >"$1/refused-build.log" 2>&1' "$b" "$work"
    check "$name payload: saying why" grep -qF "FENU_PAYLOAD: the executable would $message" \
      <(tr -s '\n ' '  ' <"$work/refused-build.log")
  done <<'LIST'
none write no file: this payload holds none
dot write no file: this payload holds none
same write these members over an earlier one, which would be lost: "./a.txt", the same path as "a.txt" "x/../a.txt", the same path as "a.txt"
LIST

  # What the executables refuse when they run, the check refuses, naming
  # every member, and the build says there is no carrying it; carried with
  # the check off, the executable stops at the first as it said: a member
  # under a file, an element no file system takes. Nothing is claimed that
  # did not happen: an empty payload carried unchecked makes the destination
  # (empty), as it says.
  python3 - "$work" <<'PYTHON'
import io, sys, tarfile
def pack(path, names):
    with tarfile.open(path, "w:gz", format=tarfile.PAX_FORMAT) as tar:
        for name in names:
            info = tarfile.TarInfo(name)
            info.size = len(name)
            tar.addfile(info, io.BytesIO(name.encode()))
pack(sys.argv[1] + "/under-file.tar.gz", ["a", "a/b", "c", "c/d/e"])
pack(sys.argv[1] + "/long-element.tar.gz", ["ok", "d/" + "e" * 300])
PYTHON
  tar --owner=0 --group=0 -czf "$work/nothing.tar.gz" --files-from /dev/null
  while IFS='|' read -r name says run_says; do
    configure "$b" "-DFENU_PAYLOAD=$work/$name.tar.gz" -DFENU_PAYLOAD_CHECK=ON
    check "$name payload: the build fails" bash -c '! cmake --build "$0" >"$1/refused-build.log" 2>&1' "$b" "$work"
    check "$name payload: naming every member" grep -qF -- "$says" <(tr -s '\n ' '  ' <"$work/refused-build.log")
    check "$name payload: no setting carries it anyway" \
      bash -c '! grep -q "FENU_PAYLOAD_CHECK=OFF carries" "$0"' "$work/refused-build.log"
    configure "$b" "-DFENU_PAYLOAD=$work/$name.tar.gz" -DFENU_PAYLOAD_CHECK=OFF
    check "$name payload: carried with FENU_PAYLOAD_CHECK=OFF" cmake --build "$b" --target fenu-src
    rm -rf "$work/out-$name"
    (cd "$work" && "$b/fenu-src" --extract "out-$name" >"$work/run.log" 2>&1) || true
    check "$name payload: the executable stops as the check said ($run_says)" \
      grep -qx -- "$run_says" "$work/run.log"
  done <<'LIST'
under-file|"a/b": a directory is needed at "a", where "a" was written as a file "c/d/e": a directory is needed at "c", where "c" was written as a file|mkdir out-under-file/a: not a directory
long-element|": an element of 300 bytes, where file systems take 255 at most|open out-long-element/d/e*: file name too long
LIST
  configure "$b" "-DFENU_PAYLOAD=$work/nothing.tar.gz" -DFENU_PAYLOAD_CHECK=OFF
  cmake --build "$b" --target fenu-src >/dev/null
  rm -rf "$work/out-nothing"
  (cd "$work" && "$b/fenu-src" --extract out-nothing >"$work/run.log" 2>&1)
  check "an empty payload carried unchecked: the executable says it wrote the tree" \
    grep -qx "Extracted fenu source to out-nothing" "$work/run.log"
  check "and the destination is there, empty" test -d "$work/out-nothing" -a -z "$(ls -A "$work/out-nothing")"

  # A ready payload replaced, whatever its time says (cp -p of an older
  # file, tar x, a restored backup), is taken again.
  mkdir -p "$work/a" "$work/b-tree"
  echo A >"$work/a/which" && echo B >"$work/b-tree/which"
  tar --owner=0 --group=0 -C "$work/a" -czf "$work/payload-a.tar.gz" which
  tar --owner=0 --group=0 -C "$work/b-tree" -czf "$work/payload-b.tar.gz" which
  touch -d 2020-01-01 "$work/payload-b.tar.gz"
  cp -p "$work/payload-a.tar.gz" "$work/payload.tar.gz"
  configure "$b" "-DFENU_PAYLOAD=$work/payload.tar.gz" -DFENU_PAYLOAD_CHECK=ON
  cmake --build "$b" >/dev/null
  cp -p "$work/payload-b.tar.gz" "$work/payload.tar.gz"
  cmake --build "$b" >/dev/null
  check "a ready payload replaced by an older file is taken again" \
    cmp "$b/payload.tar.gz" "$work/payload-b.tar.gz"
  (cd "$work" && "$b/fenu-src" --extract "$work/out-b" >/dev/null)
  check "and carried" test "$(cat "$work/out-b/which")" = B
  check "building again takes nothing" \
    bash -c '! cmake --build "$0" | grep -E "(Checking|Taking) the ready payload"' "$b"
  rm "$work/payload.tar.gz"
  check "a ready payload that disappears fails the build" \
    bash -c '! cmake --build "$0" >"$1/gone.log" 2>&1' "$b" "$work"
  check "naming it as such" grep -qF "$work/payload.tar.gz does not exist" <(tr -s '\n ' '  ' <"$work/gone.log")
  mkdir "$work/pdir"
  refused "a directory as FENU_PAYLOAD" "FENU_PAYLOAD: $work/pdir is a directory, not a payload.tar.gz" \
    "-DFENU_PAYLOAD=$work/pdir"
  check "with no hint that cannot work" bash -c '! grep -q FENU_PAYLOAD_CHECK "$0"' "$work/refused.log"
  configure "$b" -DFENU_PAYLOAD= -DFENU_PAYLOAD_CHECK=ON

  # A file the build must not read (a signing key) is followed by its
  # identity as the system gives it for the file itself, reached through a
  # link where it is one: device, inode, size, and both times to the
  # nanosecond, so that a key replaced in the same second is seen.
  echo "a key" >"$work/key-file"
  ln -s key-file "$work/key-link"
  cmake "-DFILE=$work/key-link" "-DSTAMP=$work/key-stamp" -DIDENTITY=ON -P "$src/payload/stamp.cmake"
  check "the identity stamp is of the file a link names" \
    test "$(cut -d ' ' -f 2 "$work/key-stamp")" = "$(stat -L -c %i "$work/key-link")"
  check "its times to the nanosecond" \
    grep -qE '^[0-9]+ [0-9]+ [0-9]+ [0-9]+\.[0-9]{9} [0-9]+\.[0-9]{9}$' "$work/key-stamp"
  check "and not what the file holds" bash -c '! grep -q "$(sha256sum "$0" | cut -c 1-64)" "$1"' \
    "$work/key-file" "$work/key-stamp"
  echo "another key" >"$work/key-file"
  cp "$work/key-stamp" "$work/key-stamp.old"
  cmake "-DFILE=$work/key-link" "-DSTAMP=$work/key-stamp" -DIDENTITY=ON -P "$src/payload/stamp.cmake"
  check "the file a link names replaced: the stamp changes" bash -c '! cmp -s "$0" "$1"' \
    "$work/key-stamp" "$work/key-stamp.old"

  # Installed where the distribution's layout says.
  configure "$b" -DCMAKE_INSTALL_BINDIR=libexec/fenu -DCMAKE_INSTALL_MANDIR=share/doc/fenu/man
  cmake --build "$b" >/dev/null
  DESTDIR="$work/stage" cmake --install "$b" --prefix /opt/fenu >/dev/null
  check "install follows CMAKE_INSTALL_BINDIR and CMAKE_INSTALL_MANDIR" \
    test "$(cd "$work/stage" && find . -type f | sort | tr '\n' ' ')" = \
    "./opt/fenu/libexec/fenu/fenu-src ./opt/fenu/share/doc/fenu/man/man1/fenu-src.1 "

}

part_git() {
  # Carrying a tag of a git repository: exactly what `git archive` writes for
  # it, whatever the state of the work tree.
  if ! command -v git >/dev/null; then
    echo "skipped: building from a git tag (git is not installed)"
    exit 77
  fi
  # A repository path holding a double quote, which git's alternates file
  # must be given quoted, and a ";" and a space, which must stay one argument.
  repo="$work/re\"po; x"
  cp -r "$src/stand-in-tree" "$repo"
  g() { GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null git -C "$repo" -c user.name=t -c user.email=t@example.org "$@"; }
  sed -i '1s/(2\.2\.16-1)/(2.2.15-1)/' "$repo/debian/changelog"
  g init -q && g add -A
  GIT_COMMITTER_DATE="1600000000 +0000" g commit -qm 2.2.15 && g tag -a -m "fenu 2.2.15" v2.2.15
  sed -i '1s/(2\.2\.15-1)/(2.2.16-1)/' "$repo/debian/changelog"
  echo "added in 2.2.16" >>"$repo/README.md"
  echo 'built from $Format:%H$' >"$repo/docs/commit.txt"
  g add docs/commit.txt
  GIT_COMMITTER_DATE="1700000000 +0000" g commit -qam 2.2.16 && g tag v2.2.16
  # A dirty work tree: edited, untracked, and back at the old version.
  echo "not committed" >>"$repo/README.md"
  echo "untracked" >"$repo/untracked"
  sed -i '1s/(2\.2\.16-1)/(2.2.15-1)/' "$repo/debian/changelog"

  bg="$work/b-git"
  check "a tag of the repository configures" configure "$bg" -DFENU_TREE="$repo" -DFENU_GIT_REF=v2.2.16
  cmake --build "$bg" >/dev/null
  g archive --format=tar.gz v2.2.16 >"$work/v2.2.16.tar.gz"
  check "the payload is git archive's for the tag, byte for byte" cmp "$bg/payload.tar.gz" "$work/v2.2.16.tar.gz"
  check "with the documented gzip header" \
    test "$(head -c 10 "$bg/payload.tar.gz" | od -An -tx1 | tr -d ' \n')" = 1f8b0800000000000003
  check "its comment is the commit id" test "$(comment_of "$bg/payload.tar.gz")" = "$(g rev-parse 'v2.2.16^{commit}')"
  check "its time the commit's" test "$(member_times "$bg/payload.tar.gz")" = "2023-11-14 22:13:20"
  (cd "$work" && "$bg/fenu-src" --extract "$work/out-git" >/dev/null)
  check "the executable writes the tagged tree" grep -q "added in 2.2.16" "$work/out-git/README.md"
  check "not the work tree's edits" bash -c '! grep -q "not committed" "$0/README.md" && ! test -e "$0/untracked"' "$work/out-git"

  # The version is the tag's where the tag reads as one (decide/product.h
  # and its tables), from git's answers of FENU_TREE's repository: its tags,
  # and debian/changelog at the commit, read all the same and worth a
  # warning where it names another version.
  lagging=$(GIT_COMMITTER_DATE="1700000200 +0000" g commit-tree -p v2.2.16 -m lag "v2.2.16^{tree}")
  for tag in v2.2.17 2.2.17; do g tag -a -m "$tag" "$tag" "$lagging"; done
  # (One build directory serves the rest of the part: each build packs and
  # links again, the compiler's work done once.)
  configure "$bg" -DFENU_TREE="$repo" -DFENU_GIT_REF=v2.2.17
  check "a tag's version, with a warning that the changelog names another" \
    grep -qF "debian/changelog at v2.2.17 names version 2.2.16, and the tag v2.2.17 names 2.2.17: the executables report 2.2.17." \
    <(tr -s '\n ' '  ' <"$work/configure.log")
  cmake --build "$bg" >/dev/null
  check "a tag's version: the executable reports it" test "$("$bg/fenu-src" --version)" = "fenu 2.2.17"
  check "and the manual gives the tag in its form" grep -q -- "-DFENU_GIT_REF=v2\.2\.17$" "$bg/fenu-src.1"
  configure "$bg" -DFENU_TREE="$repo" -DFENU_GIT_REF=2.2.17
  check "(2.2.17 as 2.2.17)" grep -q -- "-DFENU_GIT_REF=2\.2\.17$" "$bg/fenu-src.1"
  # Without a tag, the work tree (whose changelog names 2.2.15): the manual
  # gives the repository's own tag of that version, v2.2.15.
  configure "$bg" -DFENU_TREE="$repo" -DFENU_GIT_REF=
  check "without a tag, the manual gives the repository's tag of the version" \
    grep -q -- "-DFENU_GIT_REF=v2\.2\.15$" "$bg/fenu-src.1"
  # A commit whose debian/changelog is a directory, at a ref that names no
  # tag: nothing names its version, and the message says what is there.
  dir_tree=$(printf '100644 blob %s\tREADME\n' "$(printf 'x\n' | g hash-object -w --stdin)" | g mktree)
  debian=$(printf '040000 tree %s\tchangelog\n' "$dir_tree" | g mktree)
  odd=$(g ls-tree v2.2.16 | grep -v $'\tdebian$' | { cat; printf '040000 tree %s\tdebian\n' "$debian"; } | g mktree)
  odd=$(GIT_COMMITTER_DATE="1700000300 +0000" g commit-tree -p v2.2.16 -m odd "$odd")
  refused "a commit whose debian/changelog is a directory" \
    "FENU_GIT_REF: nothing names the version of $odd: it is not a tag that reads as a version (2.2.17, v2.2.17, fenu-2.2.17, debian/2.2.17-1, upstream/2.2.17), and debian/changelog at $odd is a directory, not a changelog. Give the version with -DFENU_VERSION=... (The cache keeps what was given: configure again with another value, or with -UFENU_GIT_REF to clear it.)" \
    -DFENU_TREE="$repo" "-DFENU_GIT_REF=$odd"

  # Not given, the version is the one the tag's changelog names.
  check "without FENU_VERSION, the tag's version" \
    configure "$bg" -DFENU_TREE="$repo" -DFENU_GIT_REF=v2.2.15
  check "which the configuration names, with where it was taken from" \
    grep -qF "FENU_VERSION: 2.2.15, the version the tag v2.2.15 names" "$work/configure.log"
  cmake --build "$bg" >/dev/null
  check "and the executable reports" test "$("$bg/fenu-src" --version)" = "fenu 2.2.15"
  check "the manual page names it, dated as the tag's commit" \
    grep -qx '\.TH FENU-SRC 1 2020-09-13 "fenu-src 2\.2\.15" "User Commands"' "$bg/fenu-src.1"
  g archive --format=tar.gz v2.2.15 >"$work/v2.2.15.tar.gz"
  check "an annotated tag carries its commit's archive" cmp "$bg/payload.tar.gz" "$work/v2.2.15.tar.gz"

  # Nor does the machine's own git configuration, /etc/gitconfig, change
  # what is packed (a tar.umask there would give other modes): tried in a
  # mount namespace of its own, where the test may write one.
  if [ "$(id -u)" = 0 ] && unshare -m true 2>/dev/null; then
    unshare -m bash -c 'etc=$(mktemp -d) && cp -a /etc/. "$etc" && mount --bind "$etc" /etc &&
      printf "[tar]\n\tumask = 0077\n" >/etc/gitconfig &&
      git -C "$3" archive --format=tar.gz v2.2.16 >"$4/system.tar.gz" &&
      cmake -S "$0" -B "$1" -G Ninja -DFENU_TESTS=OFF "-DFENU_TREE=$3" -DFENU_GIT_REF=v2.2.16 >/dev/null 2>&1 &&
      cmake --build "$1" >/dev/null 2>&1' "$src" "$bg" "" "$repo" "$work"
    check "(git archive itself follows the machine's /etc/gitconfig)" \
      bash -c '! cmp -s "$0" "$1"' "$work/system.tar.gz" "$work/v2.2.16.tar.gz"
    check "the machine's /etc/gitconfig leaves the payload as it was" \
      cmp "$bg/payload.tar.gz" "$work/v2.2.16.tar.gz"
  else
    echo "skipped: the machine's git configuration (needs root and unshare, to write /etc/gitconfig apart)"
  fi

  # The notices name the commit alone, whatever git does not track; a
  # change to a tracked file is carried beside it, as a patch.
  checkout="$work/checkout"
  source "$src/testutil/sources.sh"
  copy_sources "$src" "$checkout"
  gc() { GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null git -C "$checkout" -c user.name=t -c user.email=t@e "$@"; }
  gc init -q && gc add -A && gc commit -qm checkout
  echo "untracked" >"$checkout/untracked.txt"
  cmake -S "$checkout" -B "$work/b-checkout" -G Ninja -DFENU_TESTS=OFF >"$work/configure.log" 2>&1
  check "an untracked file: the notices name the commit alone" \
    test "$(head -n 1 "$work/b-checkout/source-commit.txt")" = "$(gc rev-parse HEAD)"
  echo "changed" >>"$checkout/README.md"
  cmake --build "$work/b-checkout" --target fenu-release-source >"$work/build.log" 2>&1
  patch="$work/b-checkout/fenu-src-$(gc rev-parse --short=12 HEAD)-uncommitted.patch"
  check "a changed tracked file: carried in a patch beside the commit's files" \
    grep -qx "+changed" "$patch"
  check "(the untracked file in neither)" bash -c '! grep -q untracked "$0"' "$patch"

  # git reads FENU_TREE's repository whatever the environment says: not the
  # repository GIT_DIR names, nor another index or object store.
  other="$work/other"
  mkdir "$other" && git -C "$other" init -q &&
    GIT_CONFIG_NOSYSTEM=1 git -C "$other" -c user.name=t -c user.email=t@e commit -q --allow-empty -m other
  check "a configuration with GIT_DIR naming another repository" \
    env "GIT_DIR=$other/.git" "GIT_WORK_TREE=$other" "GIT_INDEX_FILE=$other/.git/index" \
    "GIT_OBJECT_DIRECTORY=$other/.git/objects" GIT_CONFIG_COUNT=1 GIT_CONFIG_KEY_0=tar.umask \
    GIT_CONFIG_VALUE_0=0 bash -c 'cmake -S "$0" -B "$1" -G Ninja -DFENU_TESTS=OFF "-DFENU_TREE=$2" \
      -DFENU_GIT_REF=v2.2.16 >/dev/null 2>&1 && cmake --build "$1" >/dev/null 2>&1' "$src" "$bg" "$repo"
  check "carries FENU_TREE's commit, as git archive writes it" cmp "$bg/payload.tar.gz" "$work/v2.2.16.tar.gz"

  # Only the commit counts: attributes kept beside it, in .git/info/attributes
  # or a repository's core.attributesFile, change what git archive writes but
  # not the payload.
  printf 'README.md export-ignore\n/docs/commit.txt export-subst\n' >"$repo/.git/info/attributes"
  printf 'debian/** export-ignore\n' >"$work/attributes"
  g config core.attributesFile "$work/attributes"
  g archive --format=tar.gz v2.2.16 >"$work/v2.2.16-attributes.tar.gz"
  check "(git archive itself follows those attributes)" \
    bash -c '! cmp -s "$0" "$1"' "$work/v2.2.16.tar.gz" "$work/v2.2.16-attributes.tar.gz"
  configure "$bg" -DFENU_TREE="$repo" -DFENU_GIT_REF=v2.2.16
  cmake --build "$bg" >/dev/null
  check "attributes outside the commit leave the payload as it was" \
    cmp "$bg/payload.tar.gz" "$work/v2.2.16.tar.gz"
  rm "$repo/.git/info/attributes"
  g config --unset core.attributesFile

  refused "a ref that is an option" 'FENU_GIT_REF must name a tag, branch or commit, not "--output=x"' \
    -DFENU_TREE="$repo" -DFENU_GIT_REF=--output=x
  refused "a ref that names no commit" "FENU_GIT_REF: v9 names no commit" -DFENU_TREE="$repo" -DFENU_GIT_REF=v9
  refused "a tree that is not the top of a repository" "must be the top of a git repository" \
    -DFENU_TREE="$repo/debian" -DFENU_GIT_REF=v2.2.16
  refused "a time set beside the ref" "FENU_COMMENT and FENU_MTIME do not go with FENU_GIT_REF" \
    -DFENU_TREE="$repo" -DFENU_GIT_REF=v2.2.16 -DFENU_MTIME=5
  refused "a comment set beside the ref" "FENU_COMMENT and FENU_MTIME do not go with FENU_GIT_REF" \
    -DFENU_TREE="$repo" -DFENU_GIT_REF=v2.2.16 -DFENU_COMMENT=0123456789abcdef0123456789abcdef01234567
  # Commits made of v2.2.16's tree and more, without touching the work tree.
  commit_with() {  # commit_with TAG ROOT-ENTRY...: v2.2.16's tree with the entries added at its top
    local tree commit
    tree=$({ g ls-tree v2.2.16 && printf '%s\n' "${@:2}"; } | g mktree)
    commit=$(GIT_COMMITTER_DATE="1700000100 +0000" g commit-tree -p v2.2.16 -m "$1" "$tree")
    g tag "$1" "$commit"
  }
  # Symbolic links are carried as git archive writes them.
  commit_with v2.2.16-links "120000 blob $(printf README.md | g hash-object -w --stdin)"$'\t'"link" \
    "120000 blob $(printf missing | g hash-object -w --stdin)"$'\t'"dangling"
  configure "$bg" -DFENU_TREE="$repo" -DFENU_GIT_REF=v2.2.16-links -DFENU_VERSION=2.2.16
  check "a tag holding symbolic links builds" cmake --build "$bg"
  g archive --format=tar.gz v2.2.16-links >"$work/links.tar.gz"
  check "its payload is git archive's, byte for byte" cmp "$bg/payload.tar.gz" "$work/links.tar.gz"
  # Submodules whose commits are nowhere at hand (no repository, no
  # checkout): the build names each, with the command that fetches them;
  # FENU_GIT_SUBMODULES=OFF carries them as git archive does, saying so.
  commit_with v2.2.16-submodules "160000 commit $(g rev-parse 'v2.2.15^{commit}')"$'\t'"vendor" \
    "160000 commit $(g rev-parse 'v2.2.15^{commit}')"$'\t'"other"
  check "a tag holding submodules configures" \
    configure "$bg" -DFENU_TREE="$repo" -DFENU_GIT_REF=v2.2.16-submodules -DFENU_VERSION=2.2.16
  check "saying it carries them" grep -qF "records submodules, each carried at the commit it records, from its repository in $repo: other, vendor" <(tr -s '\n ' '  ' <"$work/configure.log")
  check "whose commits are not at hand: the build fails" bash -c '! cmake --build "$0" >"$1" 2>&1' "$bg" "$work/build.log"
  check "naming each, and the command that fetches them" grep -qF "the commits these submodules record are not in their repositories here: fenu-pack: other (commit $(g rev-parse 'v2.2.15^{commit}')) fenu-pack: vendor (commit $(g rev-parse 'v2.2.15^{commit}')) fenu-pack: fetch them with: git -C '$repo' submodule update --init --recursive" <(tr -s '\n ' '  ' <"$work/build.log")
  check "leaving no part of the payload behind" \
    bash -c '! ls -a "$0" | grep -E "^payload-unchecked\.tar\.gz\."' "$bg"
  configure "$bg" -DFENU_GIT_SUBMODULES=OFF
  check "FENU_GIT_SUBMODULES=OFF says they are left out" grep -qF "FENU_GIT_SUBMODULES is OFF: the submodules of v2.2.16-submodules are left out, an empty directory each, as git archive writes them: other, vendor" <(tr -s '\n ' '  ' <"$work/configure.log")
  cmake --build "$bg" >/dev/null
  g archive --format=tar.gz v2.2.16-submodules >"$work/submodules.tar.gz"
  check "and carries git archive's bytes" cmp "$bg/payload.tar.gz" "$work/submodules.tar.gz"
  configure "$bg" -DFENU_GIT_SUBMODULES=ON -UFENU_VERSION

  # A partial (blobless) clone: git fetches what it lacks from its remote,
  # as git archive there would; the changelog read at configuration is
  # the tag's, not "no debian/changelog". Its remote gone, the build fails
  # naming the partial clone, and leaves no part of the payload behind.
  g config uploadpack.allowfilter true
  g branch -q -f main-line v2.2.16
  partial="$work/partial clone"
  git clone -q --no-local --filter=blob:none --no-checkout "file://$repo" "$partial"
  check "(the clone lacks the tag's blobs)" \
    test "$(git -C "$partial" rev-list --objects --missing=print origin/main-line | grep -c '^?')" -gt 10
  check "a partial clone's branch configures" \
    configure "$bg" "-DFENU_TREE=$partial" -DFENU_GIT_REF=origin/main-line
  check "said to be a partial clone, with its remote" \
    grep -qF "FENU_TREE is a partial clone: git fetches the objects it lacks from origin when it needs them" "$work/configure.log"
  check "its version read from its changelog" \
    grep -qF "FENU_VERSION: 2.2.16, the version debian/changelog at origin/main-line names" "$work/configure.log"
  cmake --build "$bg" >/dev/null
  check "its payload is git archive's of the branch" cmp "$bg/payload.tar.gz" "$work/v2.2.16.tar.gz"
  check "(and the clone itself still lacks them: git fetched into the build's repository)" \
    test "$(git -C "$partial" rev-list --objects --missing=print origin/main-line | grep -c '^?')" -gt 10
  g tag v2.2.16-later "$(GIT_COMMITTER_DATE="1700000400 +0000" g commit-tree -p v2.2.16 -m later "$(
    { g ls-tree v2.2.16 && echo "100644 blob $(echo later | g hash-object -w --stdin)"$'\t'"later"; } | g mktree)")"
  git -C "$partial" fetch -q origin tag v2.2.16-later
  configure "$bg" "-DFENU_TREE=$partial" -DFENU_GIT_REF=v2.2.16-later
  mv "$repo" "$repo.away"
  check "its remote gone, the build fails" bash -c '! cmake --build "$0" >"$1" 2>&1' "$bg" "$work/build.log"
  mv "$repo.away" "$repo"
  check "naming the partial clone and the ways out" grep -qF "$partial is a partial clone, whose missing objects git fetches from its remote origin: build again where git reaches it, or carry a full clone" <(tr -s '\n ' '  ' <"$work/build.log")
  check "leaving no part of the payload behind" \
    bash -c '! ls -a "$0" | grep -E "^payload-unchecked\.tar\.gz\."' "$bg"

  # export-subst: placeholders of the commit expand as git archive expands
  # them; those that read refs (%d, %D, %(describe)) expand empty, since the
  # build's own repository has none, where git archive in the original
  # repository names the tag.
  subst=$(printf '%s\n' 'H=$Format:%H$ ci=$Format:%ci$ d=$Format:%d$ D=$Format:%D$ describe=$Format:%(describe)$' |
    g hash-object -w --stdin)
  attributes=$(printf 'substituted export-subst\n' | g hash-object -w --stdin)
  commit_with v2.2.16-subst "100644 blob $subst"$'\t'"substituted" "100644 blob $attributes"$'\t'".gitattributes"
  configure "$bg" -DFENU_TREE="$repo" -DFENU_GIT_REF=v2.2.16-subst
  cmake --build "$bg" >/dev/null
  (cd "$work" && "$bg/fenu-src" --extract "$work/out-subst" >/dev/null)
  check "export-subst: the commit's placeholders as git archive expands them, those of refs empty" \
    test "$(cat "$work/out-subst/substituted")" = \
    "H=$(g rev-parse 'v2.2.16-subst^{commit}') ci=2023-11-14 22:15:00 +0000 d= D= describe="
  check "(git archive in the repository itself names the tag there)" \
    bash -c 'g() { GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null git -C "$0" "$@"; }
             g archive v2.2.16-subst substituted | tar -xOf - | grep -qF "d= (tag: v2.2.16-subst)"' "$repo"

}

"part_$part"
finish "build_settings_$part"
