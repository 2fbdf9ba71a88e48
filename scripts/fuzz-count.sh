#!/usr/bin/env bash
# Sums the executions of the fuzz runs whose logs scripts/fuzz.sh kept
# (KLIO_FUZZ_LOGS=<folder>): per harness the runs, the executions
# (stat::number_of_executed_units), the seconds fuzzed and the mean rate.
# Runs that ended on a finding are listed apart and not counted.
#   scripts/fuzz-count.sh [FOLDER]   (default fuzz-runs, or $KLIO_FUZZ_LOGS)
set -euo pipefail
folder="${1:-${KLIO_FUZZ_LOGS:-fuzz-runs}}"
printf '%-14s %5s %14s %9s %9s\n' harness runs executions seconds exec/s
for h in $(ls "$folder" | sed -n 's/^\(.*\)-[0-9]\{8\}-[0-9]\{6\}\(-[0-9]*\)\{0,1\}\.log$/\1/p' | sort -u); do
  runs=0 execs=0 secs=0
  for log in "$folder/$h"-*.log; do
    n=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    if grep -qE "^==[0-9]+== ERROR|^SUMMARY: |fuzz invariant failed|ERROR: libFuzzer" "$log"; then
      echo "  ended on a finding after ${n:-?} executions: $log ($(grep -oE "libFuzzer: [a-z -]+|fuzz invariant failed: .*|ERROR: AddressSanitizer: [a-z-]+" "$log" | head -n 1))" >&2
      continue
    fi
    [ -n "$n" ] || continue
    t=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -n 1)
    runs=$((runs + 1)) execs=$((execs + n)) secs=$((secs + ${t:-0}))
  done
  rate=0
  [ "$secs" -gt 0 ] && rate=$((execs / secs))
  printf '%-14s %5d %14d %9d %9d\n' "$h" "$runs" "$execs" "$secs" "$rate"
done
