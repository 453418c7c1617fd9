#!/usr/bin/env bash
# What only a whole build shows: the version check, rebuilding when the tree
# changes, the settings for the payload's time and comment, and carrying a
# ready payload byte for byte.
#
#   build_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source "$(dirname "$0")/../testutil/check.sh"
src=$1
build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
configure() {  # configure DIR ARGS...
  local dir=$1
  shift
  cmake -S "$src" -B "$dir" -G Ninja -DFENU_TESTS=OFF "$@" >"$work/configure.log" 2>&1
}
# The members' times and the comment, as GNU tar lists them.
member_times() { tar --full-time --utc -tvzf "$1" | awk '{print $4 " " $5}' | sort -u; }
comment_of() { { zcat "$1" || true; } | head -c 1024 | tail -c 512 | sed -n 's/^52 comment=\([0-9a-f]*\)$/\1/p'; }

cp -r "$src/stand-in-tree" "$work/tree"

# A changelog whose newest entry is another version stops the configuration.
cp -r "$work/tree" "$work/old"
sed -i '1s/(2\.2\.16-1)/(1:2.2.15-3)/' "$work/old/debian/changelog"
check "a changelog of another version fails the configuration" \
  bash -c '! cmake -S "$0" -B "$1/b-old" -G Ninja -DFENU_TESTS=OFF -DFENU_TREE="$1/old" >"$1/old.log" 2>&1' "$src" "$work"
check "the failure names the changelog and both versions" \
  grep -q "debian/changelog says version 2.2.15, but FENU_VERSION is 2.2.16" \
  <(tr -s '\n ' '  ' <"$work/old.log")
check "the version may be set to match" \
  configure "$work/b-old" -DFENU_TREE="$work/old" -DFENU_VERSION=2.2.15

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

# The payload's time and comment come from the settings; the default comment
# follows the content alone, whatever the time.
tree_comment=$(comment_of "$b/payload.tar.gz")
SOURCE_DATE_EPOCH=1700000000 configure "$b" -DFENU_TREE="$work/tree"
cmake --build "$b" --target "$b/payload.tar.gz" >/dev/null 2>&1 || cmake --build "$b" >/dev/null
check "SOURCE_DATE_EPOCH sets the time" \
  test "$(member_times "$b/payload.tar.gz")" = "2023-11-14 22:13:20"
check "and leaves the default comment as it was" test "$(comment_of "$b/payload.tar.gz")" = "$tree_comment"
configure "$b" -DFENU_MTIME=86400
cmake --build "$b" >/dev/null
check "FENU_MTIME sets the time" test "$(member_times "$b/payload.tar.gz")" = "1970-01-02 00:00:00"
check "and leaves the default comment as it was" test "$(comment_of "$b/payload.tar.gz")" = "$tree_comment"
configure "$b" -DFENU_COMMENT=0123456789abcdef0123456789abcdef01234567
cmake --build "$b" >/dev/null
check "FENU_COMMENT sets the comment" \
  test "$(comment_of "$b/payload.tar.gz")" = 0123456789abcdef0123456789abcdef01234567
check "a comment of the wrong form is refused" \
  bash -c '! cmake -S "$0" -B "$1" -DFENU_COMMENT=ABC >/dev/null 2>&1' "$src" "$b"

# A ready payload is carried byte for byte.
mkdir -p "$work/ready/sub"
echo "ready" >"$work/ready/sub/file"
tar --owner=0 --group=0 -C "$work/ready" -czf "$work/ready.tar.gz" sub
configure "$b" -DFENU_COMMENT= -DFENU_PAYLOAD="$work/ready.tar.gz"
cmake --build "$b" >/dev/null
check "FENU_PAYLOAD is embedded as it is" cmp -s "$b/payload.tar.gz" "$work/ready.tar.gz"
(cd "$work" && "$b/fenu-src" --extract "$work/out3" >/dev/null)
check "and extracted" test "$(cat "$work/out3/sub/file")" = ready

# Carrying a tag of a git repository: exactly what `git archive` writes for
# it, whatever the state of the work tree.
if ! command -v git >/dev/null; then
  echo "skipped: building from a git tag (git is not installed)"
  finish build_settings
fi
repo="$work/repo"
cp -r "$src/stand-in-tree" "$repo"
g() { GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null git -C "$repo" -c user.name=t -c user.email=t@example.org "$@"; }
sed -i '1s/(2\.2\.16-1)/(2.2.15-1)/' "$repo/debian/changelog"
g init -q && g add -A
GIT_COMMITTER_DATE="1600000000 +0000" g commit -qm 2.2.15 && g tag -a -m "fenu 2.2.15" v2.2.15
sed -i '1s/(2\.2\.15-1)/(2.2.16-1)/' "$repo/debian/changelog"
echo "added in 2.2.16" >>"$repo/README.md"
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
  bash -c '! cmake -S "$0" -B "$1/b-git-old" -G Ninja -DFENU_TESTS=OFF -DFENU_TREE="$2" -DFENU_GIT_REF=v2.2.15 >"$1/git-old.log" 2>&1' "$src" "$work" "$repo"
check "and names the ref and both versions" \
  grep -q "debian/changelog at v2.2.15 says version 2.2.15, but FENU_VERSION is 2.2.16" \
  <(tr -s '\n ' '  ' <"$work/git-old.log")
configure "$work/b-git-old" -DFENU_TREE="$repo" -DFENU_GIT_REF=v2.2.15 -DFENU_VERSION=2.2.15
cmake --build "$work/b-git-old" >/dev/null
g archive --format=tar.gz v2.2.15 >"$work/v2.2.15.tar.gz"
check "an annotated tag carries its commit's archive" cmp "$work/b-git-old/payload.tar.gz" "$work/v2.2.15.tar.gz"

refused() {  # refused WHAT SAYS ARGS...: the configuration fails, saying SAYS
  local what=$1 says=$2
  shift 2
  check "$what is refused" bash -c '! cmake -S "$0" -B "$1/b-refused" -G Ninja -DFENU_TESTS=OFF "${@:2}" >"$1/refused.log" 2>&1' "$src" "$work" "$@"
  check "$what: the message says why" grep -qF -- "$says" <(tr -s '\n ' '  ' <"$work/refused.log")
  rm -rf "$work/b-refused"
}
refused "a ref that is an option" 'FENU_GIT_REF must name a tag, branch or commit, not "--output=x"' \
  -DFENU_TREE="$repo" -DFENU_GIT_REF=--output=x
refused "a ref that names no commit" "FENU_GIT_REF: v9 names no commit" -DFENU_TREE="$repo" -DFENU_GIT_REF=v9
refused "a tree that is not the top of a repository" "must be the top of a git repository" \
  -DFENU_TREE="$repo/debian" -DFENU_GIT_REF=v2.2.16
refused "a time set beside the ref" "FENU_COMMENT and FENU_MTIME do not go with FENU_GIT_REF" \
  -DFENU_TREE="$repo" -DFENU_GIT_REF=v2.2.16 -DFENU_MTIME=5

finish build_settings
