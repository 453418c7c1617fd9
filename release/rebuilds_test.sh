#!/usr/bin/env bash
# What makes the build do its work again, read from its dependency graph
# (`ninja -t query`; nothing is built or touched): the payload is packed
# again when the pack tool or pack.cmake changed, and checked again when
# the check tool or check.cmake did; the notices are written again when
# LICENSE changed, and hold its text whole. And the tests that configure
# the project again are given this build's ISA-L source (FENU_ISAL_SOURCE),
# rather than each downloading it.
#
#   rebuilds_test.sh SOURCE_DIR BUILD_DIR PACK_TOOL CHECK_TOOL NOTICES [ISAL_SOURCE]
set -uo pipefail
source "$(dirname "$0")/../testutil/check.sh"
src=$1
build=$2
pack=$3
checker=$4
notices=$5
isal=${6:-}
if ! command -v ninja >/dev/null || [ ! -f "$build/build.ninja" ]; then
  echo "skipped: the build's graph is read with ninja, and this build is not ninja's"
  exit 77
fi

# The files whose change makes ninja build OUTPUT again: its explicit and
# implicit inputs (not the order-only ones, after "||"), as absolute paths.
inputs() {  # inputs OUTPUT
  ninja -C "$build" -t query "$1" |
    awk '/^  input:/ {on = 1; next} /^  outputs:/ {on = 0} on && $1 != "||" {print $NF}' |
    while read -r path; do
      case $path in /*) ;; *) path=$build/$path ;; esac
      realpath -m "$path"
    done
}
needs() {  # needs OUTPUT INPUT
  grep -qxF "$(realpath -m "$2")" <<<"$(inputs "$1")"
}

unchecked=$build/payload-unchecked.tar.gz
payload=$build/payload.tar.gz
check "a changed pack tool packs again ($pack)" needs "$unchecked" "$pack"
check "a changed payload/pack.cmake packs again" needs "$unchecked" "$src/payload/pack.cmake"
check "what is packed is checked" needs "$payload" "$unchecked"
check "a changed check tool checks again ($checker)" needs "$payload" "$checker"
check "a changed payload/check.cmake checks again" needs "$payload" "$src/payload/check.cmake"
check "an edited LICENSE writes the notices again" needs "$notices" "$src/LICENSE"
check "which hold LICENSE whole" \
  python3 -c 'import sys; sys.exit(open(sys.argv[1]).read() not in open(sys.argv[2]).read())' \
  "$src/LICENSE" "$notices"

if [ -z "$isal" ]; then
  echo "skipped: the tests' ISA-L source: this build links no ISA-L"
else
  # Every test of tests.cmake (those GoogleTest's discovery adds are named
  # SUITE.CASE, and build nothing), listed from a copy of the build's test
  # files: ctest run in the build directory itself, even to list, rewrites
  # the Testing/Temporary logs the running ctest writes to.
  listed=$(mktemp -d)
  trap 'rm -rf "$listed"' EXIT
  (cd "$build" && find . -name CTestTestfile.cmake -exec cp --parents {} "$listed" \;)
  missing=$(ctest --test-dir "$listed" --show-only=json-v1 2>/dev/null | python3 -c '
import json, sys
want = "FENU_ISAL_SOURCE=" + sys.argv[1]
for test in json.load(sys.stdin)["tests"]:
    if "." in test["name"] or test["name"].endswith("_NOT_BUILT"):
        continue
    env = next((p["value"] for p in test.get("properties", []) if p["name"] == "ENVIRONMENT"), [])
    if want not in env:
        print(test["name"])
' "$isal")
  check "every test that may build the project again is given its ISA-L source${missing:+ (not: $(tr '\n' ' ' <<<"$missing"))}" \
    test -z "$missing"
fi
finish rebuilds
