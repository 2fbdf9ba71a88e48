#!/usr/bin/env bash
# Builds the libFuzzer harnesses of fuzz/ with clang under AddressSanitizer and
# UBSan (build-fuzz/), then for each harness: replays every input of its corpus
# (the seeds and the regression inputs of past findings), then fuzzes for
# SECONDS (default 30). New inputs go to build-fuzz/corpus/<harness>/, never
# into the tree. Exit status 1 when a harness fails.
#   scripts/fuzz.sh [SECONDS] [HARNESS...]
# Limits: an input may take at most 2 s (-timeout) and no single allocation
# may exceed 100 MB (-malloc_limit_mb). The whole fuzzer process may grow to
# 256 MB (-rss_limit_mb): it starts near 85 MB (sanitizer shadow memory,
# coverage tables, the corpus) and its corpus grows over a long run.
# KLIO_FUZZ_LOGS=<folder> also keeps each run's log there as
# <harness>-<date>-<time>-<pid>.log (scripts/fuzz-count.sh sums the executions).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-30}"
shift || true

# shellcheck source=fuzz-build.sh
source scripts/fuzz-build.sh
dir=build-fuzz
klio_fuzz_build "$dir" -- "$@"

# Largest input each harness generates (its seeds may be larger).
declare -A max_len=([campaign]=16384 [template]=8192 [lvb]=16384 [calibration]=16384
                    [json]=4096 [linereader]=4096 [settings]=8192 [stabilization]=16384)

# A small quarantine, so that -rss_limit_mb measures the program's memory,
# not freed blocks that AddressSanitizer holds back.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:quarantine_size_mb=16
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
failed=()
for h in "${harnesses[@]}"; do
  bin="$dir/fuzz/fuzz_$h"
  seeds="fuzz/corpus/$h"
  work="$dir/corpus/$h"
  mkdir -p "$work" "$dir/findings/$h"
  opts=(-rss_limit_mb=256 -malloc_limit_mb=100 -timeout=2 -max_len="${max_len[$h]:-8192}" -print_final_stats=1
        -artifact_prefix="$dir/findings/$h/")
  [ -f "fuzz/$h.dict" ] && opts+=(-dict="fuzz/$h.dict")
  echo "== fuzz_$h: replaying $(ls "$seeds" | wc -l) inputs, then fuzzing ${seconds} s"
  if ! "$bin" "${opts[@]}" "$seeds"/* >"$dir/findings/$h.replay.log" 2>&1; then
    tail -n 40 "$dir/findings/$h.replay.log"
    failed+=("$h (corpus)")
    continue
  fi
  status=0
  "$bin" "${opts[@]}" -max_total_time="$seconds" "$work" "$seeds" >"$dir/findings/$h.log" 2>&1 || status=$?
  if [ -n "${KLIO_FUZZ_LOGS:-}" ]; then
    mkdir -p "$KLIO_FUZZ_LOGS"
    # the process id keeps apart two runs that end in the same second
    cp "$dir/findings/$h.log" "$KLIO_FUZZ_LOGS/$h-$(date +%Y%m%d-%H%M%S)-$$.log"
  fi
  if [ "$status" -ne 0 ]; then
    tail -n 40 "$dir/findings/$h.log"
    failed+=("$h")
    continue
  fi
  grep -E "^stat::number_of_executed_units|^#[0-9]+.*DONE" "$dir/findings/$h.log" | tail -n 2 || true
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing failed: ${failed[*]} (inputs in $dir/findings/)" >&2
  exit 1
fi
echo "fuzzing: ${#harnesses[@]} harnesses passed"
