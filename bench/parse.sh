#!/usr/bin/env bash
# Throughput of `klio parse` (import, synchronization, LVJ and CSV export) on
# a generated campaign, side by side with a plain simdjson parse of the same
# input (bench_import's "plain" measurement), in one run.
#
#   python3 tools/gen_campaign.py bench/data/big --channels 1024 --target-mb 300 --files 10
#   bench/parse.sh [FOLDER] [BUILD_DIR]        (defaults: bench/data/big, build)
#
# Goal: klio parse reaches at least 35 % of the plain parse's throughput.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
folder="${1:-$here/bench/data/big}"
build="${2:-$here/build}"
klio="$build/apps/klio/klio"
plain="$build/bench/bench_import"

if [ ! -d "$folder" ]; then
  echo "No campaign in $folder; make one with" >&2
  echo "  python3 tools/gen_campaign.py bench/data/big --channels 1024 --target-mb 300 --files 10" >&2
  exit 2
fi
for exe in "$klio" "$plain"; do
  if [ ! -x "$exe" ]; then
    echo "Missing $exe; build it with: cmake --build $build --target klio bench_import" >&2
    exit 2
  fi
done

out="$here/bench/data/out"
mkdir -p "$out"

# The plain parse: "plain <bytes> <seconds> <peak RSS kB> <checksum>".
read -r _ bytes plain_s plain_rss _ < <("$plain" --child plain "$folder")

start=$(date +%s.%N)
# Status 1 means errors were reported (bad lines in the campaign): the run
# still went through and is measured; 2 means it did not.
status=0
/usr/bin/time -f "%M" -o "$out/parse.rss" \
  "$klio" parse "$folder" -o "$out/big" --csv --lvj --yes </dev/null >"$out/parse.memo" 2>"$out/parse.err" || status=$?
end=$(date +%s.%N)
if [ "$status" -gt 1 ]; then
  echo "klio parse failed with status $status:" >&2
  cat "$out/parse.err" >&2
  exit "$status"
fi
if [ "$status" -eq 1 ]; then
  echo "(klio parse reported $(grep -c '^Error: ' "$out/parse.err") errors; see $out/parse.err)"
fi
parse_rss=$(tail -n 1 "$out/parse.rss")

python3 - "$bytes" "$plain_s" "$plain_rss" "$start" "$end" "$parse_rss" "$out" <<'PY'
import os, sys
bytes_, plain_s, plain_rss, start, end, parse_rss, out = sys.argv[1:]
mb = int(bytes_) / 1e6
plain_s = float(plain_s)
parse_s = float(end) - float(start)
csv_mb = os.path.getsize(os.path.join(out, "big.csv")) / 1e6
lvj_mb = os.path.getsize(os.path.join(out, "big.lvj")) / 1e6
print(f"input                  {mb:8.1f} MB")
print(f"plain simdjson parse   {plain_s:8.3f} s {mb / plain_s:8.1f} MB/s   peak RSS {int(plain_rss) / 1024:8.1f} MB")
print(f"klio parse (LVJ, CSV)  {parse_s:8.3f} s {mb / parse_s:8.1f} MB/s   peak RSS {int(parse_rss) / 1024:8.1f} MB"
      f"   (wrote {lvj_mb:.1f} MB LVJ, {csv_mb:.1f} MB CSV)")
print(f"klio parse / plain throughput: {100 * plain_s / parse_s:.1f} %   (goal >= 35 %)")
PY
