#!/usr/bin/env bash
# The whole release built once more, from a copy of the sources in another,
# deeper directory, with the same settings but for signing: every file of
# dist/ is the same bytes, but for the first's signatures (same_release.sh).
# From a checkout, the copy is what the release says its source is: a clone
# at the commit, with the first release's patch of the changes not
# committed, where it has one, applied; so the source it publishes is shown
# to build the same bytes.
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
source "$here/../testutil/sources.sh"

other="$work/a/much/deeper/place"
g() { env -i GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null PATH="$PATH" git "$@"; }
commit=$(sed -n 1p "$build/source-commit.txt")
top=$(g -C "$src" rev-parse --show-toplevel 2>/dev/null)
if [[ $commit =~ ^[0-9a-f]{40}$ ]] && [ "$(realpath "$src")" = "$(realpath "${top:-/nonexistent}")" ]; then
  patch=$build/dist/fenu-src-${commit:0:12}-uncommitted.patch
  if ! { g clone --quiet --shared --no-checkout "$src" "$other/src" &&
         g -C "$other/src" checkout --quiet --detach "$commit" &&
         if [ -e "$patch" ]; then g -C "$other/src" apply --binary "$patch"; fi; } \
         >"$work/copy.log" 2>&1; then
    cat "$work/copy.log"
    echo "FAILED: the release's own source, commit $commit and its patch, makes a checkout"
    exit 1
  fi
else
  copy_sources "$src" "$other/src"
fi
# The same settings: those of the build that fix what is built and carried.
cached() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
settings=(-DFENU_TESTS=OFF "-DFENU_RELEASE_ARCHES=$arches")
for name in CMAKE_BUILD_TYPE FENU_WERROR FENU_NAME FENU_VERSION FENU_DESCRIPTION FENU_PAYLOAD \
            FENU_PAYLOAD_CHECK FENU_GIT_REF FENU_COMMENT FENU_MTIME FENU_SOURCE_DATE_EPOCH \
            FENU_COMPANY_NAME FENU_LEGAL_COPYRIGHT FENU_SOURCE_URL FENU_ISAL FENU_LIBRARY_SOURCES \
            FENU_SOURCE_PACKAGES FENU_DOWNLOAD_TIMEOUT; do
  settings+=("-D$name=$(cached "$name")")
done
# The commit the first build's notices name, and its time: a copy of the
# sources has none.
settings+=("-DFENU_SOURCE_COMMIT=$(sed -n 1p "$build/source-commit.txt")"
           "-DFENU_SOURCE_COMMIT_TIME=$(sed -n 2p "$build/source-commit.txt")")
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
# The first's signed executables are the second's plus their signature, by
# the certificates the first was given.
options=(--certificates "$(cached FENU_WINDOWS_SIGNING_CERT)")
if [ -n "$(cached FENU_WINDOWS_TIMESTAMP_URL)" ]; then options+=(--timestamp); fi
if [ -n "$(cached FENU_WINDOWS_TIMESTAMP_CA)" ]; then
  options+=(--timestamp-ca "$(cached FENU_WINDOWS_TIMESTAMP_CA)")
fi
bash "$here/same_release.sh" "$build/dist" "$other/build/dist" "$build/fenu-check-signed" "${options[@]}"
