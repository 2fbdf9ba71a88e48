#!/usr/bin/env bash
# Builds the kLIO parser and runs the whole test suite.
#   ./test.sh              release build with warnings as errors (build/)
#   ./test.sh --sanitize   -Og build with AddressSanitizer and UBSan (build-asan/)
#   ./test.sh --tsan       -Og build with ThreadSanitizer (build-tsan/, without the window):
#                          the test folders whose code or tests start threads
#   ./test.sh --fuzz [SECONDS]  the libFuzzer harnesses of fuzz/ (clang, ASan+UBSan,
#                          build-fuzz/): each replays its corpus, then fuzzes for
#                          SECONDS (default 30)
#   ./test.sh --deps-only  only install the missing Debian packages
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
source scripts/build.sh

mode=release
case "${1:-}" in
  "") ;;
  --deps-only) klio_install_deps; exit 0 ;;
  --sanitize) mode=asan ;;
  --tsan) mode=tsan ;;
  --fuzz) mode=fuzz; fuzz_seconds="${2:-30}" ;;
  *) echo "usage: ./test.sh [--sanitize|--tsan|--fuzz [SECONDS]|--deps-only]" >&2; exit 2 ;;
esac

if [ "$mode" = fuzz ]; then
  klio_install_deps KLIO_PACKAGES KLIO_FUZZ_PACKAGES
  exec scripts/fuzz.sh "$fuzz_seconds"
fi

if [ "$mode" = release ]; then
  # The release suite also builds and checks the Debian package.
  klio_install_deps KLIO_PACKAGES KLIO_PACKAGE_PACKAGES
else
  klio_install_deps
fi

# Every library of src/ includes only headers of the libraries it links.
scripts/check-layering.py

# The sources keep the tree's .clang-format (scripts/format.sh formats them).
if [ "$mode" = release ]; then
  scripts/format.sh --check
fi

case "$mode" in
  # The release tree is the one run.sh builds, with the same options.
  release) dir="$KLIO_RELEASE_DIR"; flags=("${KLIO_RELEASE_FLAGS[@]}") ;;
  asan)    dir=build-asan; flags=(-DCMAKE_BUILD_TYPE=Debug -DKLIO_WERROR=ON -DKLIO_SANITIZE=ON -DKLIO_BENCH=OFF) ;;
  # Qt itself is not built with ThreadSanitizer, which would report its own
  # threads' work as races: the window's tests run in the other two suites.
  tsan)    dir=build-tsan; flags=(-DCMAKE_BUILD_TYPE=Debug -DKLIO_WERROR=ON -DKLIO_TSAN=ON -DKLIO_BENCH=OFF -DKLIO_GUI=OFF) ;;
esac

klio_configure "$dir" "${flags[@]}"
cmake --build "$dir" -j "$(nproc)"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1
ctest --test-dir "$dir" --output-on-failure -j "$(nproc)"
