#!/usr/bin/env bash
# Sets up, builds and starts Varnel's window with the demo song loaded (or
# the file given); input and output device 0 are opened.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release
song=${1:-examples/demo.mid}
exec build/release/app/varnel "$song"
