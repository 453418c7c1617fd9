#!/usr/bin/env bash
# Authenticode signing of the release's Windows executables, as such: with
# FENU_WINDOWS_SIGNING_CERT and FENU_WINDOWS_SIGNING_KEY the x86-64 .exe is
# signed (SHA-256), verifies against the certificate, fails to once a byte
# changes, is what SHA256SUMS lists, and without its signature is the
# unsigned build byte for byte, so that anyone can check that a signed
# release is the reproducible one (release/same_release.sh says so, and
# not of one differing). A signing that fails (a key not the
# certificate's, a time stamp that cannot be had) leaves no .exe; signing
# files replaced by others, whatever their times, sign again; a key under
# a passphrase is refused unless the passphrase is given in a file. The
# certificates are throwaway ones, made here.
#
#   authenticode_test.sh SOURCE_DIR
set -uo pipefail
source "$(dirname "$0")/../testutil/check.sh"
src=$1
for tool in osslsigncode openssl x86_64-w64-mingw32-g++-posix; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed (toolchains/install.sh)"
    exit 77
  fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset SOURCE_DATE_EPOCH
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" -days 2 \
  -subj "/CN=fenu release test" -addext extendedKeyUsage=codeSigning 2>"$work/openssl.log" &&
  openssl genrsa -out "$work/other-key.pem" 2048 2>>"$work/openssl.log" &&
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/b-key.pem" -out "$work/b-cert.pem" -days 2 \
    -subj "/CN=fenu release test B" -addext extendedKeyUsage=codeSigning 2>>"$work/openssl.log" ||
  { cat "$work/openssl.log"; echo "FAILED: making a throwaway certificate"; exit 1; }

build() {  # build DIR ARGS...: the release of this machine and of 64-bit Windows
  local dir=$1
  shift
  cmake -S "$src" -B "$dir" -G Ninja -DFENU_TESTS=OFF -DFENU_RELEASE_ARCHES=windows-x86_64 "$@" \
    >"$work/build.log" 2>&1 &&
    cmake --build "$dir" --target release >>"$work/build.log" 2>&1 ||
    { tail -n 30 "$work/build.log"; return 1; }
}
fails() { ! "$@"; }
b="$work/b"
signing=("-DFENU_WINDOWS_SIGNING_CERT=$work/cert.pem" "-DFENU_WINDOWS_SIGNING_KEY=$work/key.pem")
verify() { osslsigncode verify -CAfile "$work/cert.pem" -in "$1" >"$work/verify.log" 2>&1; }

check "a release with the signing settings builds" build "$b" "${signing[@]}"
name=$(awk '$2 ~ /-x86_64-windows\.exe$/ {print $2}' "$b/SHA256SUMS")
exe="$b/$name"
unsigned="$b/release-windows-x86_64/$name"
check "its .exe verifies against the certificate" verify "$exe"
check "signed with SHA-256" grep -q "^Message digest algorithm  : SHA256" "$work/verify.log"
check "SHA256SUMS lists the signed file" \
  bash -c 'cd "$0" && grep -q " $1\$" SHA256SUMS && sha256sum --quiet --ignore-missing -c SHA256SUMS' "$b" "$name"
cp "$exe" "$work/changed.exe"
middle=$(($(stat -c %s "$exe") / 2))
printf '\x5a' | dd of="$work/changed.exe" bs=1 seek="$middle" conv=notrunc status=none
check "one changed byte fails verification" fails verify "$work/changed.exe"
osslsigncode remove-signature -in "$exe" -out "$work/removed.exe" >/dev/null 2>&1
check "without its signature it is the unsigned build, byte for byte" cmp "$work/removed.exe" "$unsigned"
check "which is not the signed file" fails cmp -s "$exe" "$unsigned"
# The release built again without signing, as the reproducibility check
# builds it: the same, the signature aside; and not once a byte differs.
mkdir "$work/unsigned-release"
while read -r _ file; do cp "$b/$file" "$work/unsigned-release/"; done <"$b/SHA256SUMS"
cp "$unsigned" "$work/unsigned-release/$name"
(cd "$work/unsigned-release" && awk '{print $2}' "$b/SHA256SUMS" | xargs sha256sum >SHA256SUMS)
same() { bash "$(dirname "$0")/same_release.sh" "$b" "$work/unsigned-release" >"$work/same.log" 2>&1; }
check "the signed release is the unsigned one, the signature aside" same
printf '\x5a' | dd of="$work/unsigned-release/$name" bs=1 seek="$middle" conv=notrunc status=none
(cd "$work/unsigned-release" && awk '{print $2}' "$b/SHA256SUMS" | xargs sha256sum >SHA256SUMS)
check "and not one whose .exe differs by a byte" fails same

