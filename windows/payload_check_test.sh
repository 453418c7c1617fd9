#!/usr/bin/env bash
# The build's payload check knows the target: a tree that the Linux
# executable writes whole but the Windows one would refuse (two names that
# differ only in letter case, a device name) is refused by a Windows build,
# and by a release's check for its Windows artifacts, with the Windows
# executable's message and the way out (no setting makes the Windows
# executable write it: the tree cannot be carried to Windows as it is);
# FENU_PAYLOAD_CHECK=OFF carries it all the same, to be refused when it
# runs.
#
#   payload_check_test.sh SOURCE_DIR WINDOWS_TOOLCHAIN_FILE
set -uo pipefail
source "$(dirname "$0")/../testutil/check.sh"
src=$1
toolchain=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset SOURCE_DATE_EPOCH

tree() {  # tree NAME FILE...: the stand-in tree with FILE... added
  local dir="$work/$1"
  cp -r "$src/stand-in-tree" "$dir"
  shift
  for file; do
    mkdir -p "$dir/$(dirname "$file")"
    echo "$file" >"$dir/$file"
  done
  echo "$dir"
}
case_tree=$(tree case docs/readme docs/README)
device_tree=$(tree device src/aux.c)

# A Windows build: its payload is checked with the Windows rules.
windows() {  # windows TREE ARGS...: configures and packs a Windows build of TREE
  cmake -S "$src" -B "$work/windows" -G Ninja "-DCMAKE_TOOLCHAIN_FILE=$toolchain" -DFENU_TESTS=OFF \
    "-DFENU_TREE=$1" "${@:2}" >"$work/log" 2>&1 &&
    cmake --build "$work/windows" --target fenu-payload-file >>"$work/log" 2>&1
}
says() { grep -qF -- "$1" <(tr -s '\n ' '  ' <"$work/log"); }
fails() { ! "$@"; }
check "a Windows build of the stand-in tree packs" windows "$src/stand-in-tree"
check "a Windows build of a tree with readme and README fails" fails windows "$case_tree"
check "with the Windows executable's message" says "the payload packed from $case_tree: the Windows executable would refuse this payload: archive path \"docs/readme\" differs only in letter case from \"docs/README\", written before: both would be one file here"
check "a Windows build of a tree with src/aux.c fails" fails windows "$device_tree"
check "with the Windows executable's message" says "the Windows executable would refuse this payload: unsafe archive path \"src/aux.c\""
check "saying the tree cannot be carried to Windows" says "This tree cannot be carried to Windows as it is."
check "and nothing of carrying it unchecked" fails says "FENU_PAYLOAD_CHECK=OFF"
check "with FENU_PAYLOAD_CHECK=OFF it is carried" windows "$device_tree" -DFENU_PAYLOAD_CHECK=OFF

# The payload follows what checks it: the host tools, built by a build of
# their own, and the check's script. A tool built anew (a changed name rule)
# checks the payload again; an unchanged one checks nothing.
check "the stand-in tree again, checked" windows "$src/stand-in-tree" -DFENU_PAYLOAD_CHECK=ON
rechecks() { cmake --build "$work/windows" --target fenu-payload-file 2>&1 | grep -q "Checking the payload"; }
check "building again checks nothing" fails rechecks
touch "$work/windows/host/fenu-check-payload"
check "a host check tool built anew checks the payload again" rechecks
inputs=$(cd "$work/windows" && ninja -t query payload.tar.gz)
check "the check's script is an input of the payload" grep -qF "$src/payload/check.cmake" <<<"$inputs"
check "and so is the host pack tool, of what it packs" \
  bash -c 'cd "$0" && ninja -t query payload-unchecked.tar.gz | grep -qF host/fenu-pack' "$work/windows"

# A release with a Windows artifact: the Linux build checks the payload for
# itself with its own rules, and for Windows with Windows'.
release() {  # release TREE [TARGET...]: the release's payload and its Windows check
  cmake -S "$src" -B "$work/release" -G Ninja -DFENU_TESTS=OFF -DFENU_RELEASE_ARCHES=windows-x86_64 \
    "-DFENU_TREE=$1" >"$work/log" 2>&1 &&
    cmake --build "$work/release" --target "${@:2}" >>"$work/log" 2>&1
}
check "a release of the stand-in tree passes both checks" \
  release "$src/stand-in-tree" fenu-payload-file fenu-payload-windows-check
# The whole release, as the maintainer builds it: it stops at the check,
# before any Windows executable is built.
check "a release with a Windows artifact, of a tree with readme and README, fails" \
  fails release "$case_tree" release
check "at the Windows check, with its message" says "the payload, for Windows: the Windows executable would refuse this payload: archive path \"docs/readme\""
check "and how to release the tree for Linux alone" \
  says "leave windows-x86_64 and windows-i686 out of FENU_RELEASE_ARCHES to release it for Linux alone"
check "(the Linux payload itself passed its own check)" test -f "$work/release/payload.tar.gz"
check "and no Windows executable was built" \
  bash -c '! ls "$0"/release-windows-x86_64/*.exe' "$work/release" 2>/dev/null
finish windows_payload_check
