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
  # Name and version go into file names and the program's text: anything else is refused.
  for name in "" $'fe\nnu' 'fe;nu' 'fe"nu' 'fe$(id)nu' '-fenu' 'fe/nu'; do
    refused "FENU_NAME=$(printf %q "$name")" "FENU_NAME must be a name of letters, digits and . _ + -" \
      "-DFENU_NAME=$name"
  done
  for version in $'2.2.16\n' '2.2;16' '2.2"16' '2.$(id)' 'v2.2.16' '2.2.16/x' ' '; do
    refused "FENU_VERSION=$(printf %q "$version")" "FENU_VERSION must be a version of letters, digits" \
      "-DFENU_VERSION=$version"
  done
  refused "a lowercase comment one digit short" "FENU_COMMENT must be 40 lowercase hexadecimal digits" \
    -DFENU_COMMENT=0123456789abcdef0123456789abcdef0123456
  # The version is the upstream part: the epoch and the last -revision go, a
  # "-" inside the upstream version stays.
  cp -r "$work/tree" "$work/rc"
  sed -i '1s/(2\.2\.16-1)/(2.2.16-rc1-1)/' "$work/rc/debian/changelog"
  refused "a pre-release changelog for the release version" \
    "debian/changelog says version 2.2.16-rc1, but FENU_VERSION is 2.2.16" -DFENU_TREE="$work/rc" \
    -DFENU_VERSION=2.2.16
  check "a pre-release version with a \"-\" inside" \
    configure "$work/b-rc" -DFENU_TREE="$work/rc" -DFENU_VERSION=2.2.16-rc1
  # Not given, the version is the changelog's, and the configuration says so.
  check "without FENU_VERSION, the changelog's version" configure "$work/b-rc-default" -DFENU_TREE="$work/rc"
  check "and the configuration says where it was taken from" \
    grep -qF "FENU_VERSION: 2.2.16-rc1, the version $work/rc/debian/changelog names" "$work/configure.log"
  rm -rf "$work/rc/debian"
  configure "$work/b-rc" -DFENU_TREE="$work/rc" -DFENU_VERSION=2.2.16-rc1
  check "a tree without debian/changelog says the version check did not run" \
    grep -qF "The version check did not run: $work/rc has no debian/changelog" \
    <(tr -s '\n ' '  ' <"$work/configure.log")

  # A changelog whose newest entry is another version than the one given
  # stops the configuration.
  cp -r "$work/tree" "$work/old"
  sed -i '1s/(2\.2\.16-1)/(1:2.2.15-3)/' "$work/old/debian/changelog"
  check "a changelog of another version fails the configuration" \
    bash -c '! cmake -S "$0" -B "$1/b-old" -G Ninja -DFENU_TESTS=OFF -DFENU_TREE="$1/old" -DFENU_VERSION=2.2.16 >"$1/old.log" 2>&1' "$src" "$work"
  check "the failure names the changelog and both versions" \
    grep -q "debian/changelog says version 2.2.15, but FENU_VERSION is 2.2.16" \
    <(tr -s '\n ' '  ' <"$work/old.log")
  check "the version may be set to match" \
    configure "$work/b-old" -DFENU_TREE="$work/old" -DFENU_VERSION=2.2.15

  # The manual page is made for what the build carries.
  check "another product's name configures" configure "$work/b-name" -DFENU_NAME=acme
  check "and the manual page names it and its version" \
    bash -c 'grep -qx "Extracted acme source to acme-source" "$0" &&
             grep -q "^\.TH FENU-SRC 1 [0-9-]* \"fenu-src 2\.2\.16\"" "$0"' "$work/b-name/fenu-src.1"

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

  # A payload the executable would refuse is refused by the build, with the
  # executable's message; FENU_PAYLOAD_CHECK=OFF carries it all the same.
  : >"$work/empty.tar.gz"
  echo "not gzip" >"$work/text.tar.gz"
  cp "$work/ready.tar.gz" "$work/crc.tar.gz"
  crc_at=$(($(stat -c %s "$work/crc.tar.gz") - 8))
  printf '\xff' | dd of="$work/crc.tar.gz" bs=1 seek="$crc_at" conv=notrunc status=none
  { cat "$work/ready.tar.gz" && echo junk; } >"$work/trailing.tar.gz"
  tar -C "$work/ready" -czf "$work/unsafe.tar.gz" -P --transform 's|^sub|../sub|' sub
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
    configure "$b" "-DFENU_PAYLOAD=$payload" -DFENU_PAYLOAD_CHECK=OFF
    check "$name payload: carried with FENU_PAYLOAD_CHECK=OFF" cmake --build "$b" --target fenu-src
    check "$name payload: and the executable refuses it alike" \
      bash -c '[ "$(cd "$2" && "$0/fenu-src" --extract out-refused 2>&1)" = "$1" ]' "$b" "$message" "$work"
  done <<'LIST'
