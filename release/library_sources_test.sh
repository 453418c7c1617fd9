#!/usr/bin/env bash
# The libraries' sources, fetched and verified as the release fetches them
# (fenu-decide's notices command, through toolchains/debian.sh and apt),
# from a Debian archive made here, signed with a key of its own, and served
# on 127.0.0.1 (release/archive_server.py), for the notices of a link that
# took a library of a sysroot's package built from it: a real source
# package, made by dpkg-source, lands in dist/sources/ (fenu-decide's dist
# command) with the notices naming each file; a second release downloads
# nothing; and each way the archive or a held package can be wrong fails,
# naming the package and what to do, leaving the last release as it was:
# an index signed by a key apt was not given, a file whose bytes are not
# the index's, a .dsc that disagrees with the index, a version the archive
# no longer has (unless held, its .dsc signed by its uploader), a server
# that stops answering (bounded in time), and an interrupt, which ends apt
# with the tool.
#
#   library_sources_test.sh SOURCE_DIR FENU_DECIDE
set -uo pipefail
source "$1/testutil/check.sh"
src=$1
tool=$2
for program in gpg gpgv dpkg-source dpkg-scansources apt-get python3; do
  if ! command -v "$program" >/dev/null; then
    echo "skipped: $program is not installed (gpg, dpkg-dev, apt, python3)"
    exit 77
  fi
done
work=$(mktemp -d)
server_pid=
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null; fi
  GNUPGHOME="$work/gnupg" gpgconf --kill gpg-agent 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
log() { "$@" >>"$work/setup.log" 2>&1 || { cat "$work/setup.log"; echo "FAILED: $*"; exit 1; }; }
fails() { ! "$@"; }

# Keys: the archive's, another apt is never given, and an uploader's.
export GNUPGHOME="$work/gnupg"
mkdir -m 700 "$GNUPGHOME"
for who in archive other uploader; do
  log gpg --batch --passphrase '' --quick-gen-key "$who <$who@example.org>" ed25519 sign never
  gpg --batch --export "$who@example.org" >"$work/$who.gpg"
done

# A source package as Debian's are made: upstream's tarball and Debian's
# directory, by dpkg-source; 1.0-1 in the archive, 0.9-1 held alone.
package() {  # package VERSION
  local upstream=${1%-*} dir="$work/build/fenu-demo-${1%-*}"
  mkdir -p "$dir/debian/source"
  echo "demo $upstream" >"$dir/README"
  (cd "$work/build" && tar -czf "fenu-demo_$upstream.orig.tar.gz" "fenu-demo-$upstream")
  echo "3.0 (quilt)" >"$dir/debian/source/format"
  printf 'Source: fenu-demo\nMaintainer: M <m@example.org>\n\nPackage: fenu-demo\nArchitecture: all\nDescription: demo\n demo\n' \
    >"$dir/debian/control"
  printf 'fenu-demo (%s) unstable; urgency=medium\n\n  * Demo.\n\n -- M <m@example.org>  Mon, 02 Mar 2026 10:00:00 +0000\n' \
    "$1" >"$dir/debian/changelog"
  printf '#!/usr/bin/make -f\n%%:\n\tdh $@\n' >"$dir/debian/rules"
  (cd "$work/build" && dpkg-source -b "fenu-demo-$upstream" >/dev/null 2>&1)
}
log mkdir -p "$work/build" "$work/archive/pool/main/f/fenu-demo" "$work/archive/dists/demo/main/source"
log package 1.0-1
log package 0.9-1
pool=$work/archive/pool/main/f/fenu-demo
cp "$work/build"/fenu-demo_1.0* "$pool/"
# The archive's index and its signed Release file.
index() {
  (cd "$work/archive" && dpkg-scansources pool >dists/demo/main/source/Sources 2>/dev/null)
  local sources=$work/archive/dists/demo/main/source/Sources
  {
    printf 'Origin: Demo\nSuite: demo\nCodename: demo\nComponents: main\nArchitectures: source\n'
    printf 'Date: Mon, 02 Mar 2026 10:00:00 UTC\nSHA256:\n'
    printf ' %s %s main/source/Sources\n' "$(sha256sum <"$sources" | cut -d ' ' -f 1)" "$(stat -c %s "$sources")"
  } >"$work/archive/dists/demo/Release"
  rm -f "$work/archive/dists/demo/InRelease"
  gpg --batch --yes --local-user archive@example.org --clearsign \
    --output "$work/archive/dists/demo/InRelease" "$work/archive/dists/demo/Release"
}
log index

