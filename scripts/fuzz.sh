#!/usr/bin/env bash
# Runs the file-loading fuzzer under ASan+UBSan (default 60 s) from the seed
# corpus; any crash, leak, timeout or memory overrun fails. Inputs that fail
# are kept in build/asan/fuzz-artifacts/. Inputs are capped at 64 KB, past a
# track's first read buffer (8 KB) several times over, and may be that long
# from the start rather than only once shorter ones stop finding anything; a
# load's event budget keeps an input full of chunk tags within the time and
# memory limits.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}

cmake --preset asan >/dev/null
cmake --build --preset asan --target smf_load_fuzzer

# A smaller quarantine keeps the sanitizer's own memory well under the RSS
# limit, which is there to catch the loader's.
export ASAN_OPTIONS="quarantine_size_mb=64${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp fuzz/corpus/* "$work/"
mkdir -p build/asan/fuzz-artifacts
build/asan/fuzz/smf_load_fuzzer -max_total_time="$seconds" -timeout=2 -rss_limit_mb=512 -max_len=65536 -len_control=0 \
    -dict=fuzz/smf.dict -artifact_prefix=build/asan/fuzz-artifacts/ -print_final_stats=1 \
    "$work"