empty gzip: unexpected end of data
text gzip: incorrect header check
crc gzip: incorrect data check
trailing gzip: incorrect header check
unsafe unsafe archive path "../sub/"
sparse unsupported sparse archive member "sparse.bin"
LIST

  # Members that are neither directories nor regular files would be written
  # as empty files: refused, each named; FENU_PAYLOAD_CHECK=OFF carries them.
  mkdir -p "$work/kinds/sub"
  echo "ready" >"$work/kinds/sub/file"
  ln -s file "$work/kinds/sub/link"
  mkfifo "$work/kinds/fifo"
  tar --owner=0 --group=0 --sort=name -C "$work/kinds" -czf "$work/kinds.tar.gz" sub fifo
  configure "$b" "-DFENU_PAYLOAD=$work/kinds.tar.gz" -DFENU_PAYLOAD_CHECK=ON
  check "a payload holding a link and a FIFO: the build fails" \
    bash -c '! cmake --build "$0" >"$1/kinds-build.log" 2>&1' "$b" "$work"
  check "naming each" \
    grep -qF 'FENU_PAYLOAD: the executable would write these members as regular files, not as what they are: "sub/link": a symbolic link "fifo": a FIFO' \
    <(tr -s '\n ' '  ' <"$work/kinds-build.log")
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
  mkdir "$work/pdir"
  refused "a directory as FENU_PAYLOAD" "FENU_PAYLOAD: $work/pdir is a directory, not a payload.tar.gz" \
    "-DFENU_PAYLOAD=$work/pdir"
  check "with no hint that cannot work" bash -c '! grep -q FENU_PAYLOAD_CHECK "$0"' "$work/refused.log"
  configure "$b" -DFENU_PAYLOAD= -DFENU_PAYLOAD_CHECK=ON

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
  # must be given quoted.
  repo="$work/re\"po"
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

  check "the version check reads the changelog at the ref" \
    bash -c '! cmake -S "$0" -B "$1/b-git-old" -G Ninja -DFENU_TESTS=OFF -DFENU_TREE="$2" -DFENU_GIT_REF=v2.2.15 -DFENU_VERSION=2.2.16 >"$1/git-old.log" 2>&1' "$src" "$work" "$repo"
  check "and names the ref and both versions" \
    grep -q "debian/changelog at v2.2.15 says version 2.2.15, but FENU_VERSION is 2.2.16" \
    <(tr -s '\n ' '  ' <"$work/git-old.log")
  # Not given, the version is the one the tag's changelog names.
  rm -rf "$work/b-git-old"
  check "without FENU_VERSION, the tag's version" \
    configure "$work/b-git-old" -DFENU_TREE="$repo" -DFENU_GIT_REF=v2.2.15
  check "which the configuration names, with where it was taken from" \
    grep -qF "FENU_VERSION: 2.2.15, the version debian/changelog at v2.2.15 names" "$work/configure.log"
  cmake --build "$work/b-git-old" >/dev/null
  check "and the executable reports" test "$("$work/b-git-old/fenu-src" --version)" = "fenu 2.2.15"
  check "the manual page names it, dated as the tag's commit" \
    grep -qx '\.TH FENU-SRC 1 2020-09-13 "fenu-src 2\.2\.15" "User Commands"' "$work/b-git-old/fenu-src.1"
  g archive --format=tar.gz v2.2.15 >"$work/v2.2.15.tar.gz"
  check "an annotated tag carries its commit's archive" cmp "$work/b-git-old/payload.tar.gz" "$work/v2.2.15.tar.gz"

  # Only the commit counts: attributes kept beside it, in .git/info/attributes
  # or a repository's core.attributesFile, change what git archive writes but
  # not the payload.
  printf 'README.md export-ignore\n/docs/commit.txt export-subst\n' >"$repo/.git/info/attributes"
  printf 'debian/** export-ignore\n' >"$work/attributes"
  g config core.attributesFile "$work/attributes"
  g archive --format=tar.gz v2.2.16 >"$work/v2.2.16-attributes.tar.gz"
  check "(git archive itself follows those attributes)" \
    bash -c '! cmp -s "$0" "$1"' "$work/v2.2.16.tar.gz" "$work/v2.2.16-attributes.tar.gz"
  configure "$work/b-git-attr" -DFENU_TREE="$repo" -DFENU_GIT_REF=v2.2.16
  cmake --build "$work/b-git-attr" >/dev/null
  check "attributes outside the commit leave the payload as it was" \
    cmp "$work/b-git-attr/payload.tar.gz" "$work/v2.2.16.tar.gz"
  rm "$repo/.git/info/attributes"
  g config --unset core.attributesFile

  refused "a ref that is an option" 'FENU_GIT_REF must name a tag, branch or commit, not "--output=x"' \
    -DFENU_TREE="$repo" -DFENU_GIT_REF=--output=x
  refused "a ref that names no commit" "FENU_GIT_REF: v9 names no commit" -DFENU_TREE="$repo" -DFENU_GIT_REF=v9
  refused "a tree that is not the top of a repository" "must be the top of a git repository" \
    -DFENU_TREE="$repo/debian" -DFENU_GIT_REF=v2.2.16
  refused "a time set beside the ref" "FENU_COMMENT and FENU_MTIME do not go with FENU_GIT_REF" \
    -DFENU_TREE="$repo" -DFENU_GIT_REF=v2.2.16 -DFENU_MTIME=5
  ln -s ../README.md "$repo/docs/link"
  ln -s missing "$repo/dangling"
  g add docs/link dangling && g commit -qm links && g tag v2.2.16-links
  refused "a ref holding symbolic links" \
    "v2.2.16-links holds symbolic links, which the executable cannot write as links: dangling docs/link" \
    -DFENU_TREE="$repo" -DFENU_GIT_REF=v2.2.16-links

  # Commits made of v2.2.16's tree and more, without touching the work tree.
  commit_with() {  # commit_with TAG ROOT-ENTRY...: v2.2.16's tree with the entries added at its top
    local tree commit
    tree=$({ g ls-tree v2.2.16 && printf '%s\n' "${@:2}"; } | g mktree)
    commit=$(GIT_COMMITTER_DATE="1700000100 +0000" g commit-tree -p v2.2.16 -m "$1" "$tree")
    g tag "$1" "$commit"
  }
  # A submodule: git archive would leave its source out, as an empty directory.
  commit_with v2.2.16-submodules "160000 commit $(g rev-parse 'v2.2.15^{commit}')"$'\t'"vendor" \
    "160000 commit $(g rev-parse 'v2.2.15^{commit}')"$'\t'"other"
  refused "a ref holding submodules" \
    "v2.2.16-submodules holds submodules, whose source git archive leaves out (an empty directory for each): pack a checkout of the commit with its submodules checked out, with FENU_TREE and without FENU_GIT_REF: other vendor" \
    -DFENU_TREE="$repo" -DFENU_GIT_REF=v2.2.16-submodules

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
