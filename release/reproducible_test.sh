#!/usr/bin/env bash
# The whole release built once more, from a copy of the sources in another,
# deeper directory, with the same settings: every artifact is the same bytes.
#
#   reproducible_test.sh SOURCE_DIR BUILD_DIR [ARCH...]
set -uo pipefail
here=$(dirname "$0")
src=$1
build=$2
shift 2
arches=$(IFS=';' && echo "$*")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The project's sources: what git tracks or would track, or without git
# everything but the build directories.
copy_sources() {
  local src=$1 dir=$2
  mkdir -p "$dir"
  if git -C "$src" rev-parse --git-dir >/dev/null 2>&1; then
    git -C "$src" ls-files -z --cached --others --exclude-standard |
      (cd "$src" && tar --null -T - -cf -) | tar -xf - -C "$dir"
  else
    (cd "$src" && tar --exclude='./build' --exclude='./BUILD*' -cf - .) | tar -xf - -C "$dir"
  fi
}

other="$work/a/much/deeper/place"
copy_sources "$src" "$other/src"
# The same settings: those of the build that fix what is built and carried.
cached() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
settings=(-DFENU_TESTS=OFF "-DFENU_RELEASE_ARCHES=$arches")
for name in CMAKE_BUILD_TYPE FENU_WERROR FENU_NAME FENU_VERSION FENU_PAYLOAD FENU_PAYLOAD_CHECK \
            FENU_GIT_REF FENU_COMMENT FENU_MTIME FENU_SOURCE_DATE_EPOCH FENU_COMPANY_NAME \
            FENU_LEGAL_COPYRIGHT; do
  settings+=("-D$name=$(cached "$name")")
done
# The tree, unless it is the default one inside the sources.
tree=$(cached FENU_TREE)
if [ "$tree" != "$src/stand-in-tree" ]; then settings+=("-DFENU_TREE=$tree"); fi
if ! { cmake -S "$other/src" -B "$other/build" -G Ninja "${settings[@]}" &&
       cmake --build "$other/build" --target release; } \
       >"$work/build.log" 2>&1; then
  tail -n 40 "$work/build.log"
  echo "FAILED: the release builds in another directory"
  exit 1
fi
bash "$here/same_release.sh" "$build" "$other/build"
