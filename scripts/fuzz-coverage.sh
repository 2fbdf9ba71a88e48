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

# shellcheck source=fuzz-build.sh
source scripts/fuzz-build.sh
dir=build-cov
klio_fuzz_build "$dir" -DKLIO_COVERAGE=ON -- "$@"

export ASAN_OPTIONS=detect_leaks=0:quarantine_size_mb=16
rm -rf "$dir/profiles"
mkdir -p "$dir/profiles"
objects=()
# The limits of scripts/fuzz.sh: the instrumented process alone starts near
# 85 MB, so the whole-process limit is 256 MB and 100 MB binds each allocation.
for h in "${harnesses[@]}"; do
  inputs=("fuzz/corpus/$h")
  [ -d "build-fuzz/corpus/$h" ] && inputs+=("build-fuzz/corpus/$h")
  echo "== fuzz_$h over $(cat <(ls "${inputs[@]}") | wc -l) inputs"
  LLVM_PROFILE_FILE="$dir/profiles/$h.profraw" "$dir/fuzz/fuzz_$h" -runs=0 -rss_limit_mb=256 -malloc_limit_mb=100 -timeout=2 \
    "${inputs[@]}" >"$dir/profiles/$h.log" 2>&1 || { tail -n 20 "$dir/profiles/$h.log"; exit 1; }
  objects+=(-object "$dir/fuzz/fuzz_$h")
done
llvm-profdata merge -sparse "$dir"/profiles/*.profraw -o "$dir/fuzz.profdata"

# The first object is the binary argument, the others follow as -object.
llvm-cov report -instr-profile="$dir/fuzz.profdata" "${objects[@]:1}" \
  -ignore-filename-regex='^/usr/|/fuzz/[^/]*$' >"$dir/coverage.txt"
llvm-cov export -summary-only -instr-profile="$dir/fuzz.profdata" "${objects[@]:1}" >"$dir/coverage.json"
# Line coverage of src/ (every file linked into a harness) and of the stream
# readers, from the per-file summaries.
python3 - "$dir/coverage.json" <<'PY'
import json, os, sys
files = {}
for f in json.load(open(sys.argv[1]))["data"][0]["files"]:
    path = os.path.normpath(f["filename"])
    at = path.find("/src/")
    if at >= 0:
        files[path[at + 1:]] = f["summary"]["lines"]
readers = ["src/input/TImporterJSON.cpp", "src/input/MeasurementLineImporter.cpp", "src/input/TLegacyFixer.cpp",
           "src/platform/TextLineReader.cpp", "src/templates/TImportTemplate.cpp", "src/spectra/BinaryStream.cpp",
           "src/spectra/TLVB.cpp", "src/spectra/TMPA.cpp", "src/spectra/TGammaSpectra.cpp",
           "src/spectra/TGammaSpectrum.cpp", "src/spectra/TProjectLog.cpp", "src/spectra/TGammaTools.cpp",
           "src/spectra/CalibrationText.cpp", "src/spectra/Utf16Text.cpp", "src/platform/TOrvaneIniFile.cpp",
           "src/json/Document.cpp", "src/json/StructuralIndex.cpp"]
def line(name, lines):
    print("%-42s %6d of %6d lines  %6.2f %%" % (name, lines["covered"], lines["count"],
                                              100.0 * lines["covered"] / max(lines["count"], 1)))
def total(names):
    return {"covered": sum(files[n]["covered"] for n in names), "count": sum(files[n]["count"] for n in names)}
print("== src/ (%d files linked into a harness)" % len(files))
line("src/", total(files))
print("== the stream readers")
for n in readers:
    if n in files:
        line(n, files[n])
line("stream readers together", total([n for n in readers if n in files]))
PY