python3 "$src/release/archive_server.py" "$work/archive" >"$work/port" 2>"$work/server.log" &
server_pid=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(cat "$work/port")
if [ -z "$port" ]; then cat "$work/server.log"; echo "FAILED: the archive's server starts"; exit 1; fi
lines() {  # lines KEYRING [PATH]: the sources list of the archive
  echo "deb-src [signed-by=$work/$1.gpg] http://127.0.0.1:$port/${2:-} demo main" >"$work/sources.list"
}

# An artifact whose link took libdemo.a of a sysroot's package, libdemo-dev,
# built from the source package fenu-demo: of terms unknown to the
# release, so its source is carried; and its copyright file refers to a
# licence text by its path on Debian.
sysroot=$work/sysroot
mkdir -p "$sysroot/usr/lib" "$sysroot/usr/share/doc/libdemo-dev" "$work/out"
: >"$sysroot/usr/lib/libdemo.a"
printf 'Copyright: demo\nLicense: GPL-2\n See /usr/share/common-licenses/GPL-2.\n' \
  >"$sysroot/usr/share/doc/libdemo-dev/copyright"
printf 'Archive member included to satisfy reference by file (symbol)\n\n%s(demo.o)\n%s\n\nLinker script and memory map\n\n' \
  "$sysroot/usr/lib/libdemo.a" "                              CMakeFiles/demo.dir/main.o (demo)" >"$work/demo.map"
notices() {  # notices VERSION: the link takes libdemo-dev at VERSION
  printf '/usr/lib/libdemo.a\tlibdemo-dev\t%s\tfenu-demo %s\t\n' "$1" "$1" >"$sysroot/packages.txt"
}
complete() {  # complete [OPTION...]: the notices into out/, with the cache cache/, then dist/
  (exec_complete "$@") >"$work/said" 2>&1 &&
    "$tool" dist "$work/dist" "$work/out/demo-notices.txt" --sources "$work/out/demo-notices.txt.sources" \
      >>"$work/said" 2>&1
}
exec_complete() {
  exec "$tool" notices --out "$work/out/demo-notices.txt" --sources-out "$work/out/demo-notices.txt.sources" \
    --map "$work/demo.map" --build "$work" --sysroot "$sysroot" --artifact demo --program demo-src \
    --name demo --version 1 --commit 0123 --source-archive fenu-src-0123-source.tar.gz \
    --license "$src/LICENSE" --carry REQUIRED --cache "$work/cache" --debian-sh "$src/toolchains/debian.sh" \
    --sources-list "$work/sources.list" --uploader-keyring "$work/${uploader:-uploader}.gpg" "$@"
}
said() { grep -qF -- "$1" "$work/said" || { cat "$work/said"; false; }; }

lines archive
notices 1.0-1
check "a source package the notices name is fetched" complete
dsc=fenu-demo_1.0-1.dsc
check "into dist/sources/: the .dsc and each file it lists, as the archive has them" \
  bash -c 'cd "$0/dist/sources" && for f in *; do cmp -s "$f" "$1/$f" || exit 1; done &&
           test "$(ls | tr "\n" " ")" = "fenu-demo_1.0-1.debian.tar.xz fenu-demo_1.0-1.dsc fenu-demo_1.0.orig.tar.gz "' \
  "$work" "$pool"
for file in "$dsc" fenu-demo_1.0.orig.tar.gz fenu-demo_1.0-1.debian.tar.xz; do
  check "the notices name sources/$file with its SHA-256" \
    grep -q "^  sources/$file  [0-9,]* bytes  SHA-256 $(sha256sum <"$pool/$file" | cut -d ' ' -f 1)\$" \
    "$work/out/demo-notices.txt"
