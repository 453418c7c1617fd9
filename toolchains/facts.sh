# The architectures' facts (toolchains/facts.cmake) for a shell script,
# read from the toolchain files by CMake itself. Sourced:
#
#   source toolchains/facts.sh && facts_load || exit 1
#   fact ARCH NAME          prints the fact NAME (FENU_MACHINE, ...) of ARCH
#   arch_for MACHINE OS     prints the architecture whose executables are
#                           for MACHINE on OS (linux, windows)
#   architectures           prints every architecture, one to a line
facts_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
declare -A facts=()
facts_arches=()

facts_load() {
  local table arch name value
  table=$(cmake -P "$facts_dir/facts.cmake") || return 1
  while IFS=$'\t' read -r arch name value; do
    [ -n "$arch" ] || continue
    if [ -z "${facts[$arch.FENU_OS]+set}" ] && [ "$name" = FENU_OS ]; then facts_arches+=("$arch"); fi
    facts[$arch.$name]=$value
  done <<<"$table"
}

fact() {  # fact ARCH NAME
  printf '%s\n' "${facts[$1.$2]-}"
}

arch_for() {  # arch_for MACHINE OS
  local arch
  for arch in "${facts_arches[@]}"; do
    if [ "${facts[$arch.FENU_MACHINE]}" = "$1" ] && [ "${facts[$arch.FENU_OS]}" = "$2" ]; then
      echo "$arch"
      return 0
    fi
  done
  return 1
}

architectures() {
  printf '%s\n' "${facts_arches[@]}"
}
