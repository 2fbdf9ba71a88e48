#!/usr/bin/env bash
# The release tree build/ and how it is built, shared by run.sh and test.sh:
# both configure it with the same options, so that either command reuses what
# the other has built. Sourced.
KLIO_RELEASE_DIR=build
KLIO_RELEASE_FLAGS=(-DCMAKE_BUILD_TYPE=Release -DKLIO_WERROR=ON)

# klio_configure DIR FLAGS...: configures DIR with Ninja and the flags.
klio_configure() {
  local dir="$1"
  shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
}

# klio_build_quietly DIR TARGET...: builds the targets without the build's
# chatter; when the build fails, shows what the compiler said and exits.
klio_build_quietly() {
  local dir="$1"
  shift
  local log
  log="$(mktemp)"
  if ! cmake --build "$dir" -j "$(nproc)" --target "$@" >"$log" 2>&1; then
    grep -v -E '^\[[0-9]+/[0-9]+\] ' "$log" >&2 || true
    rm -f "$log"
    echo "The build failed (see the compiler's messages above)." >&2
    exit 1
  fi
  rm -f "$log"
}