done
check "and carry the licence text it refers to" \
  grep -qx "Licence text: /usr/share/common-licenses/GPL-2" "$work/out/demo-notices.txt"
check "which SHA256SUMS lists" \
  bash -c 'cd "$0/dist" && sha256sum --quiet -c SHA256SUMS && grep -q "  sources/$1\$" SHA256SUMS' "$work" "$dsc"
check "dpkg-source unpacks what was carried" \
  bash -c 'cd "$0" && dpkg-source -x "$0/dist/sources/$1" unpacked >/dev/null 2>&1 && test -f unpacked/README' \
  "$work" "$dsc"
# This project's changes not committed, named where their patch exists.
patch=$work/fenu-src-0123-uncommitted.patch
check "without a patch of changes not committed" complete --patch "$patch"
check "the notices name none" bash -c '! grep -q uncommitted "$0"' "$work/out/demo-notices.txt"
: >"$patch"
check "with one" complete --patch "$patch"
check "they name it, and how to apply it" \
  grep -qx "  built: fenu-src-0123-uncommitted.patch (git apply it in the directory fenu-src-0123-source.tar.gz unpacks into)" \
  "$work/out/demo-notices.txt"
rm "$patch"
: >"$work/requests.log"
check "the next release fetches nothing" complete
check "(the archive was asked for no file of it)" bash -c '! grep -q /pool/ "$0"' "$work/requests.log"
cp -r "$work/out" "$work/last"
cp -r "$work/dist" "$work/last-dist"
unchanged() { diff -r "$work/last" "$work/out" >/dev/null && diff -r "$work/last-dist" "$work/dist" >/dev/null; }
# What the cache holds is checked each time against the index: a file or a
# .dsc changed there (its size, and the files the .dsc lists, the same) is
# refused, naming it, and not replaced unasked.
for held in fenu-demo_1.0.orig.tar.gz "$dsc"; do
  cp "$work/cache/$held" "$work/held"
  sed -i '1s/./X/' "$work/cache/$held"
  check "a held $held changed is refused" fails complete
  check "naming it, and what to do" said "$work/cache/$held is not the file Debian's archive has for fenu-demo 1.0-1"
  check "(not replaced)" bash -c '! cmp -s "$0" "$1"' "$work/held" "$work/cache/$held"
  check "the release is left as it was" unchanged
  cp "$work/held" "$work/cache/$held"
done

# Each fault: it fails, saying what and what to do, and the release is as it was.
# An index read again (a version the last one lacks) whose Release file is
# now signed by another key: refused, not the last one used instead.
notices 0.9-1
gpg --batch --yes --local-user other@example.org --clearsign \
  --output "$work/archive/dists/demo/InRelease" "$work/archive/dists/demo/Release"
check "an index signed anew by another key is refused" fails complete
check "rather than the last one read used" said "whose signature verifies with Debian's archive keyring"
check "the release is left as it was" unchanged
log index
notices 1.0-1
rm -rf "$work/cache"
lines other
check "an index signed by a key apt was not given is refused" fails complete
check "naming why, and what to do" said "whose signature verifies with Debian's archive keyring"
check "apt's own word for it" said "NO_PUBKEY"
check "the release is left as it was" unchanged

lines archive
cp "$pool/fenu-demo_1.0.orig.tar.gz" "$work/orig"
printf X | dd of="$pool/fenu-demo_1.0.orig.tar.gz" bs=1 seek=100 conv=notrunc status=none
check "a file whose bytes are not the index's is refused" fails complete
check "naming the package" said "cannot download the source package fenu-demo 1.0-1 (linked into demo)"
check "and apt's word for it" said "Hash Sum mismatch"
check "and what to do" said "or set FENU_SOURCE_PACKAGES to a directory that holds fenu-demo_1.0-1.dsc"
check "the release is left as it was" unchanged
check "no file of it is left in the cache" test ! -e "$work/cache/fenu-demo_1.0.orig.tar.gz"
cp "$work/orig" "$pool/fenu-demo_1.0.orig.tar.gz"

