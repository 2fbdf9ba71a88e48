#!/usr/bin/env bash
# The quick look's cost beside the parse that feeds it, on a generated campaign:
#
#   python3 tools/gen_campaign.py bench/data/big --channels 1024 --target-mb 300 --files 10
#   bench/quicklook.sh [--runs N] [FOLDER] [BUILD_DIR]     (defaults: 1, bench/data/big, build)
#
# Each run parses FOLDER to CSV and LVB with --qc (the quick look then takes
# the gains of the LVB export) and reads the parse's "Elapsed" line, the
# process's CPU time and the wall and CPU seconds of the quick look that klio
# prints (the CPU times matter on a loaded machine); then the peak memory of the
# same parse without and with --qc, and the time of `klio qc` on the LVB file
# the parse wrote and on the folder (import, synchronization and its own gain
# search). Goal: the quick look adds at most 5 % to the parse.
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
for i in $(seq 1 "$runs"); do
  rm -rf "${out:?}"/*
  log="$(/usr/bin/time -f 'cpu %U %S' "$klio" parse "$folder" -o "$out/" --csv --lvb --qc --yes 2>&1 >/dev/null || true)"
  parse_s="$(sed -n 's/^  Elapsed: \([0-9.]*\) s$/\1/p' <<<"$log")"
  parse_cpu="$(sed -n 's/^cpu \([0-9.]*\) \([0-9.]*\)$/\1 \2/p' <<<"$log" | awk '{ print $1 + $2 }')"
  qc="$(sed -n 's/^klio parse: \([0-9]*\) rows, .*(\([0-9.]*\) s, \([0-9.]*\) s CPU)$/\1 \2 \3/p' <<<"$log")"
  awk -v p="$parse_s" -v pc="$parse_cpu" -v q="$qc" -v i="$i" 'BEGIN {
    split(q, f, " ")
    printf "run %d: parse %.2f s wall, %.2f s CPU; quick look of %d rows %.3f s wall, %.3f s CPU: ", i, p, pc, f[1], f[2], f[3]
    printf "%.1f %% of the rest of the parse in CPU time, %.1f %% in wall time\n", 100 * f[3] / (pc - f[3]), 100 * f[2] / (p - f[2])
  }'
done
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
