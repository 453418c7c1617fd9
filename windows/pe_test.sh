#!/usr/bin/env bash
# Reads a Windows executable back: built for its processor, self-contained
# (it imports only DLLs every Windows has), hardened (ASLR, with high
# entropy on 64-bit, relocations to make it real, DEP, and, while it still
# has its symbols, the stack protector), with no link time stamp, and with
# what Windows shows and reads of a released program: version information
# (the product's name and version, the file's own name, its maker) and a
# manifest (as the user who started it, on Windows 7 to 11), each as the
# build's settings say.
#
#   pe_test.sh EXECUTABLE MACHINE OBJDUMP NAME VERSION COPYRIGHT [COMPANY]
#
# NAME, VERSION, COPYRIGHT and COMPANY are the build's (FENU_NAME,
# FENU_VERSION, the LegalCopyright it carries, FENU_COMPANY_NAME).
set -uo pipefail
source "$(dirname "$0")/../testutil/check.sh"
exe=$1
machine=$2
objdump=$3
name=$4
version=$5
copyright=$6
company=${7:-}
if ! command -v "$objdump" >/dev/null; then objdump=x86_64-w64-mingw32-objdump; fi
windres=${objdump%objdump}windres
headers=$("$objdump" -p "$exe")
sections=$("$objdump" -h "$exe")

# What its toolchain file says of it (toolchains/facts.cmake).
source "$(dirname "$0")/../toolchains/facts.sh"
facts_load || exit 1
if ! arch=$(arch_for "$machine" windows); then
  echo "no toolchain file (toolchains/*.cmake) is for Windows on $machine: nothing to expect of it"
  exit 1
fi
format=$(fact "$arch" FENU_PE_FORMAT)
high_entropy=$(fact "$arch" FENU_HIGH_ENTROPY_VA)
check "a PE executable for $machine ($format, as toolchains/$arch.cmake says)" \
  grep -q "file format $format\$" <<<"$headers"
check "a console program" grep -q "Subsystem.*(Windows CUI)" <<<"$headers"
imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers" | tr 'A-Z' 'a-z' | sort -u | tr '\n' ' ')
check "imports only DLLs every Windows has (it imports: $imports)" \
  bash -c 'for dll in $0; do case $dll in kernel32.dll | msvcrt.dll | advapi32.dll) ;; *) exit 1 ;; esac; done' "$imports"
check "ASLR: DYNAMIC_BASE" grep -q "DYNAMIC_BASE" <<<"$headers"
check "and relocations to move it with" grep -q "\.reloc" <<<"$sections"
if [ "$high_entropy" = ON ]; then
  check "ASLR with high entropy: HIGH_ENTROPY_VA" grep -q "HIGH_ENTROPY_VA" <<<"$headers"
fi
check "DEP: NX_COMPAT" grep -q "NX_COMPAT" <<<"$headers"
check "no link time stamp" grep -q "^Time/Date[[:space:]]*Thu Jan  1 00:00:00 1970" <<<"$headers"
# Read whole first: `grep -q` leaving a pipe early would fail objdump by
# SIGPIPE, and with pipefail the condition with it.
symbols=$("$objdump" -t "$exe" 2>/dev/null)
if [ "$(wc -l <<<"$symbols")" -gt 10 ]; then
  check "the stack protector is linked in" grep -q "__stack_chk_fail" <<<"$symbols"
  check "and guards our own functions" \
    bash -c '"$0" -d --no-show-raw-insn -C "$1" | awk "/^[0-9a-f]+ <fenu::/ {f=1} /^[0-9a-f]+ <[^f]/ {f=0} f && /__stack_chk_fail/ {n++} END {exit !(n > 0)}"' "$objdump" "$exe"