# A .dsc that says its upstream tarball is other bytes than the index says.
cp "$pool/$dsc" "$work/dsc"
sed -i "s/^ [0-9a-f]\{64\} \([0-9]* fenu-demo_1.0.orig.tar.gz\)\$/ $(printf '0%.0s' $(seq 64)) \1/" "$pool/$dsc"
(cd "$work/archive" && dpkg-scansources pool 2>/dev/null) >"$work/index"
orig_sha=$(sha256sum <"$pool/fenu-demo_1.0.orig.tar.gz" | cut -d ' ' -f 1)
sed -i "s/^ 0\{64\} \([0-9]* fenu-demo_1.0.orig.tar.gz\)\$/ $orig_sha \1/" "$work/index"
cp "$work/index" "$work/archive/dists/demo/main/source/Sources"
sources=$work/archive/dists/demo/main/source/Sources
sed -i "s/^ [0-9a-f]\{64\} [0-9]* main\/source\/Sources\$/ $(sha256sum <"$sources" | cut -d ' ' -f 1) $(stat -c %s "$sources") main\/source\/Sources/" \
  "$work/archive/dists/demo/Release"
rm "$work/archive/dists/demo/InRelease"
gpg --batch --local-user archive@example.org --clearsign --output "$work/archive/dists/demo/InRelease" \
  "$work/archive/dists/demo/Release"
rm -rf "$work/cache"
check "a .dsc whose checksums are not the index's is refused" fails complete
check "naming the file they differ on" said "and Debian's index differ on fenu-demo_1.0.orig.tar.gz"
check "the release is left as it was" unchanged
cp "$work/dsc" "$pool/$dsc"
rm -rf "$work/cache"
log index

# A version the archive does not have: refused, with what to do; then held
# in the cache, its .dsc signed by its uploader, it is carried.
notices 0.9-1
check "a version the archive no longer has is refused" fails complete
check "naming it and what to do" said "fenu-demo 0.9-1 (linked into demo) is no longer in Debian's archive, and the release must carry its source: bring the machine up to date (apt-get update && apt-get upgrade) and build again, or set FENU_SOURCE_PACKAGES to a directory that holds fenu-demo_0.9-1.dsc and the files it lists"
check "the release is left as it was" unchanged
cp "$work/build"/fenu-demo_0.9* "$work/cache/"
gpg --batch --local-user uploader@example.org --clearsign --output "$work/cache/fenu-demo_0.9-1.dsc" \
  --yes "$work/build/fenu-demo_0.9-1.dsc"
check "held, its .dsc signed by its uploader, it is carried" complete
check "(in sources/)" test -f "$work/dist/sources/fenu-demo_0.9.orig.tar.gz"
uploader=other
check "and only by a keyring of uploaders it is given" fails complete
uploader=uploader
check "naming why" said "cannot be verified without it: its signature does not verify with $work/other.gpg"
echo "more" >>"$work/cache/fenu-demo_0.9.orig.tar.gz"
check "a held file that is not what its .dsc lists is refused" fails complete
check "naming it" said "fenu-demo_0.9.orig.tar.gz is"
rm -rf "$work/out" "$work/dist" && cp -r "$work/last" "$work/out" && cp -r "$work/last-dist" "$work/dist"

# A server that stops answering: the download ends within its time, and an
# interrupt ends it, and apt with it, at once.
rm -rf "$work/cache"
notices 1.0-1
lines archive stall/
check "a server that stops answering fails the release" fails complete --timeout 3
check "saying it did not answer in time, and what to do" said "did not end within 3 seconds"
check "(FENU_DOWNLOAD_TIMEOUT)" said "FENU_DOWNLOAD_TIMEOUT"
check "the release is left as it was" unchanged
running() { grep -qlF -- "$work/cache/apt" /proc/[0-9]*/cmdline 2>/dev/null; }
# Run as itself, not in a shell of the test's: the signal is the tool's.
(exec_complete --timeout 600 >"$work/said" 2>&1) &
pid=$!
for _ in $(seq 600); do running && break; sleep 0.1; done
check "(apt runs)" running
kill -INT "$pid"
wait "$pid"
check "an interrupt ends it as one" test $? = 130
check "and apt with it" fails running
check "the release is left as it was" unchanged
finish library_sources
