#!/usr/bin/env bash
# The quick look's cost beside the parse that feeds it, on a generated campaign:
#
#   python3 tools/gen_campaign.py bench/data/big --channels 1024 --target-mb 300 --files 10
#   bench/quicklook.sh [--runs N] [FOLDER] [BUILD_DIR]     (defaults: 1, bench/data/big, build)
#
# Each run parses FOLDER to CSV and LVB twice, without and with --qc, one
# after the other (the quick look then takes the gains of the LVB export and
# runs beside the CSV export), and prints both processes' wall and CPU
# seconds; the end gives the median of the pairs' ratios, with and without
# --qc. Then the peak memory of the same parse without and with --qc, and the
# time of `klio qc` on the LVB file the parse wrote and on the folder (import,
# synchronization and its own gain search). Goal: the quick look adds at most
# 5 % to the parse. On a noisy machine take 10 runs or more.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
runs=1
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    *) args+=("$1"); shift ;;
  esac
done
folder="${args[0]:-$here/bench/data/big}"
build="${args[1]:-$here/build}"
klio="$build/apps/klio/klio"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
name="$(basename "$(cd "$folder" && pwd)")"

echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
ratios="$out/ratios"
for i in $(seq 1 "$runs"); do
  line="run $i:"
  for qc in "" "--qc"; do
    rm -rf "${out:?}"/*.csv "${out:?}"/*.lvb "${out:?}"/*.qc.*
    /usr/bin/time -f '%e %U %S' "$klio" parse "$folder" -o "$out/" --csv --lvb $qc --yes >/dev/null 2>"$out/err" || true
    read -r wall user sys < <(tail -1 "$out/err")
    cpu="$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')"
    line="$line parse${qc:+ $qc} ${wall} s wall, ${cpu} s CPU;"
    if [ -z "$qc" ]; then base_wall="$wall"; base_cpu="$cpu"; fi
  done
  awk -v bw="$base_wall" -v bc="$base_cpu" -v w="$wall" -v c="$cpu" 'BEGIN { printf "%.4f %.4f\n", w / bw, c / bc }' >>"$ratios"
  echo "$line" "ratio $(tail -1 "$ratios")"
done
sort -n -k1,1 "$ratios" | awk '{ w[NR] = $1 } END { m = (NR % 2) ? w[(NR + 1) / 2] : (w[NR / 2] + w[NR / 2 + 1]) / 2; printf "median wall ratio with --qc: %.3f (%d pairs)\n", m, NR }'
sort -n -k2,2 "$ratios" | awk '{ c[NR] = $2 } END { m = (NR % 2) ? c[(NR + 1) / 2] : (c[NR / 2] + c[NR / 2 + 1]) / 2; printf "median CPU ratio with --qc: %.3f\n", m }'
for qc in "" "--qc"; do
  rm -rf "${out:?}"/*
  /usr/bin/time -f "peak RSS of parse --csv --lvb $qc: %M kB, %e s" "$klio" parse "$folder" -o "$out/" --csv --lvb $qc --yes \
    >/dev/null 2>"$out/time.log" || true
  tail -1 "$out/time.log"
done
mkdir -p "$out/lvb"
/usr/bin/time -f "klio qc of the LVB file: %e s, peak RSS %M kB" "$klio" qc "$out/$name.lvb" -o "$out/lvb/" \
  2>&1 >/dev/null | tail -1 || true
/usr/bin/time -f "klio qc of the folder: %e s, peak RSS %M kB" "$klio" qc "$folder" -o "$out/" \
  2>&1 >/dev/null | tail -1 || true
