#!/usr/bin/env bash
# Builds the kLIO parser and runs it.
#   ./run.sh                    the demo
#   ./run.sh FOLDER [options]   parses a campaign folder (options as `klio parse`)
#   ./run.sh --gui              opens the desktop window (klio-parser)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
caller="$PWD"
cd "$here"
source scripts/deps.sh
source scripts/build.sh
klio_install_deps

if [ "${1:-}" = "--gui" ]; then
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "run.sh --gui: no display (DISPLAY and WAYLAND_DISPLAY are not set); the window cannot open." >&2
    exit 2
  fi
  klio_configure "$KLIO_RELEASE_DIR" "${KLIO_RELEASE_FLAGS[@]}"
  klio_build_quietly "$KLIO_RELEASE_DIR" klio-parser
  exec "$here/build/apps/klio-parser/klio-parser"
fi

klio_configure "$KLIO_RELEASE_DIR" "${KLIO_RELEASE_FLAGS[@]}"
klio_build_quietly "$KLIO_RELEASE_DIR" klio

klio="$here/build/apps/klio/klio"

if [ $# -gt 0 ]; then
  # The user's folder, with paths and default output names relative to where
  # run.sh was called from.
  cd "$caller"
  exec "$klio" parse "$@"
fi

# The demo: a small campaign (five minutes, 512 channels), generated once,
# parsed with the automatic template into out/ as CSV, LVJ and LVB.
if ! compgen -G "demo/*.json" >/dev/null; then
  echo "Generating the demo campaign in demo/ ..."
  python3 tools/gen_campaign.py demo --seed 1 --minutes 5 --channels 512 --quiet
fi
mkdir -p out
"$klio" parse demo -o out/demo --csv --lvj --lvb --yes
echo
echo "The LVB project (klio lvb out/demo.lvb --rows N), every 30th row's gain:"
"$klio" lvb out/demo.lvb --rows 100000 |
  awk '/^Calibration:/ { exit } !/^ +[0-9]+ / || $1 % 30 == 0' | grep -v '^  Columns:\|more rows'

