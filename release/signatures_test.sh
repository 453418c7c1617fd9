#!/usr/bin/env bash
# A signed release's signatures, as a receiver checks them: SHA256SUMS.asc
# is a good OpenPGP signature of SHA256SUMS by the key the build was given
# (in the keyring the build used); each Windows executable is the unsigned
# build plus one Authenticode signature (SHA-256) and nothing else
# (fenu-check-signed: the same bytes, its true PE checksum, one signature
# in the certificate table and no other, nothing nested), by the
# certificate the build was given (its hash, -require-leaf-hash), that
# verifies (against that certificate when it is its own root, as a
# throwaway one is, else against the machine's trusted roots), with a time
# stamp of that very signature when the build was given a time-stamping
# service, whose own signature verifies where the service's certificate is
# given.
#
#   signatures_test.sh DIST BUILD_DIR CHECK_SIGNED OPENPGP_KEY CERTIFICATE TIMESTAMP_URL TIMESTAMP_CA
#
# DIST is the release, BUILD_DIR the build that made it (its unsigned
# executables), CHECK_SIGNED the fenu-check-signed tool. The others may be
# empty: what was not signed is not checked.
set -uo pipefail
source "$(dirname "$0")/../testutil/check.sh"
dist=$1
build=$2
check_signed=$3
key=$4
certificate=$5
timestamp=$6
timestamp_ca=$7
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ -n "$key" ]; then
  # Made by the key (its primary fingerprint): VALIDSIG names the key that
  # signed first, which is a subkey where the key has a signing subkey, and
  # the primary key it belongs to last.
  signed_by() {
    gpg --batch --status-fd 1 --verify "$dist/SHA256SUMS.asc" "$dist/SHA256SUMS" 2>/dev/null |
      awk -v key="$1" '$1 == "[GNUPG:]" && $2 == "VALIDSIG" && $12 == key {found = 1} END {exit !found}'
  }
  fingerprint=$(gpg --batch --with-colons --fingerprint "$key" 2>/dev/null | awk -F: '$1 == "fpr" {print $10; exit}')
  check "SHA256SUMS.asc is a good signature of SHA256SUMS by $key ($fingerprint)" signed_by "$fingerprint"
fi

if [ -n "$certificate" ]; then
  # The certificate's own hash: each signature's signer must be it.
  leaf=$(openssl x509 -in "$certificate" -noout -fingerprint -sha256 | cut -d = -f 2 | tr -d :)
  options=(--certificates "$certificate")
  if [ -n "$timestamp" ]; then options+=(--timestamp); fi
  if [ -n "$timestamp_ca" ]; then options+=(--timestamp-ca "$timestamp_ca"); fi
  for exe in $(awk '$2 ~ /\.exe$/ {print $2}' "$dist/SHA256SUMS"); do
    machine=${exe%-windows.exe}
    machine=${machine##*-}
    check "$exe: the unsigned build and one signature, nothing else" \
      "$check_signed" "${options[@]}" "$build/release-windows-$machine/$exe" "$dist/$exe"
    # The signer's chain against the certificate itself, where it is its
    # own root (a throwaway one), else against the machine's trusted
    # roots; the time stamp's own chain against the service's certificate.
    verified() {
      local verify=(osslsigncode verify -ignore-timestamp -require-leaf-hash "sha256:$leaf" -in "$dist/$exe")
      "${verify[@]}" -CAfile "$certificate" >"$work/verify.log" 2>&1 || "${verify[@]}" >"$work/verify.log" 2>&1
    }
    check "$exe: signed by the certificate given, and the signature verifies" verified
    check "$exe: with SHA-256" grep -q "^Message digest algorithm  : SHA256" "$work/verify.log"
    if [ -n "$timestamp" ]; then
      check "$exe: time-stamped" grep -q "Timestamp time:" "$work/verify.log"
    fi
    if [ -n "$timestamp_ca" ]; then
      osslsigncode verify -TSA-CAfile "$timestamp_ca" -CAfile "$certificate" -in "$dist/$exe" \
        >"$work/verify-ts.log" 2>&1
      check "$exe: the time stamp's signature verifies against $timestamp_ca" \
        grep -q "^Timestamp Server Signature verification: ok" "$work/verify-ts.log"
    fi
  done
fi
finish release_signatures
