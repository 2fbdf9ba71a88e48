#!/usr/bin/env bash
# How the fuzz harnesses are built, shared by scripts/fuzz.sh and
# scripts/fuzz-coverage.sh. Sourced.

# klio_fuzz_build DIR [CMAKE_FLAG...] -- [HARNESS...]: configures DIR for the
# harnesses (clang, AddressSanitizer and UBSan, plus the flags given), sets the
# array `harnesses` to the named ones (every harness of fuzz/ when none) and
# builds them.
klio_fuzz_build() {
  local dir="$1"
  shift
  local flags=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    flags+=("$1")
    shift
  done
  [ $# -gt 0 ] && shift
  CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DKLIO_WERROR=ON -DCMAKE_BUILD_TYPE=Debug \
    -DKLIO_FUZZ=ON -DKLIO_TESTS=OFF -DKLIO_BENCH=OFF "${flags[@]}" >/dev/null
  harnesses=("$@")
  if [ ${#harnesses[@]} -eq 0 ]; then
    for src in fuzz/*.cpp; do harnesses+=("$(basename "$src" .cpp)"); done
  fi
  local targets=()
  for h in "${harnesses[@]}"; do targets+=("fuzz_$h"); done
  cmake --build "$dir" -j "$(nproc)" --target "${targets[@]}"
}
