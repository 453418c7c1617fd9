#!/usr/bin/env bash
# The signing step as such (release/sign.cmake), run as the build runs it,
# on a small executable (release/signed_samples.sh) rather than a release:
# a signer that does not finish is given up after the time-out, and one
# that ignores being told to stop is killed after the grace period, each
# said as a time-out; a signing that fails, or whose file the check refuses
# (signed by other certificates than it is told), leaves no file, not even
# an earlier one; a signed file keeps the unsigned one's mode; and a key on
# a PKCS#11 token that cannot be used says why: a wrong PIN, no token of
# that label, no key of that name, a module that cannot be loaded. The
# signers that never finish sleep for minutes against a time-out of a
# second.
#
#   sign_test.sh SOURCE_DIR CHECK_SIGNED
set -uo pipefail
here=$(dirname "$0")
source "$here/../testutil/check.sh"
src=$1
check_signed=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

sign() {  # sign OUT WHAT CMAKE_ARGS... -- COMMAND...: sign.cmake, its messages in sign.log
  local out=$1 what=$2
  shift 2
  local args=()
  while [ "$1" != -- ]; do args+=("$1"); shift; done
  cmake "-DOUT=$out" "-DWHAT=$what" "${args[@]}" -P "$src/release/sign.cmake" "$@" \
    >"$work/sign.log" 2>&1
}
says() { grep -qF -- "$1" <(tr -s '\n ' '  ' <"$work/sign.log"); }
fails() { ! "$@"; }

# Signers that do not finish: one that ends when told (timeout's 124), and
# one that ignores it, killed a second later (137).
while IFS='|' read -r what signer says; do
  printf 'stale' >"$work/out.exe"
  check "$what: fails" fails sign "$work/out.exe" "a.exe with KEY" -DTIMEOUT=1 -DKILL_AFTER=1 \
    -- -- bash -c "$signer"
  check "$what: said as a time-out" says "cannot sign a.exe with KEY: $says"
  check "$what: and leaves no file" test ! -e "$work/out.exe" -a ! -e "$work/out.exe.new"
done <<'LIST'
a signer that never finishes|exec sleep 600|the signer did not finish within 1 seconds (FENU_SIGNING_TIMEOUT)
a signer that ignores SIGTERM|trap '' TERM; exec sleep 600|the signer did not finish within 1 seconds (FENU_SIGNING_TIMEOUT), and was killed 1 seconds later
LIST
check "a service that never answers: said so" \
  fails sign "$work/out.exe" "a.exe with KEY" -DTIMEOUT=1 -DKILL_AFTER=1 \
  -DTIMESTAMP_URL=http://127.0.0.1:9/ -- -- sleep 600
check "naming the service" \
  says "the time-stamping service http://127.0.0.1:9/ did not answer within 1 seconds (FENU_SIGNING_TIMEOUT)"

if ! bash "$here/signed_samples.sh" "$work/samples" >"$work/samples.log" 2>&1; then
  if grep -q "^skipped: " "$work/samples.log"; then
    grep "^skipped: " "$work/samples.log"
    finish signing_step
  fi
  cat "$work/samples.log"
  echo "FAILED: making the samples"
  finish signing_step
fi
s=$work/samples
cp "$s/a.exe" "$work/a.exe" && chmod 0751 "$work/a.exe"
osslsign() {  # osslsign OUT CERTIFICATES [CMAKE_ARGS...] -- SIGNING ARGS...: as the build signs
  local out=$1 certificates=$2
  shift 2
  local args=()
  while [ "$1" != -- ]; do args+=("$1"); shift; done
  shift
  sign "$out" "a.exe with KEY" -DTIMEOUT=60 "-DCHECK=$check_signed" "-DUNSIGNED=$work/a.exe" \
    "-DCERTIFICATES=$certificates" "${args[@]}" -- -- \
    osslsigncode sign -h sha256 -certs "$s/publisher.pem" "$@" -in "$work/a.exe" -out "$out.new"
}
check "signed with a key file, checked against its certificate" \
  osslsign "$work/signed.exe" "$s/publisher.pem" -- -key "$s/publisher-key.pem"
check "the signed file keeps the unsigned one's mode" \
  test "$(stat -c %a "$work/signed.exe")" = 751
printf 'stale' >"$work/refused.exe"
check "checked against other certificates: fails" \
  fails osslsign "$work/refused.exe" "$s/other.pem" -- -key "$s/publisher-key.pem"
check "saying the file is not what the build makes" \
  says "cannot sign a.exe with KEY: the signed file is not what the build makes: $work/refused.exe.new: the signature carries a certificate the build did not sign with"
check "and leaves no file" test ! -e "$work/refused.exe" -a ! -e "$work/refused.exe.new"

# A key on a token that cannot be used: which part failed, in words.
module=$(ls /usr/lib/softhsm/libsofthsm2.so /usr/lib/*/softhsm/libsofthsm2.so 2>/dev/null | head -n 1)
if [ -z "$module" ] || ! command -v softhsm2-util >/dev/null ||
   ! ls /usr/lib/*/engines-3/pkcs11.so >/dev/null 2>&1; then
  echo "skipped: keys on a token (softhsm2 or libengine-pkcs11-openssl is not installed)"
  finish signing_step
fi
source "$here/token.sh"
check "(a token holding the key)" make_token "$work" "$s/publisher-key.pem"
printf 4711 >"$work/pin" && printf 1234 >"$work/wrong-pin"
token() {  # token LABEL OBJECT MODULE PIN
  local uri="pkcs11:token=$1;object=$2;type=private"
  osslsign "$work/token.exe" "$s/publisher.pem" "-DPKCS11_MODULE=$3" "-DPKCS11_KEY=$uri" \
    "-DPASSWORD_FILE=$4" -- -pkcs11module "$3" -key "$uri" -readpass "$4"
}
check "a key on a token signs" token fenu-release publisher "$module" "$work/pin"
while IFS='|' read -r what label object module_path pin says; do
  check "$what: fails" fails token "$label" "$object" "$module_path" "$pin"
  check "$what: saying so" says "cannot sign a.exe with KEY: $says"
done <<LIST
a wrong PIN|fenu-release|publisher|$module|$work/wrong-pin|the token fenu-release refused the PIN in $work/wrong-pin
no token of that label|no-such-token|publisher|$module|$work/pin|no token of $module has the label no-such-token
no key of that name|fenu-release|no-such-key|$module|$work/pin|the token fenu-release holds no private key no-such-key
a module that cannot be loaded|fenu-release|publisher|$work/pin|$work/pin|the PKCS#11 module $work/pin cannot be loaded
LIST
finish signing_step
