#!/usr/bin/env bash
# Installs every Debian package Varnel needs to build, test and run, and the
# packages named as arguments (the package checks' validators).
# Idempotent: apt-get update runs only when something is missing.
set -euo pipefail

packages=(
  # toolchain; llvm-14 brings the symbolizer that puts function names and lines
  # into sanitizer reports
  cmake ninja-build g++ clang libclang-rt-14-dev llvm-14 pkg-config python3 git
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # MIDI devices and the built-in synthesizer
  librtmidi-dev libjack-jackd2-dev libfluidsynth-dev timgm6mb-soundfont
  # a real MIDI service for end-to-end tests (JACK with its dummy driver)
  jackd2
  # window toolkit, and its SVG plugins for the program's icons
  qt6-base-dev libqt6svg6
  # reference reader for the loading benchmark, and the real songs it loads
  libsmf-dev openttd-openmsx planetblupi-music-midi
  # the manual page, made from --help and read back by its test; the Debian
  # package and its dependencies
  help2man man-db dpkg-dev file
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  as_root=(sudo)
fi

echo "setup: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
