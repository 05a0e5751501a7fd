#!/usr/bin/env bash
# Builds the Debian package palnote_<version>_<arch>.deb into build-package/
# (or the directory given as $1), installed under /usr, without tests or
# benchmarks, and checks it with lintian where lintian is installed. Further
# arguments are -D options of the configure step (the metainfo's settings).
# Prints the package's path. Install it with: sudo apt install ./palnote_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build-package}"
shift || true
bash scripts/build.sh "$dir" -DCMAKE_INSTALL_PREFIX=/usr -DPALNOTE_BUILD_TESTS=OFF -DPALNOTE_BUILD_BENCH=OFF "$@" \
    --target all --target package >&2
version="$(sed -n 's/^CPACK_PACKAGE_VERSION:.*=//p; s/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$dir/CPackConfig.cmake" | head -n 1)"
deb="$(cd "$dir" && pwd)/palnote_${version}_$(dpkg --print-architecture).deb"
if command -v lintian >/dev/null; then
    lintian --fail-on error "$deb" >&2
fi
echo "$deb"
