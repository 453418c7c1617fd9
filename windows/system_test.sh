#!/usr/bin/env bash
# The Windows executables as a Windows receiver runs them, here under wine:
# the command line, the tree written (the payload's members, names, kinds
# and contents, each link a file holding its target), every class of name
# unsafe on Windows refused with nothing written for it, a non-ASCII
# destination, two names that differ only in letter case, a read-only
# destination, and a destination deeper than 260 characters.
#
# And the build's payload check with the Windows rules against the
# executable's extraction, over hostile payloads (testutil/differential_test.py).
#
#   system_test.sh SOURCE_DIR FENU_SRC_EXE EXTRACT_FILE_EXE WINE_LOADER PAYLOAD CHECK_TOOL
#
# PAYLOAD is the payload the executable carries.
# wine runs in a prefix of the test's own, made before any run is checked.
set -uo pipefail
source "$(dirname "$0")/../testutil/check.sh"
source "$(dirname "$0")/../testutil/wine.sh"
src=$1
exe=$2
extract_file=$3
payload=$5
check_tool=$6
export LANG=C.UTF-8 LC_ALL=C.UTF-8
work=$(mktemp -d)
trap 'wine_stop; rm -rf "$work"' EXIT
wine_start "$work" "$4"
# Runs a Windows program in a fresh directory under $work; its standard
# output, error and exit status land in $out, $err and $status.
run_in() {  # run_in DIR PROGRAM ARGS...
  local dir=$1 program=$2
  shift
  mkdir -p "$dir"
  (cd "$dir" && "${wine[@]}" "$@" </dev/null >"$work/stdout" 2>"$work/stderr")
  status=$?
  out=$(cat "$work/stdout")
  err=$(cat "$work/stderr")
  # The test helper prints through the C library, which ends its lines with
  # \r\n on Windows; fenu-src.exe writes "\n" itself, and is checked for it.
  if [ "$program" = "$extract_file" ]; then err=${err%$'\r'}; fi
}
# The tree in DIR is the payload's, as the Windows executable writes it.
is_the_payload() {  # is_the_payload DIR
  python3 "$src/release/same_tree.py" "$payload" "$1" 0 --windows
}

# The command line: the table every executable follows.
while IFS='|' read -r args written line; do
  eval "argv=($args)"
  dir="$work/cli-$RANDOM$RANDOM"
  run_in "$dir" "$exe" "${argv[@]}"
  what="fenu-src.exe $args"
  check "$what: exit 0" test "$status" = 0
  check "$what: prints $line" test "$out" = "$line"
  check "$what: says nothing on standard error" test -z "$err"
  check "$what: the line ends in \\n alone" ends_in_newline_alone "$work/stdout"
  if [ "$written" = - ]; then
    check "$what: writes nothing" test -z "$(ls -A "$dir")"
  else
    check "$what: writes the tree into $written" is_the_payload "$dir/$written"
  fi
done <<'TABLE'
|fenu-source|Extracted fenu source to fenu-source
--extract out|out|Extracted fenu source to out
--extract out/|out|Extracted fenu source to out/
--extract a/../out ignored|out|Extracted fenu source to a/../out
--extract|fenu-source|Extracted fenu source to fenu-source
--extract=out|fenu-source|Extracted fenu source to fenu-source
--EXTRACT out|fenu-source|Extracted fenu source to fenu-source
word --version|fenu-source|Extracted fenu source to fenu-source
--extract ""|.|Extracted fenu source to 
--version|-|fenu 2.2.16
--version --extract out|-|fenu 2.2.16
TABLE

# A second run into the same destination rewrites the files of the first.
dir="$work/second"
run_in "$dir" "$exe"
echo "changed" >"$dir/fenu-source/README.md"
run_in "$dir" "$exe"
check "a second run succeeds" test "$status" = 0
check "and rewrites what the first wrote" cmp "$src/stand-in-tree/README.md" "$dir/fenu-source/README.md"

# A destination in another script, printed exactly as typed.
dest=$'donn\u00e9es/\u65e5\u672c \u0436'
run_in "$work/unicode" "$exe" --extract "$dest"
check "a non-ASCII destination: exit 0" test "$status" = 0
check "a non-ASCII destination: printed as typed, in UTF-8" test "$out" = "Extracted fenu source to $dest"
check "a non-ASCII destination: the tree is there" test -f "$work/unicode/$dest/build.sh"

# Deeper than Windows' old 260-character limit, destination and tree together.
deep=$(printf 'directory-%02d/' $(seq 1 30))
run_in "$work/deep" "$exe" --extract "$deep"
check "a destination of ${#deep} characters: exit 0 ($err)" test "$status" = 0
check "a destination of ${#deep} characters: the tree is there" \
  is_the_payload "$work/deep/$deep"

