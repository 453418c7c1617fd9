#!/usr/bin/env bash
# Sets a Debian 12 or 13 machine up for the cross builds of every
# architecture in toolchains/ (toolchains/facts.cmake): its cross compiler
# and what runs its programs here (FENU_DEB_COMPILER, FENU_DEB_EMULATOR:
# qemu-user-static; for Windows wine64, and wine32, which runs only where
# the kernel runs 32-bit x86 programs), with wine itself on PATH (Debian's
# wine, which names the loader by the alternatives system), and each Linux
# architecture known to apt (its -dev packages are unpacked by the build
# itself, not installed); for Windows also mingw-w64's zlib, and
# osslsigncode to sign the executables (libssl-dev for the build's check
# of what it signs), with libengine-pkcs11-openssl for a
# key on a PKCS#11 token (openssl makes the signing tests' certificates,
# softhsm2 their token, faketime their clock past a certificate's expiry).
# The machine's own architecture needs none of it: its g++ builds for it.
# An architecture the machine's Debian release has no packages for is left
# out, with the reason, unless its toolchain file names a release that has
# them. The architectures it adds to dpkg stay added (dpkg
# --remove-architecture undoes one once its packages are gone).
#
#   toolchains/install.sh
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
here=$(cd "$(dirname "$0")" && pwd)

apt-get update -qq
# CMake reads the toolchain files' facts.
if ! command -v cmake >/dev/null; then
  apt-get install -y -qq --no-install-recommends cmake >/dev/null
fi
source "$here/facts.sh"
facts_load
native=$(dpkg --print-architecture)
packages=()
while read -r arch; do
  deb_arch=$(fact "$arch" FENU_DEB_ARCH)
  if [ "$deb_arch" = "$native" ]; then continue; fi
  if [ -n "$deb_arch" ]; then
    from=$("$here/debian.sh" where "$deb_arch" "$(fact "$arch" FENU_DEB_SUITE | sed 's/^$/-/')")
    case $from in
      none:*) echo "left out: $arch: ${from#none: }"; continue ;;
      here) dpkg --add-architecture "$deb_arch" ;;
    esac
  fi
  for package in "$(fact "$arch" FENU_DEB_COMPILER)" "$(fact "$arch" FENU_DEB_EMULATOR)"; do
    # An emulator of another architecture's packages (wine32:i386) needs
    # that architecture known to apt.
    case $package in *:*) dpkg --add-architecture "${package#*:}" ;; esac
    if [[ " ${packages[*]} " != *" $package "* ]]; then packages+=("$package"); fi
  done
done < <(architectures)
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${packages[@]}" wine libz-mingw-w64-dev \
  osslsigncode openssl libssl-dev libengine-pkcs11-openssl softhsm2 faketime >/dev/null
if ! command -v wine >/dev/null; then
  echo "install.sh: Debian's wine is installed, and no wine is on PATH" >&2
  exit 1
fi
