#!/usr/bin/env bash
# Every setting reaches what uses it as the one argument it is, whatever it
# holds: ";" (on which CMake splits a list, and a command line built from
# one), spaces and single quotes; in this build and in the builds it makes
# for the other architectures. A release of this machine and of 64-bit
# Windows, with a tree, a ready payload and each free-text setting so
# named, each checked where it shows. (The signing settings' own table is
# in authenticode_test.sh, FENU_TREE with a tag in payload/build_test.sh.)
# Configured as `cmake --preset release` configures, the release preset's
# settings read from CMakePresets.json: without FENU_RELEASE_ARCHES it
# releases every architecture; given once, the value stays through the
# preset's next configuration; the builds for other architectures require
# ISA-L where the release does, carry the libraries' sources as it does, and
# warn of no setting they do not use; the manual lists what the release
# publishes. And a build required to inflate
# with ISA-L that cannot build it fails, rather than falling back to zlib.
#
#   arguments_test.sh SOURCE_DIR
set -uo pipefail
here=$(dirname "$0")
source "$here/../testutil/check.sh"
src=$1
for tool in x86_64-w64-mingw32-g++-posix python3; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed (toolchains/install.sh)"
    exit 77
  fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset SOURCE_DATE_EPOCH

tree="$work/tree; 'x' y"
cp -r "$src/stand-in-tree" "$tree"
echo "the odd tree's own" >"$tree/docs/odd.txt"
description="a desk; top 'app'"
company="Acme; Sons & 'Co'"
copyright="© 2026 Acme; 'all' rights"
url="https://example.org/src;v=1 'x'"
commit="(a; b 'c')"
# The libraries' source packages, those of the suite's builds where it has
# them (linked: nothing is downloaded again).
packages="$work/source packages; 'x'"
mkdir -p "$packages"
if [ -d "${FENU_SOURCE_PACKAGES:-}" ]; then cp -rl "$FENU_SOURCE_PACKAGES/." "$packages/" 2>/dev/null || cp -r "$FENU_SOURCE_PACKAGES/." "$packages/"; fi
b="$work/b"
# What `cmake --preset release` gives on every configuration (the default
# preset's, which it inherits, and its own), in its build directory.
mapfile -t preset < <(python3 - "$src/CMakePresets.json" <<'PYTHON'
import json, sys
presets = {p["name"]: p for p in json.load(open(sys.argv[1]))["configurePresets"]}
values, name = {}, "release"
while name:
    values = {**presets[name].get("cacheVariables", {}), **values}
    name = presets[name].get("inherits")
for key, value in values.items():
    print(f"-D{key}={value}")
PYTHON
)
# (Where the suite's own build found no ISA-L, the release's cannot either.)
if [ -z "${FENU_ISAL_SOURCE:-}" ]; then preset+=(-DFENU_ISAL=AUTO); fi
cached() { sed -n "s/^$1:[A-Z]*=//p" "$b/CMakeCache.txt"; }
source "$src/toolchains/facts.sh"
facts_load || exit 1
native=$(dpkg --print-architecture)
every=()
while read -r arch; do
  if [ "$(fact "$arch" FENU_DEB_ARCH)" != "$native" ]; then every+=("$arch"); fi
done < <(architectures)
cmake -S "$src" -B "$b" -G Ninja "${preset[@]}" "-DFENU_TREE=$tree" >"$work/configure.log" 2>&1
check "the release preset's configuration releases every architecture but this machine's" \
  test "$(cached FENU_RELEASE_ARCHES)" = "$(IFS=';' && echo "${every[*]}")"
cmake -S "$src" -B "$b" "${preset[@]}" -DFENU_RELEASE_ARCHES=windows-x86_64 \
  "-DFENU_DESCRIPTION=$description" "-DFENU_COMPANY_NAME=$company" \
  "-DFENU_LEGAL_COPYRIGHT=$copyright" "-DFENU_SOURCE_URL=$url" "-DFENU_SOURCE_COMMIT=$commit" \
  "-DFENU_SOURCE_PACKAGES=$packages" >"$work/build.log" 2>&1 && cmake --build "$b" --target release >>"$work/build.log" 2>&1
status=$?
check "a release with every setting holding \";\", spaces and quotes builds" test "$status" = 0
[ "$status" = 0 ] || tail -n 30 "$work/build.log"
check "no build of it warns of a setting it was given and does not use" \
  bash -c '! grep -B2 -A4 "not used by the project" "$0"' "$work/build.log"
check "its builds for other architectures require ISA-L where it does" \
  test "$(release_setting "$b" FENU_ISAL)" = "$(cached FENU_ISAL)"
for setting in FENU_LIBRARY_SOURCES FENU_SOURCE_PACKAGES FENU_DOWNLOAD_TIMEOUT; do
  check "and carry the libraries' sources as it does ($setting)" \
    test "$(release_setting "$b" "$setting")" = "$(cached "$setting")"
