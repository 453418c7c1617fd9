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
finish target_packages
