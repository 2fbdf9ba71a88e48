#!/usr/bin/env bash
# Formats the C++ sources with the tree's .clang-format.
#   scripts/format.sh          formats every source in place
#   scripts/format.sh --check  changes nothing; lists the files that are not
#                              formatted and exits 1 when there are any
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files -- 'src/*.cpp' 'src/*.h' 'apps/*.cpp' 'apps/*.h' 'tests/*.cpp' 'tests/*.h' \
  'bench/*.cpp' 'bench/*.h' 'fuzz/*.cpp' 'fuzz/*.h' 'tools/*.cpp' 'tools/*.h')
if [ "${1:-}" = "--check" ]; then
  bad=()
  for f in "${files[@]}"; do
    [ -f "$f" ] || continue
    if ! clang-format --dry-run -Werror "$f" >/dev/null 2>&1; then bad+=("$f"); fi
  done
  if [ ${#bad[@]} -gt 0 ]; then
    echo "Not formatted (run scripts/format.sh):" >&2
    printf '  %s\n' "${bad[@]}" >&2
    exit 1
  fi
  echo "format check: ${#files[@]} files formatted"
  exit 0
fi
for f in "${files[@]}"; do [ -f "$f" ] && clang-format -i "$f"; done
