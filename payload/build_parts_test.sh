#!/usr/bin/env bash
# Every part of payload/build_test.sh (each part_NAME function) is a test of
# this build, build_settings_NAME, registered or reported as skipped: a part
# written and never run would pass unseen.
#
#   build_parts_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
source "$1/testutil/check.sh"
parts=$(sed -n 's/^part_\([a-z_]*\)() {$/\1/p' "$1/payload/build_test.sh")
# Read from the test file CMake wrote, not asked of ctest: a ctest run in
# the build directory, even -N, rewrites its Testing/Temporary logs, which
# the running ctest writes to and reads its skip summary from.
registered=$(sed -n 's/^add_test(\[=\[build_settings_\([a-z_]*\)\]=\].*/\1/p' "$2/CTestTestfile.cmake")
check "build_test.sh has parts ($(echo $parts))" test -n "$parts"
for part in $parts; do
  check "part $part is the test build_settings_$part" grep -qx "$part" <<<"$registered"
done
finish build_settings_parts_registered
