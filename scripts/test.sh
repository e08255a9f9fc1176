#!/usr/bin/env bash
# Sets up, builds and runs every test (unit, integration, gui and e2e).
# The end-to-end tests run against a JACK server with its dummy driver, started
# here and stopped again.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release
bash scripts/with-jack.sh ctest --preset release "$@"
