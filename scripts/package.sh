#!/usr/bin/env bash
# Sets up and builds the release preset, then makes the Debian package
# build/varnel_VERSION_ARCH.deb with CPack (packaging/CMakeLists.txt).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release
rm -rf build/release/package build/varnel_*.deb
cpack --config build/release/CPackConfig.cmake -B build/release/package
mv build/release/package/varnel_*.deb build/
ls build/varnel_*.deb
