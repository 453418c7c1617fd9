#!/usr/bin/env bash
# Authenticode signing of the release's Windows executables, as such: with
# FENU_WINDOWS_SIGNING_CERT and FENU_WINDOWS_SIGNING_KEY the x86-64 .exe is
# signed (SHA-256), verifies against the certificate, fails to once a byte
# changes, is what SHA256SUMS lists, and is the unsigned build plus one
# signature and nothing else (fenu-check-signed), which the release's
# checks (same_release.sh, signatures_test.sh) tell apart from a signed
# file carrying more: foreign bytes in its certificate table, a second
# signature nested in it, a wrong PE checksum. A signing that fails (a key
# not the certificate's, a time-stamping service that refuses, never
# answers, or stamps other bytes) leaves no .exe; one that never answers is
# given up after FENU_SIGNING_TIMEOUT, and an interrupt ends the signer
# with the build; nothing waits at a terminal. The signed .exe stays
# executable. Signing files replaced by others, whatever their times, sign
# again, a renewed certificate too, and the time-stamping service's
# certificate (FENU_WINDOWS_TIMESTAMP_CA, a path holding ";") checks again; a key under a passphrase, in any form,
# is refused unless the passphrase is given in a file; a key on a token
# signs; a time-stamping service's certificate without the service, and a
# time-out of 0, are refused. Every setting is one argument, whatever it
# holds. And the stand-in's signed release passes the release's own
# checks, sizes included. The certificates are throwaway ones, made here.
#
#   authenticode_test.sh SOURCE_DIR
set -uo pipefail
here=$(dirname "$0")
source "$here/../testutil/check.sh"
src=$1
for tool in osslsigncode openssl x86_64-w64-mingw32-g++-posix python3; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed (toolchains/install.sh)"
    exit 77
  fi
