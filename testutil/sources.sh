# Sourced by the tests that build a copy of the project: `copy_sources SRC
# DIR` copies the project's sources, what git tracks or would track, or
# without git everything but the build directories, into DIR.
copy_sources() {
  local src=$1 dir=$2
  mkdir -p "$dir"
  if git -C "$src" rev-parse --git-dir >/dev/null 2>&1; then
    git -C "$src" ls-files -z --cached --others --exclude-standard |
      (cd "$src" && tar --null -T - -cf -) | tar -xf - -C "$dir"
  else
    (cd "$src" && tar --exclude='./build' --exclude='./BUILD*' -cf - .) | tar -xf - -C "$dir"
  fi
}
