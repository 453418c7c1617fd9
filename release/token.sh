# Sourced by the signing tests: `make_token DIR KEY.pem` makes a SoftHSM2
# token in DIR, labelled fenu-release with PIN 4711, holding KEY as the
# private key "publisher", and points SOFTHSM2_CONF at it.
make_token() {
  export SOFTHSM2_CONF="$1/softhsm2.conf"
  mkdir -p "$1/tokens"
  printf 'directories.tokendir = %s\nobjectstore.backend = file\nlog.level = ERROR\n' "$1/tokens" \
    >"$SOFTHSM2_CONF"
  softhsm2-util --init-token --free --label fenu-release --pin 4711 --so-pin 0815 >/dev/null &&
    openssl pkcs8 -topk8 -nocrypt -in "$2" -out "$1/key8.pem" &&
    softhsm2-util --import "$1/key8.pem" --token fenu-release --label publisher --id 01 --pin 4711 \
      >/dev/null
}
