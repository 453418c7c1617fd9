#!/usr/bin/env bash
# A release as a maintainer publishes one, of a product that is not the
# stand-in: the README's "Publishing a release" commands, as they stand
# there, run on a copy of these sources for a git repository made here
# shaped like a real application's (annotated tags without a "v", 9.8.7
# then 9.8.8, a debian/changelog updated only after each tag, many
# executable files, files and directories of its own, a path longer than a
# ustar header holds, an export-subst placeholder, symbolic links, and at
# the next tag a submodule holding a nested one), with the settings the
# README's publishing section lists (the product's name, description,
# copyright and company) and the signing settings it gives added: an
# OpenPGP key, an Authenticode certificate whose key is on a SoftHSM2
# token, and a time-stamping service on 127.0.0.1 (testutil/tsa.py). The
# architectures are x86-64 Linux and Windows alone, so that it takes
# minutes. Every check of `ctest --preset release` must pass,
# reproducibility included, and dist/ holds exactly what to publish; the
# tree the Linux executable writes is git archive's of the tag (links as
# links), and with submodules the checkout after `git submodule update
# --init --recursive`, less every .git; then
# the time-stamped .exe still verifies with the clock past the
# certificate's expiry (faketime), where one signed without a time stamp
# does not. The next tag, released in the same build directory, replaces
# the first's files in dist/. And a commit holding names Windows refuses is
# refused for Windows, every such name listed, with the way to leave
# Windows out.
#
#   flow_test.sh SOURCE_DIR PKCS11_MODULE
set -uo pipefail
here=$(dirname "$0")
source "$here/../testutil/check.sh"
src=$1
module=$2
work=$(mktemp -d)
tsa_pid=
cleanup() {
  if [ -n "$tsa_pid" ]; then kill "$tsa_pid" 2>/dev/null; fi
  GNUPGHOME="$work/gnupg" gpgconf --kill gpg-agent 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
unset SOURCE_DATE_EPOCH
log() { "$@" >>"$work/setup.log" 2>&1 || { cat "$work/setup.log"; echo "FAILED: $*"; exit 1; }; }

# The product: a repository with a tree unlike the stand-in's, whose
# changelog names the release before the tag's.
repo="$work/product repository"
mkdir -p "$repo/app/core" "$repo/debian" "$repo/tools"
long="$repo/$(printf 'a-rather-long-directory-name-%02d/' 1 2 3 4)deep-file.txt"
mkdir -p "$(dirname "$long")"
echo "at the end of a long path" >"$long"
echo "print('hello')" >"$repo/app/core/main.py"
for i in $(seq -w 1 40); do
  printf '#!/bin/sh\necho run %s\n' "$i" >"$repo/tools/run-$i.sh"
  chmod 0775 "$repo/tools/run-$i.sh"
done
echo 'built from $Format:%H$' >"$repo/app/commit.txt"
# Symbolic links, as real trees hold them: beside what they name, climbing
# to it, and one whose target is longer than a tar header holds.
mkdir -p "$repo/src/schema" "$repo/contrib/sql"
echo "create table x;" >"$repo/src/schema/x.sql"
echo "# product" >"$repo/README.md"
ln -s README.md "$repo/README"
ln -s ../../src/schema/x.sql "$repo/contrib/sql/x.sql"
ln -s "${long#"$repo/"}" "$repo/deep-file-link.txt"
echo "app/commit.txt export-subst" >"$repo/.gitattributes"
changelog() {  # changelog VERSION: the newest entry names VERSION
  printf 'product (%s-1) unstable; urgency=medium\n\n  * Release.\n\n -- M <m@example.org>  Mon, 02 Mar 2026 10:00:00 +0000\n' \
    "$1" >"$repo/debian/changelog"
}
changelog 9.8.6
g() { GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null git -C "$repo" -c user.name=m -c user.email=m@example.org "$@"; }
log g init -q
log g add -A
GIT_COMMITTER_DATE="1772445600 +0000" log g commit -qm "9.8.7"
log g tag -a -m "9.8.7" 9.8.7
# The changelog catches up after the tag, and lags the next one again,
# which records a submodule (holding one of its own) at vendor/lib.
changelog 9.8.7
echo "print('9.8.8')" >"$repo/app/core/main.py"
sub() { GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null git -C "$1" -c user.name=m -c user.email=m@example.org -c protocol.file.allow=always "${@:2}"; }
mkdir -p "$work/nested" "$work/lib/include"
echo "nested" >"$work/nested/nested.txt"
log sub "$work/nested" init -q
log sub "$work/nested" add -A
log sub "$work/nested" commit -qm nested
echo "int lib;" >"$work/lib/lib.c"
ln -s ../lib.c "$work/lib/include/lib.c"
log sub "$work/lib" init -q
log sub "$work/lib" add -A
log sub "$work/lib" commit -qm lib
log sub "$work/lib" submodule add -q ../nested deps/nested
log sub "$work/lib" commit -qm nested
log sub "$repo" submodule add -q ../lib vendor/lib
log sub "$repo" submodule update -q --init --recursive
log g add -A
GIT_COMMITTER_DATE="1772532000 +0000" log g commit -qam "9.8.8"
log g tag -a -m "9.8.8" 9.8.8
# A commit holding names Windows reads as devices.
mkdir -p "$repo/include" "$repo/src"
echo "/* console */" >"$repo/include/con.h"
echo "/* aux */" >"$repo/src/aux.c"
log g add include src
GIT_COMMITTER_DATE="1772618400 +0000" log g commit -qm "devices"
log g tag -a -m "9.8.9" 9.8.9

# The signing parts: an OpenPGP key, a token holding the Authenticode key
# (and no copy of it elsewhere), its PIN in a file, and the certificate,
# which expires tomorrow.
export GNUPGHOME="$work/gnupg"
mkdir -m 700 "$GNUPGHOME"
log gpg --batch --pinentry-mode loopback --passphrase '' \
  --quick-generate-key "fenu flow test <flow-test@example.org>" ed25519 sign never
key=$(gpg --batch --with-colons --list-secret-keys 2>/dev/null | awk -F: '$1 == "fpr" {print $10; exit}')
log openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" -days 1 \
  -subj "/CN=fenu flow test publisher" -addext extendedKeyUsage=codeSigning
source "$here/token.sh"
log make_token "$work" "$work/key.pem"
rm "$work/key.pem" "$work/key8.pem"
(umask 077 && printf 4711 >"$work/pin")

# The time-stamping service.
mkdir "$work/tsa"
python3 "$here/../testutil/tsa.py" "$work/tsa" >"$work/tsa/port" 2>"$work/tsa/log" &
tsa_pid=$!
for _ in $(seq 1 100); do [ -s "$work/tsa/port" ] && break; sleep 0.1; done
port=$(cat "$work/tsa/port")

# A copy of these sources, where the presets' build directories land.
copy="$work/fenu-src"
source "$here/../testutil/sources.sh"
copy_sources "$src" "$copy"

# The README's commands, as they stand there; the machine is set up already.
commands=$(awk '/^## /{section = ($0 == "## Publishing a release")} section && /^```/{fence++; next}
                section && fence == 1' "$src/README.md")
check "the README gives the commands" test -n "$commands"
settings=("-DFENU_NAME=product" "-DFENU_DESCRIPTION=a product of tests"
          "-DFENU_LEGAL_COPYRIGHT=Copyright 2026 Société Générale" "-DFENU_COMPANY_NAME=Société Générale 𝄞"
          "-DFENU_RELEASE_ARCHES=windows-x86_64" "-DFENU_SIGNING_KEY=$key"
         "-DFENU_WINDOWS_SIGNING_CERT=$work/cert.pem"
         "-DFENU_WINDOWS_SIGNING_KEY=pkcs11:token=fenu-release;object=publisher;type=private"
         "-DFENU_WINDOWS_SIGNING_PKCS11_MODULE=$module"
         "-DFENU_WINDOWS_SIGNING_PASSWORD_FILE=$work/pin"
         "-DFENU_WINDOWS_TIMESTAMP_URL=http://127.0.0.1:$port/"
         "-DFENU_WINDOWS_TIMESTAMP_CA=$work/tsa/tsa-cert.pem")
publish() {  # publish TAG LOG [CHECKS]: the README's commands for TAG, each a check
  local tag=$1 log=$2 checks=${3:-} line status
  while IFS= read -r line; do
    case $line in
      toolchains/install.sh*) continue ;;
    esac
    line=${line//\/path\/to\/fenu/$(printf %q "$repo")}
    # The README's example tag, whichever it is, becomes the test's own.
    if [[ $line =~ -DFENU_GIT_REF=([^ ]+) ]]; then line=${line//"${BASH_REMATCH[1]}"/$tag}; fi
    if [[ $line == "cmake --preset release"* ]]; then line+=$(printf ' %q' "${settings[@]}"); fi
    # CHECKS: those of ctest --preset release to run (all of them otherwise).
    if [ -n "$checks" ]; then line=${line//"ctest --preset release"/"ctest --preset release -R $checks"}; fi
    echo "\$ $line" >>"$log"
    (cd "$copy" && bash -c "$line") >>"$log" 2>&1
    status=$?
    check "$tag: $line" test "$status" = 0
    [ "$status" = 0 ] || { tail -n 60 "$log"; return 1; }
  done <<<"$commands"
}
released() {  # released TAG LOG CHECKS...: what the release checks said, and what dist/ holds
  local tag=$1 log=$2 test
  for test in "${@:3}"; do
    check "$tag: $test ran and passed" grep -qE "Test +#[0-9]+: $test \.+ +Passed" "$log"
  done
  check "$tag: no release check was skipped" bash -c '! grep -q "\*\*\*Skipped" "$0"' "$log"
  # This project's source, named for it (a copy of it, here: no commit),
  # and glibc's source package, which the Linux executable links.
  check "$tag: dist/ holds what to publish, and nothing else" \
    test "$(LC_ALL=C ls -A "$release" | tr '\n' ' ')" = "SHA256SUMS SHA256SUMS.asc fenu-src-source.tar.gz product-src-$tag-x86_64-linux product-src-$tag-x86_64-linux-notices.txt product-src-$tag-x86_64-windows-notices.txt product-src-$tag-x86_64-windows.exe product-src.1 sources "
  check "$tag: SHA256SUMS lists every file but itself and its signature" \
    test "$(awk '{print $2}' "$release/SHA256SUMS" | grep -v '^sources/' | tr '\n' ' ')" = "fenu-src-source.tar.gz product-src-$tag-x86_64-linux product-src-$tag-x86_64-linux-notices.txt product-src-$tag-x86_64-windows-notices.txt product-src-$tag-x86_64-windows.exe product-src.1 "
  check "$tag: and every file of sources/, glibc's source package" \
    bash -c 'test "$(awk "{print \$2}" "$0/SHA256SUMS" | grep "^sources/")" = "$(cd "$0" && find sources -type f | LC_ALL=C sort)" &&
             ls "$0"/sources/glibc_*.dsc >/dev/null' "$release"
  check "$tag: and SHA256SUMS.asc signs it" gpg --batch --quiet --verify "$release/SHA256SUMS.asc" "$release/SHA256SUMS"
  check "$tag: the executable reports product $tag" \
    test "$("$release/product-src-$tag-x86_64-linux" --version)" = "product $tag"
}

release="$copy/build/release/dist"
publish 9.8.7 "$work/flow.log"
flat=$(tr -s '\n ' '  ' <"$work/flow.log")
check "the version was taken from the tag, saying so" \
  grep -qF "FENU_VERSION: 9.8.7, the version the tag 9.8.7 names" <<<"$flat"
check "and that the changelog names the one before" \
  grep -qF "debian/changelog at 9.8.7 names version 9.8.6, and the tag 9.8.7 names 9.8.7" <<<"$flat"
released 9.8.7 "$work/flow.log" release_artifacts release_signatures release_reproducible
check "the files the tree marks executable are 0775 in the payload" \
  test "$(tar -tvzf "$copy/build/release/payload.tar.gz" | grep -c '^-rwxrwxr-x .*tools/run-')" = 40
# The tree the executable writes against a tree made without it: the
# same names, kinds (links as links), link targets and contents.
same_tree() {  # same_tree WRITTEN EXPECTED
  diff -r --no-dereference "$1" "$2" &&
    test "$(cd "$1" && find . -printf '%y %p %l\n' | LC_ALL=C sort)" = \
      "$(cd "$2" && find . -printf '%y %p %l\n' | LC_ALL=C sort)"
}
written() {  # written TAG DIR: what the tag's Linux executable writes into DIR
  (cd "$work" && "$release/product-src-$1-x86_64-linux" --extract "$2" >/dev/null)
}
mkdir "$work/archive-9.8.7"
g archive 9.8.7 | tar -x -C "$work/archive-9.8.7"
check "(git archive of 9.8.7 holds links, one past a header's 100 bytes)" \
  test "$(find "$work/archive-9.8.7" -type l | wc -l)" = 3
written 9.8.7 "$work/written-9.8.7"
check "9.8.7's executable writes git archive's tree, links as links" \
  same_tree "$work/written-9.8.7" "$work/archive-9.8.7"

# What a receiver checks, with the clock now and past the certificate's
# expiry: the time stamp keeps the signature valid.
exe="$release/product-src-9.8.7-x86_64-windows.exe"
verify() {  # verify EXE [FAKETIME]
  local clock=()
  if [ -n "${2:-}" ]; then clock=(faketime -f "$2"); fi
  "${clock[@]}" osslsigncode verify -CAfile "$work/cert.pem" -TSA-CAfile "$work/tsa/tsa-cert.pem" \
    -in "$1" >"$work/verify.log" 2>&1
}
check "the .exe verifies, with its time stamp" verify "$exe"
check "signed by the certificate, its time stamped by the service" \
  bash -c 'grep -q "Subject: /CN=fenu flow test publisher" "$0" && grep -q "Timestamp time:" "$0"' "$work/verify.log"
check "and still verifies two years on, the certificate long expired" verify "$exe" +2y
# The same executable signed without a time stamp, by the same key.
osslsigncode sign -h sha256 -pkcs11module "$module" -certs "$work/cert.pem" -readpass "$work/pin" \
  -key "pkcs11:token=fenu-release;object=publisher;type=private" \
  -in "$copy/build/release/release-windows-x86_64/product-src-9.8.7-x86_64-windows.exe" -out "$work/untimed.exe" \
  >"$work/sign.log" 2>&1
check "(one signed without a time stamp verifies now)" verify "$work/untimed.exe"
fails() { ! "$@"; }
check "but not two years on" fails verify "$work/untimed.exe" +2y

# The next tag, in the same build directory: dist/ holds its release, and
# nothing of the first's. (What dist/ holds is release_artifacts' to check:
# the others ran for the first tag.)
publish 9.8.8 "$work/flow-next.log" release_artifacts
released 9.8.8 "$work/flow-next.log" release_artifacts
# With its submodules: the tree is a checkout of the tag after `git
# submodule update --init --recursive`, less every .git, but for the
# export-subst placeholder, which git archive expands and a checkout does
# not: compared apart.
checkout="$work/checkout-9.8.8"
log sub "$work" clone -q "$repo" "$checkout"
log sub "$checkout" checkout -q 9.8.8
log sub "$checkout" submodule update -q --init --recursive
find "$checkout" -name .git -prune -exec rm -rf {} +
check "(the checkout holds the nested submodule)" test -f "$checkout/vendor/lib/deps/nested/nested.txt"
written 9.8.8 "$work/written-9.8.8"
check "the export-subst placeholder expanded" \
  test "$(cat "$work/written-9.8.8/app/commit.txt")" = "built from $(g rev-parse '9.8.8^{commit}')"
cp "$work/written-9.8.8/app/commit.txt" "$checkout/app/commit.txt"
check "9.8.8's executable writes the tag's tree with its submodules' in place" \
  same_tree "$work/written-9.8.8" "$checkout"

# A tag holding names Windows reads as devices: every one is named, and the
# way out is to leave Windows out; nothing suggests carrying it unchecked.
(cd "$copy" && cmake --preset release "-DFENU_TREE=$repo" -DFENU_GIT_REF=9.8.9 "${settings[@]}" &&
  cmake --build --preset release) >"$work/devices.log" 2>&1
check "a tag with names Windows refuses fails the release" test $? != 0
flat=$(tr -s '\n ' '  ' <"$work/devices.log")
check "naming every one" grep -qF 'the Windows executable would refuse this payload, at each of these members: unsafe archive path "include/con.h" unsafe archive path "src/aux.c"' <<<"$flat"
check "with the way out" grep -qF "This tree cannot be carried to Windows as it is: leave windows-x86_64 and windows-i686 out of FENU_RELEASE_ARCHES" <<<"$flat"
check "and no word of carrying it unchecked" bash -c '! grep -q "FENU_PAYLOAD_CHECK=OFF" "$0"' "$work/devices.log"
finish release_flow
