#!/usr/bin/env bash
# This project's source as the release packs it (release/source.cmake),
# from a checkout made here that holds what must never be published: an
# .env with a token, keys/pin.txt and keys/publisher-key.pem beside it, and
# a build directory named out; and from copies that are not checkouts.
# From the checkout: exactly the commit's files under one top directory,
# and the changes to tracked files not committed (a file changed, one
# deleted, one added to the index) in a patch, none where there are none;
# from a copy: what git would track there, without any build directory,
# whatever its name or depth; and a copy inside another checkout is a copy.
#
#   source_test.sh SOURCE_DIR PACK
set -uo pipefail
source "$1/testutil/check.sh"
src=$1
pack=$2
if ! command -v git >/dev/null; then
  echo "skipped: git is not installed"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
git=(env -i GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null "PATH=$PATH" git)
g() { "${git[@]}" -C "$repo" -c user.name=m -c user.email=m@example.org "$@"; }
log() { "$@" >>"$work/setup.log" 2>&1 || { cat "$work/setup.log"; echo "FAILED: $*"; exit 1; }; }

# packed DIR [COMMIT]: DIR packed into $work/out.tar.gz (top directory
# "top"), its patch $work/out.patch; the members, top/ taken off, sorted.
packed() {
  local dir=$1 commit=${2:-} gitcmd
  gitcmd=$(IFS=';' && echo "${git[*]}")
  if [ "${3:-}" = no-git ]; then gitcmd=; fi
  cmake "-DSOURCE=$dir" "-DBUILD=$dir/out" "-DOUT=$work/out.tar.gz" "-DPATCH=$work/out.patch" \
    -DTOP=top "-DPACK=$pack" "-DCOMMIT=$commit" "-DCOMMENT=$commit" -DMTIME=0 "-DGIT=$gitcmd" \
    -P "$src/release/source.cmake" >"$work/said" 2>&1 || { cat "$work/said"; return 1; }
  tar -tzf "$work/out.tar.gz" >"$work/members" || return 1
  if grep -v '^top/' "$work/members"; then echo "outside top/"; return 1; fi
  grep -v '/$' "$work/members" | sed 's|^top/||' | LC_ALL=C sort >"$work/files"
}
has() { grep -qxF "$1" "$work/files"; }
lacks() { ! has "$1"; }

repo=$work/product
mkdir -p "$repo/src" "$repo/docs"
echo "int main() {}" >"$repo/src/main.cc"
echo "notes" >"$repo/docs/notes.txt"
echo "old" >"$repo/docs/old.txt"
printf '*.log\n' >"$repo/.gitignore"
log g init -q
log g add -A
log g commit -qm one
commit=$(g rev-parse HEAD)
# What must never be published, beside it.
echo "TOKEN=secret" >"$repo/.env"
mkdir -p "$repo/keys" "$repo/out/CMakeFiles/x.dir"
echo "1234" >"$repo/keys/pin.txt"
echo "-----BEGIN PRIVATE KEY-----" >"$repo/keys/publisher-key.pem"
echo "CMAKE_HOME_DIRECTORY:INTERNAL=$repo" >"$repo/out/CMakeCache.txt"
for i in $(seq 100); do echo "$i" >"$repo/out/CMakeFiles/x.dir/$i.o"; done
echo "noise" >"$repo/build.log"

check "a clean checkout is packed" packed "$repo" "$commit"
check "exactly the commit's files" test "$(cat "$work/files")" = "$(g ls-tree -r --name-only "$commit" | LC_ALL=C sort)"
check "no patch: nothing is changed" test ! -e "$work/out.patch"
check "its state says so" grep -qx none "$work/out.patch.state"
check "and the files git does not track are said to be left out" \
  grep -q "git does not track them: .env, keys/, out/" "$work/said"

echo "int main() { return 1; }" >"$repo/src/main.cc"
rm "$repo/docs/old.txt"
echo "new" >"$repo/docs/new.txt"
log g add docs/new.txt
check "a checkout with changes not committed is packed" packed "$repo" "$commit"
check "the commit's files still, as the commit has them" \
  test "$(cat "$work/files")" = "$(g ls-tree -r --name-only "$commit" | LC_ALL=C sort)"
mkdir "$work/unpacked"
tar -xzf "$work/out.tar.gz" -C "$work/unpacked"
check "src/main.cc as committed" grep -qx "int main() {}" "$work/unpacked/top/src/main.cc"
check "the changes, in the patch" test -s "$work/out.patch"
check "which git applies" bash -c 'cd "$0/unpacked/top" && git apply --binary "$1"' "$work" "$work/out.patch"
check "giving what git tracks, as it is now" \
  diff -r -x .git -x .env -x keys -x out -x build.log "$repo" "$work/unpacked/top"
for secret in .env keys/pin.txt keys/publisher-key.pem out/CMakeCache.txt build.log; do
  check "$secret is in neither" bash -c '! grep -qxF "$0" "$1/files" && ! grep -qF "$0" "$1/out.patch"' \
    "$secret" "$work"
done
check "its state names it" test "$(cat "$work/out.patch.state")" = "$(sha256sum <"$work/out.patch" | cut -d ' ' -f 1)"
touch -d 2000-01-01 "$work/out.patch.state"
check "packed again, the same changes" packed "$repo" "$commit"
check "its state is not rewritten: what follows the patch does not run again" \
  test "$(stat -c %Y "$work/out.patch.state")" = "$(date -d 2000-01-01 +%s)"
log g commit -qam two
check "committed, and packed for the commit before" packed "$repo" "$commit"
check "the changes since that commit are the patch" test -s "$work/out.patch"
check "the commit the build was given, packed anew" packed "$repo" "$(g rev-parse HEAD)"
check "no patch" test ! -e "$work/out.patch"

# Copies that are not checkouts: what git would track there.
copy=$work/copy
mkdir -p "$copy"
(cd "$repo" && tar --exclude=./.git -cf - .) | tar -xf - -C "$copy"
mkdir -p "$copy/sub/any-name/CMakeFiles"
echo "x" >"$copy/sub/any-name/CMakeCache.txt"
echo "x" >"$copy/sub/any-name/CMakeFiles/y.o"
check "a copy that is not a checkout is packed" packed "$copy"
check "without its build directories, whatever their names" \
  bash -c '! grep -qE "^(out|sub/any-name)/" "$0"' "$work/files"
check "without what its .gitignore leaves out" lacks build.log
check "with every file git would track there" \
  bash -c 'for f in src/main.cc docs/notes.txt docs/new.txt .gitignore .env keys/pin.txt; do grep -qxF "$f" "$0" || exit 1; done' \
  "$work/files"
check "and no patch" test ! -e "$work/out.patch"
check "without git, a copy is packed" packed "$copy" "" no-git
check "still without its build directories" bash -c '! grep -qE "^(out|sub/any-name)/" "$0"' "$work/files"
check "(and .gitignore unread)" has build.log

# A copy inside another project's checkout is a copy: that checkout's
# commit is not its own.
outer=$work/outer
mkdir -p "$outer"
"${git[@]}" -C "$outer" init -q
echo "outer" >"$outer/outer.txt"
"${git[@]}" -C "$outer" add -A
"${git[@]}" -C "$outer" -c user.name=m -c user.email=m@example.org commit -qm outer
mv "$copy" "$outer/copy"
check "a copy inside another checkout is packed" packed "$outer/copy" "$("${git[@]}" -C "$outer" rev-parse HEAD)"
check "as a copy: its own files" has src/main.cc
check "not the other checkout's" lacks outer.txt
finish source_archive