done
work=$(mktemp -d)
tsa_pid=
cleanup() {
  if [ -n "$tsa_pid" ]; then kill "$tsa_pid" 2>/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT
unset SOURCE_DATE_EPOCH
# Paths holding ";", a space and a quote: each setting stays one argument.
odd="$work/odd; dir 'q'"
mkdir -p "$odd"
keys() {  # keys: the throwaway certificates
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$odd/key.pem" -out "$odd/cert.pem" -days 2 \
    -subj "/CN=fenu release test" -addext extendedKeyUsage=codeSigning &&
    openssl genrsa -out "$work/other-key.pem" 2048 &&
    openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/b-key.pem" -out "$work/b-cert.pem" \
      -days 2 -subj "/CN=fenu release test B" -addext extendedKeyUsage=codeSigning &&
    openssl req -x509 -new -key "$odd/key.pem" -out "$work/renewed-cert.pem" -days 30 \
      -subj "/CN=fenu release test, renewed" -addext extendedKeyUsage=codeSigning
}
keys >"$work/openssl.log" 2>&1 || { cat "$work/openssl.log"; echo "FAILED: making throwaway certificates"; exit 1; }

# The time-stamping service: its path says how it answers (testutil/tsa.py).
mkdir "$work/tsa"
python3 "$here/../testutil/tsa.py" "$work/tsa" >"$work/tsa/port" 2>"$work/tsa/log" &
tsa_pid=$!
for _ in $(seq 1 100); do [ -s "$work/tsa/port" ] && break; sleep 0.1; done
tsa="http://127.0.0.1:$(cat "$work/tsa/port")"

build() {  # build DIR ARGS...: the release of this machine and of 64-bit Windows
  local dir=$1
  shift
  cmake -S "$src" -B "$dir" -G Ninja -DFENU_TESTS=OFF -DFENU_RELEASE_ARCHES=windows-x86_64 "$@" \
    >"$work/build.log" 2>&1 &&
    cmake --build "$dir" --target release >>"$work/build.log" 2>&1 ||
    { tail -n 30 "$work/build.log"; return 1; }
}
fails() { ! "$@"; }
says() { grep -qF -- "$1" <(tr -s '\n ' '  ' <"$work/build.log"); }
b="$work/b"
signing=("-DFENU_WINDOWS_SIGNING_CERT=$odd/cert.pem" "-DFENU_WINDOWS_SIGNING_KEY=$odd/key.pem")
verify() { osslsigncode verify -CAfile "$odd/cert.pem" -in "$1" >"$work/verify.log" 2>&1; }

check "a release with the signing settings builds" build "$b" "${signing[@]}"
name=$(awk '$2 ~ /-x86_64-windows\.exe$/ {print $2}' "$b/dist/SHA256SUMS")
exe="$b/dist/$name"
signed="$b/$name"
unsigned="$b/release-windows-x86_64/$name"
check_signed="$b/fenu-check-signed"
check "its .exe verifies against the certificate" verify "$exe"
check "signed with SHA-256" grep -q "^Message digest algorithm  : SHA256" "$work/verify.log"
check "SHA256SUMS lists the signed file" \
  bash -c 'cd "$0" && grep -q " $1\$" SHA256SUMS && sha256sum --quiet -c SHA256SUMS' "$b/dist" "$name"
check "it is the unsigned build plus one signature" "$check_signed" --certificates "$odd/cert.pem" "$unsigned" "$exe"
check "and executable, as the unsigned one is" test -x "$exe" -a -x "$signed"
cp "$exe" "$work/changed.exe"
middle=$(($(stat -c %s "$exe") / 2))
printf '\x5a' | dd of="$work/changed.exe" bs=1 seek="$middle" conv=notrunc status=none
check "one changed byte fails verification" fails verify "$work/changed.exe"
check "and the check" fails "$check_signed" --certificates "$odd/cert.pem" "$unsigned" "$work/changed.exe"
check "which is not the signed file" fails cmp -s "$exe" "$unsigned"

# The release built again without signing, as the reproducibility check
# builds it: the same, the signature aside; and not once the signed file
# carries anything the build did not make, each fault planted in a copy of
# the release and named by every check.
unsigned_release="$work/unsigned-release"
mkdir "$unsigned_release"
while read -r _ file; do
  mkdir -p "$(dirname "$unsigned_release/$file")" && cp "$b/dist/$file" "$unsigned_release/$file"
done <"$b/dist/SHA256SUMS"
cp "$unsigned" "$unsigned_release/$name"
(cd "$unsigned_release" && awk '{print $2}' "$b/dist/SHA256SUMS" | xargs sha256sum >SHA256SUMS)
same() {
  bash "$here/same_release.sh" "$1" "$unsigned_release" "$check_signed" --certificates "$odd/cert.pem" \
    >"$work/same.log" 2>&1
}
check "the signed release is the unsigned one plus its signature" same "$b/dist"
osslsigncode sign -h sha256 -certs "$work/b-cert.pem" -key "$work/b-key.pem" -nest -in "$exe" \
  -out "$work/nested.exe" >"$work/nest.log" 2>&1
python3 - "$exe" "$work" <<'PYTHON'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
pe = struct.unpack_from("<I", data, 60)[0]
optional = pe + 24
magic = struct.unpack_from("<H", data, optional)[0]
entry = optional + (112 if magic == 0x20b else 96) + 8 * 4
checksum_at = optional + 64

def checksum(data):
    total = 0
    for at in range(0, len(data), 2):
        if at in (checksum_at, checksum_at + 2):
            continue
        total += data[at] | (data[at + 1] << 8 if at + 1 < len(data) else 0)
        total = (total & 0xffff) + (total >> 16)
    total = (total & 0xffff) + (total >> 16)
    return (total + len(data)) & 0xffffffff

# A wrong PE checksum, and nothing else.
wrong = bytearray(data)
struct.pack_into("<I", wrong, checksum_at, checksum(data) ^ 1)
open(sys.argv[2] + "/wrong-checksum.exe", "wb").write(wrong)
# 64 foreign bytes in the certificate table, after the signature in its one
# entry: the entry's length, the table's size and the checksum made to fit.
offset, size = struct.unpack_from("<II", data, entry)
length = struct.unpack_from("<I", data, offset)[0]
foreign = bytearray(data[:offset + length]) + b"\xa5" * 64 + data[offset + length:]
struct.pack_into("<I", foreign, offset, length + 64)
struct.pack_into("<II", foreign, entry, offset, size + 64)
struct.pack_into("<I", foreign, checksum_at, checksum(foreign))
open(sys.argv[2] + "/foreign.exe", "wb").write(foreign)
PYTHON
while IFS='|' read -r planted says; do
  check "$planted: osslsigncode verifies it all the same" \
    bash -c 'osslsigncode verify -CAfile "$0" -in "$1" 2>&1 | grep -q "^Succeeded"' "$odd/cert.pem" "$work/$planted.exe"
  check "$planted: fenu-check-signed refuses it" \
    bash -c '! "$0" --certificates "$5" "$1" "$2" 2>"$3/said" && grep -qF -- "$4" "$3/said"' \
    "$check_signed" "$unsigned" "$work/$planted.exe" "$work" "$says" "$odd/cert.pem"
  rm -rf "$work/planted" && cp -r "$b/dist" "$work/planted"
  cp "$work/$planted.exe" "$work/planted/$name"
  (cd "$work/planted" && awk '{print $2}' "$b/dist/SHA256SUMS" | xargs sha256sum >SHA256SUMS)
  check "$planted: the reproducibility check fails" fails same "$work/planted"
  check "$planted: naming it" grep -qxF "FAILED: $name is the other's, plus one signature and nothing else" "$work/same.log"
  check "$planted: the signature check fails" \
    fails bash -c 'bash "$0" "$1" "$2" "$3" "" "$4" "" "" >"$5/signatures.log" 2>&1' \
    "$here/signatures_test.sh" "$work/planted" "$b" "$check_signed" "$odd/cert.pem" "$work"
done <<LIST
nested|the signature carries a second, nested signature
wrong-checksum|the PE checksum is not the signed file's checksum
foreign|the certificate table holds 64 bytes more than its one signature and the padding
LIST
check "(the release itself passes the signature check)" \
  bash "$here/signatures_test.sh" "$b/dist" "$b" "$check_signed" "" "$odd/cert.pem" "" ""

# The signer must be the publisher's own certificate, not any that chains
# to the same authority: a publisher and another, both issued by one root,
# given as the publisher's chain (its certificate, then the root's).
ca() {
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/root-key.pem" -out "$work/root.pem" \
    -days 2 -subj "/CN=fenu test root" -addext basicConstraints=critical,CA:TRUE \
    -addext keyUsage=critical,keyCertSign &&
    for who in publisher other; do
      openssl req -new -newkey rsa:2048 -nodes -keyout "$work/$who-key.pem" -out "$work/$who.csr" \
        -subj "/CN=fenu test $who" &&
        openssl x509 -req -in "$work/$who.csr" -CA "$work/root.pem" -CAkey "$work/root-key.pem" \
          -CAcreateserial -days 2 -out "$work/$who.pem" \
          -extfile <(printf 'extendedKeyUsage=codeSigning\n') &&
        cat "$work/$who.pem" "$work/root.pem" >"$work/$who-chain.pem" || return 1
    done
}
ca >"$work/ca.log" 2>&1 || { cat "$work/ca.log"; echo "FAILED: making a certificate authority"; }
rm -rf "$work/planted" && cp -r "$b/dist" "$work/planted"
for who in publisher other; do
  osslsigncode sign -h sha256 -certs "$work/$who-chain.pem" -key "$work/$who-key.pem" -in "$unsigned" \
    -out "$work/$who.exe" >/dev/null 2>&1
done
cp "$work/publisher.exe" "$work/planted/$name"
(cd "$work/planted" && awk '{print $2}' "$b/dist/SHA256SUMS" | xargs sha256sum >SHA256SUMS)
check "signed by the publisher, chained to the root: the signature check passes" \
  bash "$here/signatures_test.sh" "$work/planted" "$b" "$check_signed" "" "$work/publisher-chain.pem" "" ""
cp "$work/other.exe" "$work/planted/$name"
(cd "$work/planted" && awk '{print $2}' "$b/dist/SHA256SUMS" | xargs sha256sum >SHA256SUMS)
bash "$here/signatures_test.sh" "$work/planted" "$b" "$check_signed" "" "$work/publisher-chain.pem" "" "" \
  >"$work/leaf.log" 2>&1
check "signed by another the root issued: it fails" test $? != 0
check "at the signer" grep -qx "FAILED: $name: signed by the certificate given, and the signature verifies" "$work/leaf.log"

# The key and the passphrase are never read by the build: followed by their
# identity, not their content.
check "the key is followed by its identity, not its content" \
  bash -c 'grep -qE "^[0-9]+ [0-9]+ [0-9]+ [0-9.]+ [0-9.]+$" "$0" && ! grep -q "$(sha256sum "$1" | cut -c 1-64)" "$0"' \
  "$b/signing-key-state" "$odd/key.pem"

# The stand-in's signed release passes the release's own checks, the sizes
# the documentation gives (of the program as built) included.
fenu_copyright=$(grep -m1 '^Copyright ' "$src/LICENSE")
check "the stand-in's signed release passes the release's checks" \
  bash -c 'FENU_STAND_IN=yes bash "$0" "$1" "$2" "$2/payload.tar.gz" "$5" "$6" "$3" >"$4/artifacts.log" 2>&1' \
  "$here/artifacts_test.sh" "$src" "$b" "$fenu_copyright" "$work" \
  "$(release_setting "$b" FENU_NAME)" "$(release_setting "$b" FENU_VERSION)" ||
  grep FAILED "$work/artifacts.log"

# Time stamps: one of the signature, from a service that answers; none from
# one that refuses, never answers (given up after FENU_SIGNING_TIMEOUT), or
# stamps other bytes; each of those fails the release and leaves no .exe. A
# URL holding ";" and a quote is one argument.
check "a time-stamped release, the service's URL holding \";\" and a quote" \
  build "$b" "${signing[@]}" "-DFENU_WINDOWS_TIMESTAMP_URL=$tsa/a;b'c"
check "its .exe carries a time stamp of its signature" \
  "$check_signed" --certificates "$odd/cert.pem" --timestamp-ca "$work/tsa/tsa-cert.pem" "$unsigned" "$exe"
check "(the service was asked at that URL)" grep -q "^POST /a;b'c " "$work/tsa/log"
# The service's certificate (FENU_WINDOWS_TIMESTAMP_CA) is followed by its
# content, as the signer's is: another in its place, of the same time,
# signs and checks again; here one the service's stamps do not chain to,
# which fails the release, then the service's own again, which passes.
cp -p "$work/tsa/tsa-cert.pem" "$odd/tsa-ca.pem"
check "a time-stamped release checked against the service's certificate" \
  build "$b" "${signing[@]}" "-DFENU_WINDOWS_TIMESTAMP_URL=$tsa/a;b'c" "-DFENU_WINDOWS_TIMESTAMP_CA=$odd/tsa-ca.pem"
cp "$work/b-cert.pem" "$odd/tsa-ca.pem" && touch -r "$work/tsa/tsa-cert.pem" "$odd/tsa-ca.pem"
check "another certificate there, of the same time: checked again, and refused" \
  fails bash -c 'cmake --build "$0" --target release >"$1/build.log" 2>&1' "$b" "$work"
check "saying so" says "cannot sign $unsigned with $odd/cert.pem and $odd/key.pem: the signed file is not what the build makes"
check "and leaves no .exe" test ! -e "$signed" -a ! -e "$signed.new"
cp -p "$work/tsa/tsa-cert.pem" "$odd/tsa-ca.pem"
check "the service's own again: signed and checked again" \
  bash -c 'cmake --build "$0" --target release >"$1/build.log" 2>&1' "$b" "$work"
check "(no longer checked against it)" build "$b" -UFENU_WINDOWS_TIMESTAMP_CA
while IFS='|' read -r path says; do
  check "a time stamp from $path fails the release" \
    fails build "$b" "${signing[@]}" "-DFENU_WINDOWS_TIMESTAMP_URL=$tsa$path" -DFENU_SIGNING_TIMEOUT=5
  check "$path: saying so" says "cannot sign $unsigned with $odd/cert.pem and $odd/key.pem: $says"
  check "$path: and leaves no .exe" test ! -e "$signed" -a ! -e "$signed.new"
done <<LIST
/silent|the time-stamping service $tsa/silent did not answer within 5 seconds (FENU_SIGNING_TIMEOUT)
/other-digest|the signed file is not what the build makes: $signed.new: the time stamp is of other bytes
LIST
check "a time stamp that cannot be had (nothing listens) fails the release" \
  fails build "$b" "${signing[@]}" -DFENU_WINDOWS_TIMESTAMP_URL=http://127.0.0.1:9/
check "saying so" says "cannot sign $unsigned with $odd/cert.pem and $odd/key.pem"
check "https:// time-stamping services are taken" \
  bash -c 'cmake -S "$0" -B "$1" "-DFENU_WINDOWS_TIMESTAMP_URL=https://timestamp.example.org/a;b" >/dev/null 2>&1' \
  "$src" "$b"
check "other schemes are not" \
  fails bash -c 'cmake -S "$0" -B "$1" "-DFENU_WINDOWS_TIMESTAMP_URL=ftp://timestamp.example.org/" >/dev/null 2>&1' \
  "$src" "$b"
# A service's certificate without the service, and a time-out of 0 (which
# `timeout` takes for none): refused, each naming the -U that clears it,
# which does.
reconfigure() { cmake -S "$src" -B "$b" "$@" >"$work/build.log" 2>&1; }
check "FENU_WINDOWS_TIMESTAMP_CA without FENU_WINDOWS_TIMESTAMP_URL is refused" \
  fails reconfigure -DFENU_WINDOWS_TIMESTAMP_URL= "-DFENU_WINDOWS_TIMESTAMP_CA=$work/tsa/tsa-cert.pem"
check "saying so, and how to clear it" says "FENU_WINDOWS_TIMESTAMP_CA goes with FENU_WINDOWS_TIMESTAMP_URL, which is not given (The cache keeps what was given: configure again with another value, or with -UFENU_WINDOWS_TIMESTAMP_CA to clear it.)"
check "FENU_SIGNING_TIMEOUT=0 is refused" fails reconfigure -UFENU_WINDOWS_TIMESTAMP_CA -DFENU_SIGNING_TIMEOUT=0
check "saying so, and how to clear it" says "FENU_SIGNING_TIMEOUT must be a number of seconds, 1 or more, not \"0\" (The cache keeps what was given: configure again with another value, or with -UFENU_SIGNING_TIMEOUT to clear it.)"
check "with the -U given, it configures" reconfigure -UFENU_SIGNING_TIMEOUT

# An interrupt ends the signer with the build: Ctrl-C, which the terminal
# sends to the build's process group, and ninja's own stop, which it sends
# to each command's. The signer waits on a service that never answers.
signer_running() { pgrep -f "osslsigncode sign .*$tsa/silent" >/dev/null; }
signer_gone() {  # signer_gone: within a minute
  for _ in $(seq 1 600); do signer_running || return 0; sleep 0.1; done
  return 1
}
for how in group ninja; do
  cmake -S "$src" -B "$b" "${signing[@]}" "-DFENU_WINDOWS_TIMESTAMP_URL=$tsa/silent" \
    -DFENU_SIGNING_TIMEOUT=600 >"$work/build.log" 2>&1
  setsid cmake --build "$b" --target release >>"$work/build.log" 2>&1 &
  leader=$!
  for _ in $(seq 1 1200); do signer_running && break; sleep 0.1; done
  check "interrupted ($how): the signer was waiting on the service" signer_running
  if [ "$how" = group ]; then
    kill -INT -- "-$leader"
  else
    kill -INT "$(pgrep -P "$leader" -x ninja || echo "$leader")"
  fi
  wait "$leader"
  check "interrupted ($how): the signer has ended" signer_gone
  # (The signer's own half-written output may stay, beside it: the next
  # signing removes it first.)
  check "interrupted ($how): and left no .exe" test ! -e "$signed"
done

# Nothing waits at a terminal: a key swapped for one under a passphrase
# after the configuration (so nothing refused it) fails at once, the build
# run in a pseudo-terminal, rather than asking there.
if command -v script >/dev/null; then
  openssl genrsa -aes256 -passout pass:fenu-secret -out "$work/locked-key.pem" 2048 2>/dev/null
  cp "$odd/key.pem" "$work/swapped-key.pem"
  cmake -S "$src" -B "$b" "-DFENU_WINDOWS_SIGNING_CERT=$odd/cert.pem" \
    "-DFENU_WINDOWS_SIGNING_KEY=$work/swapped-key.pem" -DFENU_WINDOWS_TIMESTAMP_URL= \
    -DFENU_SIGNING_TIMEOUT=30 >"$work/build.log" 2>&1
  cp "$work/locked-key.pem" "$work/swapped-key.pem"
  script -qec "cmake --build '$b' --target release" "$work/tty.log" >/dev/null 2>&1 </dev/null
  check "signing under a terminal with a key it cannot read fails" \
    bash -c '! grep -q "Gathering the release" "$0" && grep -q "cannot sign" "$0"' "$work/tty.log"
  check "with the signer's own words, not after waiting" \
    bash -c '! grep -q "did not finish" "$0"' "$work/tty.log"
else
  echo "skipped: signing under a terminal (script, of util-linux, is not installed)"
fi

check "a key that is not the certificate's fails the release" \
  fails build "$b" "-DFENU_WINDOWS_SIGNING_CERT=$odd/cert.pem" "-DFENU_WINDOWS_SIGNING_KEY=$work/other-key.pem"
check "saying so" says "cannot sign $unsigned with $odd/cert.pem and $work/other-key.pem"
check "and leaves no .exe, signed, half-signed or stale" test ! -e "$signed" -a ! -e "$signed.new"
check "without the settings, the release is built again" \
  build "$b" -DFENU_WINDOWS_SIGNING_CERT= -DFENU_WINDOWS_SIGNING_KEY=
check "and carries the unsigned .exe" cmp "$exe" "$unsigned"

# The certificate and key replaced by another signer's, older files copied
# with their times (cp -p): the release is signed again, by the new signer;
# so it is by a certificate renewed for the same key.
mkdir "$work/signer"
cp -p "$odd/cert.pem" "$work/signer/cert.pem" && cp -p "$odd/key.pem" "$work/signer/key.pem"
check "signed by signer A" build "$b" "-DFENU_WINDOWS_SIGNING_CERT=$work/signer/cert.pem" \
  "-DFENU_WINDOWS_SIGNING_KEY=$work/signer/key.pem"
touch -d 2020-01-01 "$work/b-cert.pem" "$work/b-key.pem"
cp -p "$work/b-cert.pem" "$work/signer/cert.pem" && cp -p "$work/b-key.pem" "$work/signer/key.pem"
check "the files replaced by older ones: signed again" \
  bash -c 'cmake --build "$0" --target release >"$1/build.log" 2>&1' "$b" "$work"
check "by signer B" bash -c 'osslsigncode verify -CAfile "$0/b-cert.pem" -in "$1" >"$0/verify.log" 2>&1 &&
  grep -q "Subject: /CN=fenu release test B" "$0/verify.log"' "$work" "$exe"
cp -p "$odd/key.pem" "$work/signer/key.pem" && cp "$odd/cert.pem" "$work/signer/cert.pem"
cmake --build "$b" --target release >"$work/build.log" 2>&1
cp "$work/renewed-cert.pem" "$work/signer/cert.pem"
check "the certificate renewed for the same key: signed again" \
  bash -c 'cmake --build "$0" --target release >"$1/build.log" 2>&1' "$b" "$work"
check "by the renewed certificate" bash -c 'osslsigncode verify -CAfile "$0" -in "$1" >"$2/verify.log" 2>&1 &&
  grep -q "Subject: /CN=fenu release test, renewed" "$2/verify.log"' "$work/renewed-cert.pem" "$exe" "$work"

# A key under a passphrase, in every form (PEM, as PKCS#8 or traditionally;
# DER, as PKCS#8): refused when the build is configured, rather than asked
# for at a terminal in the middle of the build; read from a file, it signs,
# but for the DER one, which osslsigncode cannot read even so: refused
# then too, saying how to make it a PEM one.
openssl req -x509 -new -key "$work/locked-key.pem" -passin pass:fenu-secret -out "$work/locked-cert.pem" \
  -days 2 -subj "/CN=fenu release test, locked" -addext extendedKeyUsage=codeSigning 2>/dev/null
openssl pkcs8 -topk8 -in "$work/locked-key.pem" -passin pass:fenu-secret -passout pass:fenu-secret \
  -outform DER -out "$work/locked-key.der" 2>/dev/null
openssl rsa -in "$work/locked-key.pem" -passin pass:fenu-secret -aes128 -passout pass:fenu-secret \
  -traditional -out "$work/locked-key-traditional.pem" 2>/dev/null
openssl pkcs8 -topk8 -nocrypt -in "$work/locked-key.pem" -passin pass:fenu-secret -outform DER \
  -out "$work/open-key.der" 2>/dev/null
printf 'fenu-secret' >"$odd/passphrase"
check "(the traditional key says Proc-Type: 4,ENCRYPTED)" grep -q "^Proc-Type: 4,ENCRYPTED" "$work/locked-key-traditional.pem"
for key in locked-key.pem locked-key-traditional.pem; do
  locked=("-DFENU_WINDOWS_SIGNING_CERT=$work/locked-cert.pem" "-DFENU_WINDOWS_SIGNING_KEY=$work/$key")
  check "$key, under a passphrase, without one given, is refused" fails build "$b" "${locked[@]}"
  check "$key: at configuration, saying so" says "$work/$key is protected by a passphrase"
  check "$key: given in a file, it signs" build "$b" "${locked[@]}" "-DFENU_WINDOWS_SIGNING_PASSWORD_FILE=$odd/passphrase"
  check "$key: and the .exe verifies" bash -c 'osslsigncode verify -CAfile "$0" -in "$1" >/dev/null 2>&1' \
    "$work/locked-cert.pem" "$exe"
  cmake -S "$src" -B "$b" -DFENU_WINDOWS_SIGNING_PASSWORD_FILE= >/dev/null 2>&1
done
locked=("-DFENU_WINDOWS_SIGNING_CERT=$work/locked-cert.pem" "-DFENU_WINDOWS_SIGNING_KEY=$work/locked-key.der")
check "locked-key.der, under a passphrase, without one given, is refused" fails build "$b" "${locked[@]}"
check "locked-key.der: at configuration, saying so" says "$work/locked-key.der is protected by a passphrase"
check "locked-key.der: with one given, is refused all the same" \
  fails build "$b" "${locked[@]}" "-DFENU_WINDOWS_SIGNING_PASSWORD_FILE=$odd/passphrase"
check "locked-key.der: saying how to make it a key osslsigncode reads" \
  says "openssl pkey -inform DER -in $work/locked-key.der -aes256 -out KEY.pem"
cmake -S "$src" -B "$b" -DFENU_WINDOWS_SIGNING_PASSWORD_FILE= >/dev/null 2>&1
check "a key in DER, in the clear, signs without a passphrase" \
  build "$b" "-DFENU_WINDOWS_SIGNING_CERT=$work/locked-cert.pem" "-DFENU_WINDOWS_SIGNING_KEY=$work/open-key.der"
check "the build does not keep the passphrase" bash -c '! grep -rq fenu-secret "$0/CMakeCache.txt" "$0/build.ninja"' "$b"

# A key on a token: the module's path holds ";" and a space, one argument
# all the same.
module=$(ls /usr/lib/softhsm/libsofthsm2.so /usr/lib/*/softhsm/libsofthsm2.so 2>/dev/null | head -n 1)
if [ -n "$module" ] && command -v softhsm2-util >/dev/null && ls /usr/lib/*/engines-3/pkcs11.so >/dev/null 2>&1; then
  source "$here/token.sh"
  check "(a token holding the key)" make_token "$work" "$odd/key.pem"
  cp "$module" "$odd/libsofthsm2.so"
  printf 4711 >"$odd/pin"
  token() {  # token LABEL MODULE PIN: a release signed on the token
    build "$b" "-DFENU_WINDOWS_SIGNING_CERT=$odd/cert.pem" \
      "-DFENU_WINDOWS_SIGNING_KEY=pkcs11:token=$1;object=publisher;type=private" \
      "-DFENU_WINDOWS_SIGNING_PKCS11_MODULE=$2" "-DFENU_WINDOWS_SIGNING_PASSWORD_FILE=$3"
  }
  check "a key on a token, the module's path holding \";\", signs" token fenu-release "$odd/libsofthsm2.so" "$odd/pin"
  check "and the .exe verifies" verify "$exe"
  check "the PIN file is followed by its identity, not its content" \
    bash -c 'grep -qE "^[0-9]+ [0-9]+ [0-9]+ [0-9.]+ [0-9.]+$" "$0" && ! grep -q "$(sha256sum "$1" | cut -c 1-64)" "$0"' \
    "$b/signing-password-state" "$odd/pin"
  # (A token that cannot be used, and why, is the signing step's own test,
  # release/sign_test.sh.)
else
  echo "skipped: keys on a token (softhsm2 or libengine-pkcs11-openssl is not installed)"
fi
finish release_windows_signing
