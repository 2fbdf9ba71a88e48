#!/usr/bin/env bash
# Line coverage of src/ reached by the fuzz corpora: builds the harnesses with
# clang's source-based coverage (build-cov/, as scripts/fuzz.sh builds them,
# plus -fprofile-instr-generate -fcoverage-mapping), runs each harness once
# over its seeds and the corpus its runs grew (build-fuzz/corpus/<harness>),
# merges the profiles and prints llvm-cov's report for src/ and, apart, for
# the stream readers. The full report goes to build-cov/coverage.txt.
#   scripts/fuzz-coverage.sh [HARNESS...]
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=deps.sh
source scripts/deps.sh
klio_install_deps KLIO_FUZZ_PACKAGES KLIO_COVERAGE_PACKAGES

dir=build-cov
CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DKLIO_WERROR=ON -DCMAKE_BUILD_TYPE=Debug \
  -DKLIO_FUZZ=ON -DKLIO_COVERAGE=ON -DKLIO_TESTS=OFF -DKLIO_BENCH=OFF >/dev/null
harnesses=("$@")
if [ ${#harnesses[@]} -eq 0 ]; then
  for src in fuzz/*.cpp; do harnesses+=("$(basename "$src" .cpp)"); done
fi
targets=()
for h in "${harnesses[@]}"; do targets+=("fuzz_$h"); done
cmake --build "$dir" -j "$(nproc)" --target "${targets[@]}"

export ASAN_OPTIONS=detect_leaks=0:quarantine_size_mb=16
rm -rf "$dir/profiles"
mkdir -p "$dir/profiles"
objects=()
for h in "${harnesses[@]}"; do
  inputs=("fuzz/corpus/$h")
  [ -d "build-fuzz/corpus/$h" ] && inputs+=("build-fuzz/corpus/$h")
  echo "== fuzz_$h over $(cat <(ls "${inputs[@]}") | wc -l) inputs"
  LLVM_PROFILE_FILE="$dir/profiles/$h.profraw" "$dir/fuzz/fuzz_$h" -runs=0 -rss_limit_mb=100 -timeout=2 \
    "${inputs[@]}" >"$dir/profiles/$h.log" 2>&1 || { tail -n 20 "$dir/profiles/$h.log"; exit 1; }
  objects+=(-object "$dir/fuzz/fuzz_$h")
done
llvm-profdata merge -sparse "$dir"/profiles/*.profraw -o "$dir/fuzz.profdata"

# The first object is the binary argument, the others follow as -object.
report() { llvm-cov report -instr-profile="$dir/fuzz.profdata" "${objects[@]:1}" "$@"; }
report "$(pwd)/src" >"$dir/coverage.txt"
echo "== src/ (every file linked into a harness)"
tail -n 1 "$dir/coverage.txt"
echo "== the stream readers"
report src/input/TImporterJSON.cpp src/input/MeasurementLineImporter.cpp src/input/TLegacyFixer.cpp \
  src/platform/TextLineReader.cpp src/templates/TImportTemplate.cpp src/spectra/BinaryStream.cpp \
  src/spectra/TLVB.cpp src/spectra/TMPA.cpp src/spectra/TGammaSpectra.cpp src/spectra/TGammaSpectrum.cpp \
  src/spectra/TProjectLog.cpp src/spectra/TGammaTools.cpp src/spectra/CalibrationText.cpp \
  src/platform/TOrvaneIniFile.cpp src/json/Document.cpp src/json/StructuralIndex.cpp
