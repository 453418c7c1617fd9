#!/usr/bin/env bash
# Sets a Debian 12 machine up for the cross builds: the cross compilers, the
# emulator that runs their executables, and each target architecture known
# to apt (its -dev packages are unpacked by the build itself, not installed).
#
#   toolchains/install.sh
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
arches="arm64 armhf armel i386 ppc64el s390x mips64el"
for arch in $arches; do dpkg --add-architecture "$arch"; done
apt-get update -qq
apt-get install -y -qq --no-install-recommends qemu-user-static \
  g++-aarch64-linux-gnu g++-arm-linux-gnueabihf g++-arm-linux-gnueabi g++-i686-linux-gnu \
  g++-powerpc64le-linux-gnu g++-s390x-linux-gnu g++-mips64el-linux-gnuabi64 >/dev/null