# Names unsafe on Windows: each stops the run with the unsafe-path message
# before anything is written for it; the member before it stays.
payload() {  # payload NAME... : a payload of the file "first" and then NAME...
  local tree="$work/tree-$RANDOM$RANDOM"
  mkdir -p "$tree"
  echo first >"$tree/first"
  local name
  for name in "$@"; do
    mkdir -p "$tree/$(dirname "$name")"
    echo "$name" >"$tree/$name"
  done
  tar -C "$tree" --owner=0 --group=0 --no-unquote -czf "$tree.tar.gz" first "$@"
  echo "$tree.tar.gz"
}
while IFS=';' read -r class name quoted; do
  name=$(printf '%b' "$name")
  dir="$work/unsafe-$RANDOM$RANDOM"
  run_in "$dir" "$extract_file" "$(payload "$name")" out
  check "$class: refused" test "$status" = 1
  check "$class: with unsafe archive path $quoted" test "$err" = "unsafe archive path $quoted"
  check "$class: nothing written for it" test "$(cd "$dir" && find . | sort | tr '\n' ' ')" = ". ./out ./out/first "
done <<'TABLE'
a backslash;a\\b;"a\\b"
a drive letter;c:;"c:"
an alternate data stream;file:stream;"file:stream"
< in a name;a<b;"a<b"
> in a name;a>b;"a>b"
a double quote in a name;a"b;"a\"b"
a pipe in a name;a\x7cb;"a|b"
? in a name;a?b;"a?b"
* in a name;a*b;"a*b"
a control character;a\x01b;"a\x01b"
a tab;a\tb;"a\tb"
CON;CON;"CON"
con.txt;con.txt;"con.txt"
NUL as a directory;nul/x;"nul/x"
AUX with a space;AUX .log;"AUX .log"
PRN;Prn.c;"Prn.c"
COM1;com1;"com1"
COM0;COM0.txt;"COM0.txt"
LPT9;lpt9;"lpt9"
COM superscript one;COM\xc2\xb9;"COM¹"
LPT superscript three;LPT\xc2\xb3.x;"LPT³.x"
CONIN$;CONIN$;"CONIN$"
CONOUT$;conout$.txt;"conout$.txt"
a trailing dot;name.;"name."
a directory with a trailing dot;dir./x;"dir./x"
a trailing space;name ;"name "
not UTF-8;a\xffb;"a\xffb"
TABLE

# Two names that differ only in letter case are one file on Windows: the
# second is refused, and the first keeps its content.
dir="$work/case"
run_in "$dir" "$extract_file" "$(payload README readme)" out
check "a name differing only in case: refused" test "$status" = 1
check "a name differing only in case: the message names both" \
  test "$err" = 'archive path "readme" differs only in letter case from "README", written before: both would be one file here'
check "a name differing only in case: the first file is intact" test "$(cat "$dir/out/README")" = README
dir="$work/case-dir"
run_in "$dir" "$extract_file" "$(payload docs/a DOCS/b)" out
check "a directory differing only in case: refused" test "$status" = 1
check "a directory differing only in case: the message" \
  test "$err" = 'archive path "DOCS/b" differs only in letter case from "docs", written before: both would be one file here'

# Destinations as Windows means them, resolved once against the current
# directory and drive, the tree landing there and the line naming the
# destination as typed. Run from C:\fenu-cwd\sub of wine's own drive C. (Not
# /dir: wine takes a path that starts with "/" for one of its Linux host,
# where Windows takes the current drive's root.)
drive_c="$work/wine/drive_c"
while IFS='|' read -r destination lands; do
  rm -rf "$drive_c/fenu-cwd" "$drive_c/fenu-root-"*
  mkdir -p "$drive_c/fenu-cwd/sub"
  (cd "$drive_c/fenu-cwd/sub" && "${wine[@]}" "$exe" --extract "$destination" </dev/null >"$work/stdout" 2>"$work/stderr")
  status=$?
  what="--extract $destination from C:\\fenu-cwd\\sub"
  check "$what: exit 0 ($(cat "$work/stderr"))" test "$status" = 0
  check "$what: the line names it as typed" test "$(cat "$work/stdout")" = "Extracted fenu source to $destination"
  check "$what: the tree lands in C:\\${lands//\//\\}" \
    is_the_payload "$drive_c/$lands"
done <<'TABLE'
C:|fenu-cwd/sub
C:dir|fenu-cwd/sub/dir
c:dir\deeper|fenu-cwd/sub/dir/deeper
\fenu-root-1|fenu-root-1
C:\fenu-cwd\abs|fenu-cwd/abs
C:/fenu-cwd/abs/|fenu-cwd/abs
\\?\C:\fenu-cwd\verbatim|fenu-cwd/verbatim
TABLE
rm -rf "$drive_c/fenu-cwd" "$drive_c/fenu-root-"*
# A network share, with either separator: written there or refused with
# the system's reason, never written on the local drive.
for share in //fenu-no-such-host/share '\\fenu-no-such-host\share'; do
  mkdir -p "$drive_c/fenu-cwd/sub"
  (cd "$drive_c/fenu-cwd/sub" && "${wine[@]}" "$exe" --extract "$share" </dev/null >"$work/stdout" 2>"$work/stderr")
  status=$?
  check "--extract $share: refused" test "$status" = 1
  # Below it, the name with the separators the share was typed with.
  separator=/
  if [[ $share == *\\* ]]; then separator=\\; fi
  check "--extract $share: naming the share as typed ($(cat "$work/stderr"))" \
    grep -qxF "mkdir $share$separator.github: no such file or directory" "$work/stderr"
  check "--extract $share: nothing written on drive C" test ! -e "$drive_c/fenu-no-such-host"
  rm -rf "$drive_c/fenu-cwd"
