#!/usr/bin/env bash
# Renders every page of the desktop window, the template editor and the
# Quick look window to PNG files under a virtual X display (Xvfb), for review:
#   tools/screenshots.sh OUTDIR
# Uses a small generated campaign and a scratch template store; nothing of
# the user's settings or templates is touched.
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: tools/screenshots.sh OUTDIR" >&2
  exit 2
fi
here="$(cd "$(dirname "$0")/.." && pwd)"
mkdir -p "$1"
out="$(cd "$1" && pwd)"
cd "$here"
source scripts/deps.sh
klio_install_deps

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" --target klio-screenshots >/dev/null

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
python3 tools/gen_campaign.py "$scratch/campaign" --seed 5 --minutes 10 --channels 512 --files 2 \
  --faults all --quiet
mkdir -p "$scratch/programdata/Lumvar"
# One stored template, made from the campaign with the command line.
cmake --build build -j "$(nproc)" --target klio >/dev/null
first="$(ls "$scratch/campaign"/*.json | head -n 1)"
PROGRAMDATA="$scratch/programdata" build/apps/klio/klio template new survey "$first" \
  --description "Spectrometer with GPS and depth" --yes >/dev/null

PROGRAMDATA="$scratch/programdata" xvfb-run -a -s "-screen 0 1600x1200x24" \
  build/tools/screenshots/klio-screenshots "$out" "$scratch/campaign"
