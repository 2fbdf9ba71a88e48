#!/usr/bin/env bash
# Throughput and peak memory of `klio parse` (import, synchronization, LVJ and
# CSV export) on a generated campaign, alternating with a plain simdjson parse
# of the same input (bench_import's "plain" measurement), and the peak memory
# of `klio check` (the import alone).
#
# The record mix is a parameter: gps1 (GPS at 1 Hz, the generator's default)
# or gps5 (GPS at 5 Hz, depth at 2 Hz: many small records); the folder
# defaults to bench/data/<mix>:
#
#   python3 tools/gen_campaign.py bench/data/gps1 --channels 1024 --target-mb 300 --files 10
#   python3 tools/gen_campaign.py bench/data/gps5 --channels 1024 --target-mb 300 --files 10 --gps-interval-ms 200
#   bench/parse.sh [--mix gps1|gps5] [--runs N] [--overwrite] [FOLDER] [BUILD_DIR]
#       (defaults: gps1, 1, fresh outputs, bench/data/<mix>, build)
#
# Each run writes its outputs fresh (the previous run's files are removed
# before the clock starts), as a first parse of a campaign does. --overwrite
# leaves them, so that every run replaces the files of the one before: the
# file system then also frees the replaced files' blocks and cached pages
# inside the parse (about 0.1 to 0.2 s for each file of 200 MB here).
#
# Goals: klio parse reaches at least 45 % of the plain parse's throughput;
# peak resident memory of klio check at most 1.4 times the input, of klio
# parse at most 1.6 times.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
mix=gps1
runs=1
overwrite=0
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --mix) mix="$2"; shift 2 ;;
    --mix=*) mix="${1#--mix=}"; shift ;;
    --runs) runs="$2"; shift 2 ;;
    --runs=*) runs="${1#--runs=}"; shift ;;
    --overwrite) overwrite=1; shift ;;
    *) args+=("$1"); shift ;;
  esac
done
case "$mix" in
  gps1) gen_options="--channels 1024 --target-mb 300 --files 10" ;;
  gps5) gen_options="--channels 1024 --target-mb 300 --files 10 --gps-interval-ms 200" ;;
  *) echo "Unknown record mix $mix (gps1 or gps5)" >&2; exit 2 ;;
esac
folder="${args[0]:-$here/bench/data/$mix}"
build="${args[1]:-$here/build}"
klio="$build/apps/klio/klio"
plain="$build/bench/bench_import"

if [ ! -d "$folder" ]; then
  echo "No campaign in $folder; make one with" >&2
  echo "  python3 tools/gen_campaign.py $folder $gen_options" >&2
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
echo "record mix $mix ($gen_options), folder $folder, outputs $([ "$overwrite" = 1 ] && echo "replacing the previous run's" || echo fresh), load: $(cut -d' ' -f1-3 /proc/loadavg)"

# Status 1 means errors were reported (bad lines in the campaign): the run
# still went through and is measured; 2 means it did not.
/usr/bin/time -f "%M" -o "$out/check.rss" "$klio" check "$folder" </dev/null >/dev/null 2>&1 || true
check_rss=$(tail -n 1 "$out/check.rss")

for ((run = 1; run <= runs; run++)); do
  # The plain parse: "plain <bytes> <seconds> <peak RSS kB> <checksum>".
  read -r _ bytes plain_s plain_rss _ < <("$plain" --child plain "$folder")

  [ "$overwrite" = 1 ] || rm -f "$out/parse.csv" "$out/parse.lvj"
  start=$(date +%s.%N)
  status=0
  /usr/bin/time -f "%M %U %S" -o "$out/parse.rss" \
    "$klio" parse "$folder" -o "$out/parse" --csv --lvj --yes </dev/null >"$out/parse.memo" 2>"$out/parse.err" || status=$?
  end=$(date +%s.%N)
  if [ "$status" -gt 1 ]; then
    echo "klio parse failed with status $status:" >&2
    cat "$out/parse.err" >&2
    exit "$status"
  fi
  if [ "$status" -eq 1 ]; then
    echo "(klio parse reported $(grep -c '^Error: ' "$out/parse.err") errors; see $out/parse.err)"
  fi
  read -r parse_rss parse_user parse_sys < <(tail -n 1 "$out/parse.rss")

  python3 - "$run" "$bytes" "$plain_s" "$plain_rss" "$start" "$end" "$parse_rss" "$parse_user" "$parse_sys" "$check_rss" "$out" <<'PY'
import os, sys
run, bytes_, plain_s, plain_rss, start, end, parse_rss, user, sys_, check_rss, out = sys.argv[1:]
mb = int(bytes_) / 1e6
plain_s = float(plain_s)
parse_s = float(end) - float(start)
csv_mb = os.path.getsize(os.path.join(out, "parse.csv")) / 1e6
lvj_mb = os.path.getsize(os.path.join(out, "parse.lvj")) / 1e6
if run == "1":
    print(f"input                  {mb:8.1f} MB")
    print(f"klio check             peak RSS {int(check_rss) / 1024:8.1f} MB ({int(check_rss) / 1024 / mb:.2f} x input; goal <= 1.4)")
print(f"run {run}: plain simdjson parse   {plain_s:8.3f} s {mb / plain_s:8.1f} MB/s   peak RSS {int(plain_rss) / 1024:8.1f} MB")
print(f"run {run}: klio parse (LVJ, CSV)  {parse_s:8.3f} s {mb / parse_s:8.1f} MB/s   CPU {float(user) + float(sys_):.2f} s"
      f"   peak RSS {int(parse_rss) / 1024:8.1f} MB ({int(parse_rss) / 1024 / mb:.2f} x input; goal <= 1.6)"
      f"   (wrote {lvj_mb:.1f} MB LVJ, {csv_mb:.1f} MB CSV)")
print(f"run {run}: klio parse / plain throughput: {100 * plain_s / parse_s:.1f} %   (goal >= 45 %)")
PY
done