done

# Hostile names, bounded in time and memory: the peak of each run is held
# to that of a one-file run plus 16 MiB, and each must end within two
# minutes, a hang guard (a run takes a second or two; names tens of
# thousands of elements deep once took a quarter of an hour and
# gigabytes). The 20,000 files take wine about a minute and a quarter,
# where Linux takes a second: wine's server resolves the path of every
# file it opens element by element, 122 of them here; their guard is
# fifteen minutes. The names:
# 40,000 bytes and 1 MiB deep, as a file and a directory, 2,000 files
# sharing a directory 60 elements deep, and 20,000 empty files under one
# prefix of 3,751 bytes (what is remembered of each member must not grow
# with its name).
python3 - "$work" <<'PYTHON'
import io, sys, tarfile
def payload(name, members, content=b"x\n"):
    with tarfile.open(f"{sys.argv[1]}/{name}.tar.gz", "w:gz", format=tarfile.PAX_FORMAT) as tar:
        for path, kind in members:
            info = tarfile.TarInfo(path)
            info.type = kind
            data = b"" if kind == tarfile.DIRTYPE else content
            info.size = len(data)
            tar.addfile(info, io.BytesIO(data))
payload("one-file", [("f", tarfile.REGTYPE)])
payload("deep-file", [("a/" * 20000 + "f", tarfile.REGTYPE)])
payload("deep-directory", [("a/" * 20000 + "d/", tarfile.DIRTYPE)])
payload("megabyte-deep", [("a/" * 500000 + "f", tarfile.REGTYPE)])
payload("many-deep", [(("d" * 30 + "/") * 60 + f"f{i}", tarfile.REGTYPE) for i in range(2000)])
payload("long-prefix", [(("d" * 30 + "/") * 121 + f"f{i}", tarfile.REGTYPE) for i in range(20000)], b"")
PYTHON
peak() {  # peak NAME [GUARD]: runs the helper on NAME.tar.gz; its peak in KiB, status and error
  local dir="$work/hostile-$1"
  mkdir -p "$dir"
  (cd "$dir" && /usr/bin/time -f %M -o "$work/peak" timeout "${2:-120}" "${wine[@]}" "$extract_file" \
     "$work/$1.tar.gz" out </dev/null >/dev/null 2>"$work/stderr")
  status=$?
  err=$(tr -d '\r' <"$work/stderr")
  kib=$(tail -n 1 "$work/peak")
}
error_matches() { [[ $err == $1 ]]; }
if [ ! -x /usr/bin/time ]; then
  echo "skipped: hostile names (GNU time, Debian package time, is not installed)"
else
  peak one-file
  base=$kib
  while IFS='|' read -r name outcome guard; do
    peak "$name" "$guard"
    check "$name: ends ($status), as it should: $outcome" test "$status" = "$([ "$outcome" = written ] && echo 0 || echo 1)"
    if [ "$outcome" != written ]; then check "$name: $outcome" error_matches "$outcome"; fi
    check "$name: at most 16 MiB more than one file (${kib} KiB against ${base} KiB)" \
      test "$kib" -le $((base + 16384))
  done <<'TABLE'
deep-file|open out\\a\\a\\*\\a\\f: file name too long
deep-directory|mkdir out\\a\\a\\*\\a\\d: file name too long
megabyte-deep|open out\\a\\a\\*\\a\\f: file name too long
many-deep|written
long-prefix|written|900
TABLE
fi

# The payload check with the Windows rules against this executable.
if command -v python3 >/dev/null; then
  python3 "$src/testutil/differential_test.py" --windows "$check_tool" "$extract_file" -- "${wine[@]}" \
    >"$work/differential" 2>&1
  differential=$?
  sed 's/^/  /' "$work/differential"
  check "the payload check refuses what the Windows executable stops at, and passes only what it writes whole" \
    test "$differential" = 0
else
  echo "skipped: the payload check against this executable (python3 is not installed)"
fi

# A read-only destination: the Linux executable's words.
mkdir -p "$work/ro"
if mount -t tmpfs -o ro,size=64k tmpfs "$work/ro" 2>/dev/null; then
  run_in "$work/ro-run" "$exe" --extract "$work/ro/dest"
  umount "$work/ro"
  # wine reports a read-only file system as access denied, as Windows does
  # a directory its user may not write to.
  check "a read-only destination: refused" test "$status" = 1
  check "a read-only destination: mkdir DEST: permission denied ($err)" \
    test "$err" = "mkdir $work/ro/dest: permission denied"
else
  echo "skipped: a read-only destination (cannot mount a tmpfs here)"
fi
finish windows_system