fi
resources=$("$windres" -i "$exe" -O rc 2>&1)
# A string as windres writes it back: as it is when ASCII, else L"..." of
# its UTF-16 units, those below 256 in octal and the others in hexadecimal.
rc_string() {
  python3 - "$1" <<'PYTHON'
import sys
text = sys.argv[1]
if all(ord(c) < 128 for c in text):
    print('"%s"' % text)
else:
    data = text.encode("utf-16-le")
    units = [data[i] | data[i + 1] << 8 for i in range(0, len(data), 2)]
    print('L"%s"' % "".join(chr(u) if 32 <= u < 127 else "\\%03o" % u if u < 256 else "\\x%04x" % u
                            for u in units))
PYTHON
}
has_value() { grep -qxF "      VALUE \"$1\", $(rc_string "$2")" <<<"$resources"; }
check "version information: ProductName $name" has_value ProductName "$name"
check "version information: FileDescription $name $version source" has_value FileDescription "$name $version source"
check "version information: ProductVersion $version" has_value ProductVersion "$version"
check "version information: FileVersion $version" has_value FileVersion "$version"
check "version information: OriginalFilename $(basename "$exe")" has_value OriginalFilename "$(basename "$exe")"
check "version information: InternalName $name-src" has_value InternalName "$name-src"
if [ -n "$company" ]; then
  check "version information: CompanyName $company" has_value CompanyName "$company"
else
  check "version information: no CompanyName" bash -c '! grep -q "VALUE \"CompanyName\"" <<<"$0"' "$resources"
fi
check "version information: LegalCopyright $copyright" has_value LegalCopyright "$copyright"
# Windows' four numbers: the version's leading numbers, in decimal (no
# leading zeros, which the resource compiler would read as octal), 0 for
# those it lacks.
numbers=$(grep -oE '^[0-9]+(\.[0-9]+)*' <<<"$version" | tr . ' ')
read -r -a numbers <<<"$numbers 0 0 0 0"
for i in 0 1 2 3; do numbers[i]=$((10#${numbers[i]})); done
check "version information: FILEVERSION ${numbers[*]:0:4}" \
  grep -qx " FILEVERSION ${numbers[0]}, ${numbers[1]}, ${numbers[2]}, ${numbers[3]}" <<<"$resources"
check "version information: PRODUCTVERSION ${numbers[*]:0:4}" \
  grep -qx " PRODUCTVERSION ${numbers[0]}, ${numbers[1]}, ${numbers[2]}, ${numbers[3]}" <<<"$resources"
# Explorer shows the strings of the block the Translation pair names.
block=$(sed -n 's/^    BLOCK "\([0-9A-Fa-f]\{8\}\)"$/\1/p' <<<"$resources")
translation=$(sed -n 's/^    VALUE "Translation", 0x\([0-9a-f]*\), \([0-9]*\)$/\1 \2/p' <<<"$resources")
read -r language codepage <<<"$translation"
check "version information: the Translation pair ($translation) names the string block ($block)" \
  test -n "$block" -a -n "$codepage" -a "$((16#${block:0:4}))" = "$((16#${language:-x}))" \
  -a "$((16#${block:4:4}))" = "$codepage"
# Windows refuses to start a program whose manifest's version is not four
# numbers (wine starts it all the same).
manifest_version=$(sed -n 's/.*<assemblyIdentity [^>]* version=""\([^"]*\)"".*/\1/p' <<<"$resources")
check "a manifest whose assemblyIdentity version ($manifest_version) is ${numbers[*]:0:4}, four decimal numbers" \
  test "$manifest_version" = "${numbers[0]}.${numbers[1]}.${numbers[2]}.${numbers[3]}"
check "a manifest named $name-src" grep -qF "assemblyIdentity type=\"\"win32\"\" name=\"\"$name-src\"\"" <<<"$resources"
check "a manifest: run as the user who started it" \
  grep -qF 'requestedExecutionLevel level=""asInvoker""' <<<"$resources"
for os in 35138b9a-5d96-4fbd-8e2d-a2440225f93a 4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38 \
          1f676c76-80e1-4239-95bb-83d0f6d0da78 8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a; do
  check "a manifest: supported on Windows {$os}" grep -qF "supportedOS Id=\"\"{$os}\"\"" <<<"$resources"
done
finish windows_executable
