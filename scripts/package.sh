#!/usr/bin/env bash
# Builds the Debian package dist/klio-parser_<version>_<arch>.deb from the release tree:
# installs it into a staging folder (cmake --install, stripped), compresses the manual
# pages and the changelog as Debian wants them, adds the copyright file, computes the
# library dependencies with dpkg-shlibdeps and packs it with dpkg-deb.
#   scripts/package.sh [BUILD_DIR [OUT_DIR]]   (default: build/, configured as ./test.sh
#                                               does, and dist/); prints the package's path
set -euo pipefail
umask 022
cd "$(dirname "$0")/.."
source scripts/deps.sh
source scripts/build.sh
klio_install_deps KLIO_PACKAGES KLIO_PACKAGE_PACKAGES

dir="${1:-$KLIO_RELEASE_DIR}"
if [ "$dir" = "$KLIO_RELEASE_DIR" ]; then
  klio_configure "$dir" "${KLIO_RELEASE_FLAGS[@]}"
fi
klio_build_quietly "$dir" klio klio-parser

version="$(sed -n 's/.*kVersionText = "\(.*\)";/\1/p' "$dir/generated/klio/Version.h")"
arch="$(dpkg --print-architecture)"
name=klio-parser
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
stage="$work/$name"

DESTDIR="$stage" cmake --install "$dir" --prefix /usr --strip >/dev/null

doc="$stage/usr/share/doc/$name"
rm -f "$doc/LICENSE"                      # the copyright file carries it
install -m 0644 packaging/debian/copyright "$doc/copyright"
gzip -9n -c packaging/debian/changelog >"$doc/changelog.gz"
find "$stage/usr/share/man" -type f -name '*.[0-9]' -exec gzip -9n {} +

# Library dependencies of the two programs.
mkdir -p "$work/src/debian"
printf 'Source: %s\n\nPackage: %s\nArchitecture: any\n' "$name" "$name" >"$work/src/debian/control"
depends="$(cd "$work/src" && dpkg-shlibdeps -O "$stage"/usr/bin/* 2>/dev/null | sed -n 's/^shlibs:Depends=//p')"

mkdir -p "$stage/DEBIAN"
size="$(du -sk --exclude=DEBIAN "$stage" | cut -f1)"
sed -e "s/@VERSION@/$version/" -e "s/@ARCH@/$arch/" -e "s/@SIZE@/$size/" -e "s/@DEPENDS@/$depends/" \
  packaging/debian/control.in >"$stage/DEBIAN/control"
(cd "$stage" && find usr -type f -print0 | sort -z | xargs -0 md5sum >DEBIAN/md5sums)
chmod 0644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"

out="${2:-dist}"
mkdir -p "$out"
deb="$out/${name}_${version}_${arch}.deb"
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
echo "$deb"