done
cmake -S "$src" -B "$b" "${preset[@]}" >"$work/again.log" 2>&1
check "FENU_RELEASE_ARCHES, given once, stays through the preset's next configuration" \
  test "$(cached FENU_RELEASE_ARCHES)" = windows-x86_64
name=$(release_setting "$b" FENU_NAME)
version=$(release_setting "$b" FENU_VERSION)
check "the build says what it named the product ($name $version)" test -n "$name" -a -n "$version"
artifact=$name-src-$version
linux=$b/dist/$artifact-$(uname -m)-linux
exe=$b/dist/$artifact-x86_64-windows.exe
"$linux" --extract "$work/out" >/dev/null
while IFS='|' read -r setting where; do
  case $setting in
    FENU_TREE) shows() { grep -qx "the odd tree's own" "$work/out/docs/odd.txt"; } ;;
    FENU_DESCRIPTION) shows() { grep -qF "source tree of $name $version, $description, as" "$b/dist/$name-src.1"; } ;;
    FENU_COMPANY_NAME | FENU_LEGAL_COPYRIGHT)
      shows() {
        bash "$src/windows/pe_test.sh" "$exe" x86_64 x86_64-w64-mingw32-objdump "$name" "$version" \
          "$copyright" "$company" >"$work/pe.log" 2>&1 ||
          { grep FAILED "$work/pe.log"; return 1; }
      }
      ;;
    FENU_SOURCE_URL) shows() { grep -qxF "fenu-src, commit $commit: fenu-src-source.tar.gz, published with it and at $url" "$b/dist/$where"; } ;;
    FENU_SOURCE_COMMIT) shows() { grep -qF "fenu-src, commit $commit: " "$b/dist/$where"; } ;;
    FENU_SOURCE_PACKAGES)
      shows() { grep -qF $'\t'"$packages/glibc_" "$b/$where.sources" && test -n "$(ls "$b/dist/sources")"; }
      ;;
  esac
  check "$setting arrives whole ($where)" shows
done <<LIST
FENU_TREE|the tree the executable writes
FENU_DESCRIPTION|the manual page
FENU_COMPANY_NAME|the Windows executable's version information, made by its own build
FENU_LEGAL_COPYRIGHT|the Windows executable's version information, made by its own build
FENU_SOURCE_URL|$(basename "$linux")-notices.txt
FENU_SOURCE_URL|$artifact-x86_64-windows-notices.txt
FENU_SOURCE_COMMIT|$artifact-x86_64-windows-notices.txt
FENU_SOURCE_PACKAGES|$(basename "$linux")-notices.txt
LIST

# The manual lists the executables this release publishes, and no other;
# its example tag is in the README's form, the tree being no repository.
manual=$(tr '\n' ' ' <"$b/dist/$name-src.1")
check "the manual lists this release's Linux executable, for $(uname -m) alone" \
  grep -qF "This release has them for $(uname -m). " <<<"$manual"
check "and its Windows one" \
  grep -qF "Windows has \fB$artifact-x86_64-windows.exe\fR (64-bit Windows, Windows on ARM included), run from a console. It behaves" <<<"$manual"
check "and no other" bash -c '! grep -qE -- "-i686-windows|aarch64" <<<"$0"' "$manual"
check "its example tag is the version, as the README's are" \
  grep -qF -- "-DFENU_GIT_REF=$version" <<<"$manual"

# Required to inflate with ISA-L (as the release preset requires it), a
# build that cannot have its source fails, naming why, rather than
# inflating with zlib.
if [ -n "$(fact "$(arch_for "$(uname -m)" linux)" FENU_ISAL_CPU)" ]; then
  cmake -S "$src" -B "$work/no-isal" -G Ninja -DFENU_TESTS=OFF -DFENU_ISAL=ON \
    "-DFENU_ISAL_SOURCE=$work/no-such-source" >"$work/no-isal.log" 2>&1
  check "a build required to inflate with ISA-L that cannot have it fails" test $? != 0
  check "saying why" grep -qF "FENU_ISAL is ON, and ISA-L cannot be built: $work/no-such-source is no unpacked source" \
    <(tr -s '\n ' '  ' <"$work/no-isal.log")
else
  echo "skipped: ISA-L required where it cannot be had: $(uname -m) inflates with zlib"
fi

# A ready payload of such a path.
payload="$work/ready; 'p' q.tar.gz"
cp "$b/payload.tar.gz" "$payload"
check "a ready payload holding \";\", spaces and quotes in its path is carried" \
  bash -c 'cmake -S "$0" -B "$1" -DFENU_RELEASE_ARCHES= "-DFENU_PAYLOAD=$2" >"$3/build.log" 2>&1 &&
           cmake --build "$1" --target fenu-src >>"$3/build.log" 2>&1' "$src" "$b" "$payload" "$work"
check "(and written)" bash -c '"$0/fenu-src" --extract "$1/out2" >/dev/null && cmp "$1/out/docs/odd.txt" "$1/out2/docs/odd.txt"' \
  "$b" "$work"
finish release_arguments
