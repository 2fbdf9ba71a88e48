#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those missing.
# Sourced by run.sh and test.sh.
KLIO_PACKAGES=(
  g++ cmake ninja-build pkg-config git
  libsimdjson-dev libcli11-dev libpcre2-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  python3 python3-pandas
  qt6-base-dev qt6-svg-dev libgl-dev xvfb xauth
  clang-format
  gdal-bin
)
# Building and checking the Debian package (scripts/package.sh and its test): the
# library dependencies, lintian, the desktop entry's and metainfo's validators, man and
# bash completion.
KLIO_PACKAGE_PACKAGES=(dpkg-dev lintian desktop-file-utils appstream man-db bash-completion)
# Only for the fuzz harnesses (./test.sh --fuzz): clang with its libFuzzer and
# sanitizer runtimes.
KLIO_FUZZ_PACKAGES=(clang libclang-rt-dev)
# Only for the coverage of the fuzz corpora (scripts/fuzz-coverage.sh):
# llvm-profdata and llvm-cov.
KLIO_COVERAGE_PACKAGES=(llvm)

# Installs the missing packages of KLIO_PACKAGES, or of the lists named as
# arguments (names of array variables).
klio_install_deps() {
  local missing=()
  local p list
  local lists=("$@")
  [ ${#lists[@]} -eq 0 ] && lists=(KLIO_PACKAGES)
  local wanted=()
  for list in "${lists[@]}"; do
    local -n _pkgs="$list"
    wanted+=("${_pkgs[@]}")
    unset -n _pkgs
  done
  for p in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  if [ ${#missing[@]} -eq 0 ]; then
    return 0
  fi
  echo "Installing missing packages: ${missing[*]}" >&2
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}
