#!/usr/bin/env bash
# Runs the fuzz targets for a bounded time each, seeded from the inputs
# kept here (every input that ever found a fault, and crafted seeds; the
# signature check's in release/fuzz/) and from the shared tar corpus. Fails on any crash, leak, timeout or failed check,
# and leaves the input that found it in ARTIFACTS.
#
#   run.sh FUZZ_BUILD_DIR SECONDS_EACH [CORPUS_DIR] [ARTIFACTS]
set -euo pipefail
build=$1
seconds=$2
corpus=${3:-}
artifacts=${4:-$build/fuzz-artifacts}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$artifacts"

# Seeds from the corpus: tar streams for the reader; for the extraction, the
# same streams marked to be gzipped (even first byte) and as ready payloads.
mkdir -p "$work/seeds/tar_reader" "$work/seeds/extract" "$work/seeds/name" "$work/seeds/gzip_reader"
if [ -n "$corpus" ] && [ -d "$corpus/tar" ]; then
  python3 - "$corpus" "$work/seeds" <<'PY'
import gzip, json, os, sys
corpus, seeds = sys.argv[1], sys.argv[2]
manifest = json.load(open(os.path.join(corpus, "MANIFEST.json")))
for i, archive in enumerate(manifest["archives"]):
    data = open(os.path.join(corpus, archive["path"]), "rb").read()
    open(os.path.join(seeds, "tar_reader", f"{i:03d}"), "wb").write(data)
    open(os.path.join(seeds, "extract", f"{i:03d}"), "wb").write(b"\0" + data)
    open(os.path.join(seeds, "extract", f"{i:03d}.gz"), "wb").write(b"\1" + gzip.compress(data, mtime=0))
    for member in archive["results"]["gnutar"]["list"]["members"]:
        name = bytes.fromhex(member["name_hex"]) if "name_hex" in member else member["name"].encode()
        open(os.path.join(seeds, "name", f"{i:03d}-{abs(hash(name)) % 10**8}"), "wb").write(name)
PY
fi

# The signature check's target keeps its inputs beside its code.
declare -A kept=([check_signed]="$here/../../release/fuzz/check_signed")
status=0
for target in tar_reader extract name gzip_reader check_signed; do
  mkdir -p "$work/corpus-$target" "$work/seeds/$target"
  log="$work/$target.log"
  if "$build/fuzz-$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -max_len=262144 -artifact_prefix="$artifacts/$target-" -print_final_stats=1 \
      "$work/corpus-$target" "${kept[$target]:-$here/$target}" "$work/seeds/$target" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz $target: ${runs:-?} executions in ${seconds}s, no failure"
  else
    echo "fuzz $target: FAILED"
    tail -n 60 "$log"
    ls -l "$artifacts"
    status=1
  fi
done
exit $status
