# The emulator of the Windows builds: `bash wine_run.sh DIR LOADER PROGRAM
# [ARGUMENT...]` runs PROGRAM under wine in the prefix DIR/wine, made ready
# first. wine sets a new prefix up on its first use in processes that go on
# after the program that caused it has ended, and a program started while
# they run may fail before its first line (ctest's first parallel tests on a
# fresh prefix, about one run in six). So the first caller, under a lock,
# sets the prefix up and waits for wine's server to end; the others wait for
# it, and every later call finds the prefix ready.
set -u
dir=$1 loader=$2
shift 2
source "$(dirname "${BASH_SOURCE[0]}")/wine.sh"
if [ ! -e "$dir/wine/.ready" ]; then
  mkdir -p "$dir/wine-tmp"
  exec 9>>"$dir/wine-tmp/prefix.lock"
  flock 9
  if [ ! -e "$dir/wine/.ready" ]; then
    wine_start "$dir" "$loader"
    touch "$dir/wine/.ready"
  fi
  exec 9>&-
fi
wine_use "$dir" "$loader"
exec "${wine[@]}" "$@"
