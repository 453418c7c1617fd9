# Sourced by the shell tests that run Windows programs: `wine_start DIR
# LOADER` makes a wine prefix of the test's own in DIR, with wine's server
# files there too rather than in /tmp, and starts it, so that no run the
# test checks meets wine setting itself up (it says so on standard error,
# whenever it sees a new or changed prefix). `wine` is then how to run a
# program; `wine_stop` ends wine's server, so that DIR can be removed.
wine_use() {  # wine_use DIR LOADER: `wine` runs programs in DIR's prefix
  mkdir -p "$1/wine-tmp"
  wine_server=$(dirname "$2")/wineserver
  wine_env=(WINEDEBUG=-all "WINEPREFIX=$1/wine" "TMPDIR=$1/wine-tmp")
  wine=(env "${wine_env[@]}" "$2")
}
wine_start() {  # wine_start DIR LOADER
  wine_use "$1" "$2"
  "${wine[@]}" cmd /c exit >/dev/null 2>&1
  env "${wine_env[@]}" "$wine_server" -w
}
wine_stop() {
  if [ -n "${wine_server:-}" ]; then env "${wine_env[@]}" "$wine_server" -k 2>/dev/null; fi
  return 0
}
