#!/usr/bin/env bash
# Signed executables for the signature check's own tests, made as the build
# makes them, with throwaway certificates: small PE files (made here, not
# built: a header, one section, nothing to run), signed by osslsigncode,
# with and without a time stamp from a local service (testutil/tsa.py).
# Writes into OUT:
#
#   a.exe, b.exe, c.exe        unsigned: PE32+ of 1,029 bytes (not a multiple of
#                              8), PE32 of 1,024, another PE32+ of 1,029
#   publisher.pem              a self-signed RSA publisher; other.pem another
#   chain.pem                  an ECDSA publisher, then the root that issued it
#   tsa.pem                    the time-stamping service's certificate
#   a-signed.exe               a.exe signed by publisher.pem
#   a-stamped.exe              the same, time-stamped
#   a-other-digest.exe         time-stamped by a service that stamps other bytes
#   a-other.exe                a.exe signed by other.pem
#   b-chain.exe                b.exe signed by chain.pem
#   c-signed.exe               c.exe signed by publisher.pem
#   publisher-key.pem          publisher.pem's key, for the signing tests
#
# Prints "skipped: ..." and exits 77 where a tool is missing.
#
#   signed_samples.sh OUT
set -uo pipefail
here=$(dirname "$0")
out=$1
for tool in osslsigncode openssl python3; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed (toolchains/install.sh)"
    exit 77
  fi
done
mkdir -p "$out"
tsa_pid=
trap 'if [ -n "$tsa_pid" ]; then kill "$tsa_pid" 2>/dev/null; fi' EXIT
failed() {
  echo "FAILED: making the signed samples: $1"
  cat "$out/log" 2>/dev/null
  exit 1
}

python3 - "$out" <<'PYTHON' || failed "the PE files"
import struct, sys

def pe(plus, size, fill):
    """A PE file: DOS header, PE header, optional header with 16 directory
    entries, one section of `size` bytes of `fill`."""
    dos = bytearray(64)
    dos[0:2] = b"MZ"
    struct.pack_into("<I", dos, 60, 64)
    optional_size = 240 if plus else 224
    coff = struct.pack("<4sHHIIIHH", b"PE\0\0", 0x8664 if plus else 0x14c, 1, 0, 0, 0,
                       optional_size, 0x22 if plus else 0x102)
    optional = bytearray(optional_size)
    struct.pack_into("<H", optional, 0, 0x20b if plus else 0x10b)
    struct.pack_into("<I", optional, 16, 0x1000)  # entry point
    if plus:
        struct.pack_into("<Q", optional, 24, 0x140000000)
    else:
        struct.pack_into("<I", optional, 28, 0x400000)
    struct.pack_into("<II", optional, 32, 0x1000, 0x200)  # section and file alignment
    struct.pack_into("<II", optional, 56, 0x2000, 512)  # size of image, of headers
    struct.pack_into("<H", optional, 68, 3)  # console
    struct.pack_into("<I", optional, 108 if plus else 92, 16)  # directory entries
    section = struct.pack("<8sIIIIIIHHI", b".text", size, 0x1000, size, 512, 0, 0, 0, 0,
                          0x60000020)
    head = bytes(dos) + coff + bytes(optional) + section
    return head + bytes(512 - len(head)) + bytes([fill]) * size

out = sys.argv[1]
for name, plus, size, fill in (("a", True, 517, 0xc3), ("b", False, 512, 0xc3),
                               ("c", True, 517, 0x90)):
    open(f"{out}/{name}.exe", "wb").write(pe(plus, size, fill))
PYTHON

keys() {
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$out/publisher-key.pem" \
    -out "$out/publisher.pem" -days 2 -subj "/CN=fenu check test publisher" \
    -addext extendedKeyUsage=codeSigning &&
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes \
      -keyout "$out/other-key.pem" -out "$out/other.pem" -days 2 -subj "/CN=fenu check test other" \
      -addext extendedKeyUsage=codeSigning &&
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes \
      -keyout "$out/root-key.pem" -out "$out/root.pem" -days 2 -subj "/CN=fenu check test root" \
      -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign &&
    openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes \
      -keyout "$out/chained-key.pem" -out "$out/chained.csr" -subj "/CN=fenu check test chained" &&
    openssl x509 -req -in "$out/chained.csr" -CA "$out/root.pem" -CAkey "$out/root-key.pem" \
      -set_serial 7 -days 2 -out "$out/chained.pem" \
      -extfile <(printf 'extendedKeyUsage=codeSigning\n') &&
    cat "$out/chained.pem" "$out/root.pem" >"$out/chain.pem"
}
keys >"$out/log" 2>&1 || failed "the certificates"

mkdir -p "$out/tsa"
python3 "$here/../testutil/tsa.py" "$out/tsa" >"$out/tsa/port" 2>"$out/tsa/log" &
tsa_pid=$!
for _ in $(seq 1 300); do [ -s "$out/tsa/port" ] && break; sleep 0.1; done
[ -s "$out/tsa/port" ] || failed "the time-stamping service did not start"
tsa="http://127.0.0.1:$(cat "$out/tsa/port")"

sign() {  # sign IN OUT CERTIFICATES KEY [ARGS...]
  local in=$1 signed=$2 certificates=$3 key=$4
  shift 4
  osslsigncode sign -h sha256 -certs "$out/$certificates" -key "$out/$key" "$@" \
    -in "$out/$in" -out "$out/$signed" >>"$out/log" 2>&1 || failed "signing $signed"
}
sign a.exe a-signed.exe publisher.pem publisher-key.pem
sign a.exe a-stamped.exe publisher.pem publisher-key.pem -ts "$tsa/"
sign a.exe a-other-digest.exe publisher.pem publisher-key.pem -ts "$tsa/other-digest"
sign a.exe a-other.exe other.pem other-key.pem
sign b.exe b-chain.exe chain.pem chained-key.pem
sign c.exe c-signed.exe publisher.pem publisher-key.pem
cp "$out/tsa/tsa-cert.pem" "$out/tsa.pem"
