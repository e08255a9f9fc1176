#!/usr/bin/env bash
# Sets up, builds and runs Varnel on the demo song (or on the file given).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release
song=${1:-examples/demo.mid}
exec build/release/tools/smfdump/smfdump "$song"