# A time stamp that cannot be had (nothing listens there) fails the release
# and leaves no .exe.
check "a signing whose time stamp fails fails the release" \
  fails build "$b" "${signing[@]}" -DFENU_WINDOWS_TIMESTAMP_URL=http://127.0.0.1:9/
check "saying so" grep -qF "cannot sign $unsigned with $work/cert.pem and $work/key.pem" \
  <(tr -s '\n ' '  ' <"$work/build.log")
check "and leaves no .exe" test ! -e "$exe" -a ! -e "$exe.new"

check "a key that is not the certificate's fails the release" \
  fails build "$b" "-DFENU_WINDOWS_SIGNING_CERT=$work/cert.pem" "-DFENU_WINDOWS_SIGNING_KEY=$work/other-key.pem" \
  -DFENU_WINDOWS_TIMESTAMP_URL=
check "saying so" grep -qF "cannot sign $unsigned with $work/cert.pem and $work/other-key.pem" \
  <(tr -s '\n ' '  ' <"$work/build.log")
check "and leaves no .exe, signed, half-signed or stale" test ! -e "$exe" -a ! -e "$exe.new"
check "without the settings, the release is built again" \
  build "$b" -DFENU_WINDOWS_SIGNING_CERT= -DFENU_WINDOWS_SIGNING_KEY=
check "and carries the unsigned .exe" cmp "$exe" "$unsigned"

# The certificate and key replaced by another signer's, older files copied
# with their times (cp -p): the release is signed again, by the new signer.
mkdir "$work/signer"
cp -p "$work/cert.pem" "$work/signer/cert.pem" && cp -p "$work/key.pem" "$work/signer/key.pem"
check "signed by signer A" build "$b" "-DFENU_WINDOWS_SIGNING_CERT=$work/signer/cert.pem" \
  "-DFENU_WINDOWS_SIGNING_KEY=$work/signer/key.pem"
touch -d 2020-01-01 "$work/b-cert.pem" "$work/b-key.pem"
cp -p "$work/b-cert.pem" "$work/signer/cert.pem" && cp -p "$work/b-key.pem" "$work/signer/key.pem"
check "the files replaced by older ones: signed again" \
  bash -c 'cmake --build "$0" --target release >"$1/build.log" 2>&1' "$b" "$work"
check "by signer B" bash -c 'osslsigncode verify -CAfile "$0/b-cert.pem" -in "$1" >"$0/verify.log" 2>&1 &&
  grep -q "Subject: /CN=fenu release test B" "$0/verify.log"' "$work" "$exe"

# A key under a passphrase: refused when the build is configured, rather
# than asked for at a terminal in the middle of the build; read from a file.
openssl genrsa -aes256 -passout pass:fenu-secret -out "$work/locked-key.pem" 2048 2>/dev/null
openssl req -x509 -new -key "$work/locked-key.pem" -passin pass:fenu-secret -out "$work/locked-cert.pem" \
  -days 2 -subj "/CN=fenu release test, locked" -addext extendedKeyUsage=codeSigning 2>/dev/null
printf 'fenu-secret' >"$work/passphrase"
locked=("-DFENU_WINDOWS_SIGNING_CERT=$work/locked-cert.pem" "-DFENU_WINDOWS_SIGNING_KEY=$work/locked-key.pem")
check "a key under a passphrase, without one given, is refused" fails build "$b" "${locked[@]}"
check "at configuration, saying so" grep -qF "$work/locked-key.pem is protected by a passphrase" \
  <(tr -s '\n ' '  ' <"$work/build.log")
check "given in a file, it signs" build "$b" "${locked[@]}" "-DFENU_WINDOWS_SIGNING_PASSWORD_FILE=$work/passphrase"
check "and the .exe verifies" bash -c 'osslsigncode verify -CAfile "$0" -in "$1" >/dev/null 2>&1' \
  "$work/locked-cert.pem" "$exe"
check "the build does not keep the passphrase" bash -c '! grep -rq fenu-secret "$0/CMakeCache.txt" "$0/build.ninja"' "$b"
finish release_windows_signing
