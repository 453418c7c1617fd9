#!/usr/bin/env bash
# Proves the README's Quick start as a new user meets it: a fresh minimal
# root of a Debian release (debootstrap --variant=minbase), this checkout's
# committed state cloned into /root/project inside it, and the README's two
# Quick start commands run there exactly as written, one after the other.
# Prints each command's result and the test summary; exits non-zero if
# either command fails.
#
#   .ci/quick_start.sh SUITE [MIRROR]      e.g. .ci/quick_start.sh trixie
#
# Needs root, debootstrap and git. With FENU_QUICK_START_BASE naming a root
# that debootstrap made earlier, that root is used as it is, under an
# overlay that keeps it untouched, instead of making a new one.
set -euo pipefail
suite=${1:?usage: quick_start.sh SUITE [MIRROR]}
mirror=${2:-}
src=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/var/tmp}/quick-start.XXXXXX")
root="$work/root"
mounts=()
cleanup() {
  local i
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount -l "${mounts[i]}" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
mount_at() {  # mount_at TARGET MOUNT-ARGS...
  local target=$1
  shift
  mkdir -p "$target"
  mount "$@" "$target"
  mounts+=("$target")
}
stage() { echo "== $* ($(date -u +%H:%M:%S))"; }

if [ -n "${FENU_QUICK_START_BASE:-}" ]; then
  stage "a root of $suite: $FENU_QUICK_START_BASE, under an overlay"
  mkdir -p "$work/upper" "$work/overlay-work"
  mount_at "$root" -t overlay overlay \
    -o "lowerdir=$FENU_QUICK_START_BASE,upperdir=$work/upper,workdir=$work/overlay-work"
else
  stage "a fresh minbase root of $suite"
  if ! debootstrap --variant=minbase "$suite" "$root" ${mirror:+"$mirror"} >"$work/debootstrap.log" 2>&1; then
    tail -n 20 "$work/debootstrap.log"
    echo "FAILED: debootstrap of $suite"
    exit 1
  fi
fi
grep PRETTY_NAME "$root/etc/os-release"
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount_at "$root/proc" -t proc proc
mount_at "$root/sys" -t sysfs sys
mount_at "$root/dev" --rbind /dev
mount --make-rslave "$root/dev"

# What is committed, as a user's clone has it: no build directories, no
# uncommitted edits.
git clone -q "$src" "$root/root/project"
git -C "$root/root/project" log -1 --format='commit %H'

# The README's two commands: the first two fenced blocks of its Quick start.
mapfile -t commands < <(awk '/^## /{quick = ($0 == "## Quick start")} quick && /^```/{fence++; next} quick && fence % 2 && fence < 4' \
  "$root/root/project/README.md")
if [ ${#commands[@]} -ne 2 ]; then
  echo "FAILED: the README's Quick start should hold two commands, not ${#commands[@]}"
  exit 1
fi

failed=0
for i in 0 1; do
  stage "Quick start command $((i + 1)): ${commands[i]}"
  log="$work/command-$((i + 1)).log"
  # As root in a login shell in the checkout, with no terminal to answer
  # questions: apt is told so, as a script would tell it.
  if env -i HOME=/root TERM=dumb PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
       DEBIAN_FRONTEND=noninteractive chroot "$root" /bin/bash -c 'cd /root/project && eval "$1"' \
       bash "${commands[i]}" </dev/null >"$log" 2>&1; then
    result=passed
  else
    result="FAILED (exit status $?)"
    failed=1
  fi
  tail -n 15 "$log"
  echo "Quick start command $((i + 1)) on $suite: $result"
done
stage "test summary on $suite"
grep -E 'tests passed|tests failed out of|did not run|\(Skipped\)|\(Failed\)|\*\*\*' \
  "$work/command-2.log" || true
exit "$failed"
