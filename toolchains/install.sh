#!/usr/bin/env bash
# Sets a Debian 12 or 13 machine up for the cross builds: the emulator that
# runs their executables, the cross compiler of every architecture in
# toolchains/, and each architecture known to apt (its -dev packages are
# unpacked by the build itself, not installed); for Windows, mingw-w64 with
# its zlib, wine64 and wine32 to run the executables (the 32-bit one runs
# only where the kernel runs 32-bit x86 programs), and osslsigncode to sign
# them (libssl-dev for the build's check of what it signs), with
# libengine-pkcs11-openssl for a key on a PKCS#11 token (openssl
# makes the signing tests' certificates, softhsm2 their token, faketime
# their clock past a certificate's expiry). An architecture the machine's
# Debian release has no packages for is left out, with the reason, unless
# its toolchain file names a release that has them. The architectures it
# adds to dpkg stay added (dpkg --remove-architecture undoes one once its
# packages are gone).
#
#   toolchains/install.sh
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
here=$(cd "$(dirname "$0")" && pwd)
setting() { sed -n "s/^set($1 \(.*\))$/\1/p" "$2"; }

apt-get update -qq
compilers=()
for file in "$here"/*.cmake; do
  arch=$(setting FENU_DEB_ARCH "$file")
  [ -n "$arch" ] || continue
  suite=$(setting FENU_DEB_SUITE "$file")
  from=$("$here/debian.sh" where "$arch" "${suite:--}")
  case $from in
    none:*) echo "left out: $arch: ${from#none: }"; continue ;;
    here) dpkg --add-architecture "$arch" ;;
  esac
  compilers+=("g++-$(setting FENU_TRIPLET "$file")")
done
# wine32, for the 32-bit Windows executable, is i386's.
dpkg --add-architecture i386
apt-get update -qq
apt-get install -y -qq --no-install-recommends qemu-user-static "${compilers[@]}" \
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix libz-mingw-w64-dev wine64 wine32:i386 \
  osslsigncode openssl libssl-dev libengine-pkcs11-openssl softhsm2 faketime >/dev/null
