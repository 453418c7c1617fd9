#!/usr/bin/env bash
# Where a target's packages come from, and what a failed download says:
# the package, the architecture, the release and apt's own error.
#
#   debian_test.sh SOURCE_DIR
set -uo pipefail
source "$1/testutil/check.sh"
debian=$1/toolchains/debian.sh
. /etc/os-release
if ! ls /var/lib/apt/lists/*_dists_"$VERSION_CODENAME"_*Release >/dev/null 2>&1; then
  echo "skipped: apt has no package lists for $VERSION_CODENAME here (apt-get update)"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
native=$(dpkg --print-architecture)

check "the machine's own architecture comes from its release" \
  test "$("$debian" where "$native" -)" = here
check "an architecture no release here has is left out, saying why" \
  test "$("$debian" where no-such-arch -)" = "none: Debian ${VERSION_ID:-$VERSION_CODENAME} ($VERSION_CODENAME) has no packages for no-such-arch"
check "unless the toolchain names a release that has it" \
  test "$("$debian" where no-such-arch trixie)" = trixie
# A name is an architecture only as a whole: one inside another's is not.
for part in "${native%?}" "${native#?}"; do
  check "$part, part of $native, is no architecture" \
    test "$("$debian" where "$part" -)" = "none: Debian ${VERSION_ID:-$VERSION_CODENAME} ($VERSION_CODENAME) has no packages for $part"
done
"$debian" download "$native" - "$work/debs" fenu-no-such-package 2>"$work/error"
check "a failed download fails" test $? = 1
check "and names the package, the architecture and the release" \
  grep -qF "cannot download fenu-no-such-package for $native from Debian" "$work/error"
check "and gives apt's own error" grep -q "^E: .*fenu-no-such-package" "$work/error"
"$debian" download no-such-arch - "$work/debs" zlib1g-dev 2>"$work/error"
check "an architecture left out is not downloaded" test $? = 2
check "and says why" grep -qF "cannot download zlib1g-dev for no-such-arch: Debian" "$work/error"

# A source package: the error names it; unpacked, it is the tree
# dpkg-source makes (Debian's patches applied), for the one this build took
# ISA-L from.
# The directory is given relative, as .ci/run gives it: apt is still
# asked, with the private state, and answers that it has no such package.
(cd "$work" && "$debian" source fenu-no-such-package src) >/dev/null 2>"$work/error"
check "a source package that cannot be had fails" test $? = 1
check "and names it" grep -qF "cannot download the source package fenu-no-such-package of Debian" "$work/error"
check "with apt's own answer about that package" grep -q "^E: .*source package.*fenu-no-such-package" "$work/error"
if [ -z "${FENU_ISAL_SOURCE:-}" ]; then
  echo "skipped: the unpacked source against dpkg-source's: this build links no ISA-L"
elif ! command -v dpkg-source >/dev/null; then
  echo "skipped: the unpacked source against dpkg-source's: dpkg-source is not installed (dpkg-dev)"
else
  dsc=$(ls "$FENU_ISAL_SOURCE"/../*.dsc | head -n 1)
  (cd "$work" && dpkg-source --no-check -x "$dsc" dpkg >/dev/null 2>&1)
  check "ISA-L's source is unpacked as dpkg-source unpacks it" \
    diff -r --exclude=.pc "$work/dpkg" "$FENU_ISAL_SOURCE"
fi
finish target_packages
