#!/usr/bin/env bash
# A signed release: with FENU_SIGNING_KEY, the release's SHA256SUMS gets a
# detached OpenPGP signature that gpg verifies, and that fails to verify
# once a byte of SHA256SUMS changes; a signing that fails leaves the last
# release as it was; without a key, no signature is written.
# The key is a throwaway one, made in a keyring of its own.
#
#   signature_test.sh SOURCE_DIR
set -uo pipefail
source "$(dirname "$0")/../testutil/check.sh"
src=$1
for tool in gpg gpg-agent; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed (Debian packages gpg, gpg-agent)"
    exit 77
  fi
done
work=$(mktemp -d)
export GNUPGHOME="$work/gnupg"
trap 'gpgconf --kill gpg-agent 2>/dev/null; rm -rf "$work"' EXIT
mkdir -m 700 "$GNUPGHOME"

# Its user ID holds ";", spaces and a quote: named by it, it is one argument.
uid="fenu release test; 'q'"
gpg --batch --quiet --pinentry-mode loopback --passphrase '' \
  --quick-generate-key "$uid <release-test@example.org>" ed25519 sign never \
  2>"$work/keygen.log" || { cat "$work/keygen.log"; echo "FAILED: making a throwaway key"; exit 1; }
key=$(gpg --batch --with-colons --list-secret-keys 2>/dev/null |awk -F: '$1 == "fpr" {print $10; exit}')

# The receiver's check (signatures_test.sh) takes a signature made by a
# key's signing subkey, as gpg makes it for a key whose primary key only
# certifies, and refuses one by another key.
subkey_uid="fenu release test, subkey <subkey-test@example.org>"
gpg --batch --quiet --pinentry-mode loopback --passphrase '' \
  --quick-generate-key "$subkey_uid" ed25519 cert never 2>>"$work/keygen.log"
subkey_key=$(gpg --batch --with-colons --list-secret-keys "$subkey_uid" 2>/dev/null | awk -F: '$1 == "fpr" {print $10; exit}')
gpg --batch --quiet --pinentry-mode loopback --passphrase '' \
  --quick-add-key "$subkey_key" ed25519 sign never 2>>"$work/keygen.log"
mkdir "$work/subkey-dist"
printf '%s  fenu-src\n' "$(printf fenu | sha256sum | cut -c 1-64)" >"$work/subkey-dist/SHA256SUMS"
subkey_signs() {  # subkey_signs KEY: SHA256SUMS.asc by KEY, checked as made by the subkey's key
  gpg --batch --yes --armor --local-user "$1" --output "$work/subkey-dist/SHA256SUMS.asc" \
    --detach-sign "$work/subkey-dist/SHA256SUMS" 2>>"$work/keygen.log" &&
    bash "$(dirname "$0")/signatures_test.sh" "$work/subkey-dist" "" "" "$subkey_key" "" "" "" \
      >"$work/subkey.log" 2>&1
}
fails() { ! "$@"; }
by_a_subkey() {  # by_a_subkey: SHA256SUMS.asc is made by another key than its primary one
  gpg --batch --status-fd 1 --verify "$work/subkey-dist/SHA256SUMS.asc" "$work/subkey-dist/SHA256SUMS" \
    2>/dev/null | awk '$2 == "VALIDSIG" && $3 != $12 {found = 1} END {exit !found}'
}
check "a signature by a signing subkey passes the receiver's check" subkey_signs "$subkey_key"
check "(made by the subkey)" by_a_subkey
check "one by another key does not" fails subkey_signs "$key"

build() {  # build DIR ARGS...: the release of this machine alone
  local dir=$1
  shift
  cmake -S "$src" -B "$dir" -G Ninja -DFENU_TESTS=OFF "$@" >"$work/build.log" 2>&1 &&
    cmake --build "$dir" --target release >>"$work/build.log" 2>&1 ||
    { tail -n 30 "$work/build.log"; return 1; }
}
b="$work/b"
d="$b/dist"
check "a release with FENU_SIGNING_KEY, a user ID holding \";\" and a quote, builds" \
  build "$b" "-DFENU_SIGNING_KEY=$uid"
check "it writes SHA256SUMS.asc, ASCII-armoured" \
  grep -q -- "-----BEGIN PGP SIGNATURE-----" "$d/SHA256SUMS.asc"
check "gpg verifies SHA256SUMS against it, made by the key" \
  bash -c 'gpg --batch --status-fd 1 --verify "$0/SHA256SUMS.asc" "$0/SHA256SUMS" 2>/dev/null |
           grep -q "^\[GNUPG:\] VALIDSIG $1 "' "$d" "$key"
cp "$d/SHA256SUMS" "$work/SHA256SUMS"
# One byte changed: the first digit of the first checksum.
first=$(head -c 1 "$work/SHA256SUMS")
if [ "$first" = 0 ]; then other=1; else other=0; fi
printf '%s' "$other" | dd of="$work/SHA256SUMS" bs=1 count=1 conv=notrunc status=none
check "a changed byte in SHA256SUMS fails verification" \
  bash -c '! gpg --batch --verify "$0/SHA256SUMS.asc" "$1" 2>/dev/null' "$d" "$work/SHA256SUMS"

# A signing that fails leaves dist/ as it was: the last release, whose
# signature still verifies what it lists; nothing of the failed one (its
# new SHA256SUMS, a half-written signature) is published beside it.
cp "$d/SHA256SUMS" "$work/SHA256SUMS.last"
cp "$d/SHA256SUMS.asc" "$work/SHA256SUMS.asc.last"
check "a release whose signing fails (no such key) fails" \
  fails build "$b" -DFENU_SIGNING_KEY=0000000000000000000000000000000000000000 -DFENU_MTIME=86400
check "saying so" grep -qF "cannot sign $d/SHA256SUMS with 0000000000000000000000000000000000000000" \
  <(tr -s '\n ' '  ' <"$work/build.log")
check "and that dist/ is left as it was" grep -qF "$d is left as it was: the last release made" \
  <(tr -s '\n ' '  ' <"$work/build.log")
check "dist/ holds the last release, its SHA256SUMS and signature as they were" \
  bash -c 'cmp -s "$0/SHA256SUMS" "$1/SHA256SUMS.last" && cmp -s "$0/SHA256SUMS.asc" "$1/SHA256SUMS.asc.last"' "$d" "$work"
check "whose signature verifies it" gpg --batch --quiet --verify "$d/SHA256SUMS.asc" "$d/SHA256SUMS"
check "and whose files match it" bash -c 'cd "$0" && sha256sum --quiet -c SHA256SUMS' "$d"
check "with nothing of the failed release beside it" test ! -e "$d.new" -a ! -e "$d/SHA256SUMS.asc.new"
check "signed again with the key" build "$b" "-DFENU_SIGNING_KEY=$key"
check "it verifies" gpg --batch --quiet --verify "$d/SHA256SUMS.asc" "$d/SHA256SUMS"

check "without the key, the release is built again" build "$b" -DFENU_SIGNING_KEY=
check "and carries no signature" test ! -e "$d/SHA256SUMS.asc"
finish release_signature
