#!/usr/bin/env bash
# Builds the kLIO parser and runs it.
#   ./run.sh                    the demo
#   ./run.sh FOLDER [options]   parses a campaign folder (options as `klio parse`)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cd "$here"
source scripts/deps.sh
klio_install_deps

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" --target klio >/dev/null

klio="$here/build/apps/klio/klio"
"$klio" --version
"$klio" --help
