#!/usr/bin/env bash
# A signed release's signatures, as a receiver checks them: SHA256SUMS.asc
# is a good OpenPGP signature of SHA256SUMS by the key the build was given
# (in the keyring the build used); each Windows executable carries an
# Authenticode signature (SHA-256) by the certificate the build was given
# (its hash, -require-leaf-hash), that verifies (against that certificate
# when it is its own root, as a throwaway one is, else against the
# machine's trusted roots), with a time stamp when the build was given a
# time-stamping service.
#
#   signatures_test.sh BUILD_DIR OPENPGP_KEY CERTIFICATE TIMESTAMP_URL
#
# Each may be empty: what was not signed is not checked.
set -uo pipefail
source "$(dirname "$0")/../testutil/check.sh"
build=$1
key=$2
certificate=$3
timestamp=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ -n "$key" ]; then
  fingerprint=$(gpg --batch --with-colons --fingerprint "$key" 2>/dev/null | awk -F: '$1 == "fpr" {print $10; exit}')
  check "SHA256SUMS.asc is a good signature of SHA256SUMS by $key ($fingerprint)" \
    bash -c 'gpg --batch --status-fd 1 --verify "$0/SHA256SUMS.asc" "$0/SHA256SUMS" 2>/dev/null |
             grep -q "^\[GNUPG:\] VALIDSIG $1 "' "$build" "$fingerprint"
fi

if [ -n "$certificate" ]; then
  # The certificate's own hash: each signature's signer must be it.
  leaf=$(openssl x509 -in "$certificate" -noout -fingerprint -sha256 | cut -d = -f 2 | tr -d :)
  for exe in $(awk '$2 ~ /\.exe$/ {print $2}' "$build/SHA256SUMS"); do
    # The signer's chain against the certificate itself, where it is its
    # own root (a throwaway one), else against the machine's trusted
    # roots; the time stamp's own chain is the receiver's to check.
    verified() {
      local verify=(osslsigncode verify -ignore-timestamp -require-leaf-hash "sha256:$leaf" -in "$build/$exe")
      "${verify[@]}" -CAfile "$certificate" >"$work/verify.log" 2>&1 || "${verify[@]}" >"$work/verify.log" 2>&1
    }
    check "$exe: signed by the certificate given, and the signature verifies" verified
    check "$exe: with SHA-256" grep -q "^Message digest algorithm  : SHA256" "$work/verify.log"
    if [ -n "$timestamp" ]; then
      check "$exe: time-stamped" grep -q "Timestamp time:" "$work/verify.log"
    fi
  done
fi
finish release_signatures
