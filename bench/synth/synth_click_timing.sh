#!/usr/bin/env bash
# How steadily a click track sounds: `varnel --headless` into the built-in
# synthesizer's WAV file (VARNEL_AUDIO_DRIVER=file, written in real time) at
# timer periods of 10 and 1 ms, beside FluidSynth's own player rendering the
# same song with the same SoundFont (fluidsynth -F, faster than real time).
# Each click's onset in the file is held against the song's tempo map; the
# table gives the spread of those errors once the constant offset is taken
# off, and each p99 as a ratio to FluidSynth's. The players take turns,
# round after round, so that they share the machine's state. Not part of CI:
# a round takes twice the song's length.
#
#   bash bench/synth/synth_click_timing.sh [--build DIR] [--seconds 60] [--rounds 2] [--out DIR]
set -euo pipefail

top=$(cd "$(dirname "$0")/../.." && pwd)
build="$top/build/release"
seconds=60
rounds=2
out=""
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    *) echo "usage: $0 [--build DIR] [--seconds 60] [--rounds 2] [--out DIR]" >&2
       exit 2 ;;
  esac
done
python=/usr/bin/python3
here="$top/bench/synth"

# FluidSynth's own player and numpy, Debian's, when missing.
missing=()
command -v fluidsynth >/dev/null || missing+=(fluidsynth)
"$python" -c 'import numpy' 2>/dev/null || missing+=(python3-numpy)
if [ ${#missing[@]} -gt 0 ]; then
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  echo "synth_click_timing: installing ${missing[*]}" >&2
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The SoundFont the synthesizer takes (platform/midi/synth/soundfont_search.cpp).
soundfont=${VARNEL_SOUNDFONT:-}
if [ -z "$soundfont" ]; then
  for name in default-GM.sf2 FluidR3_GM.sf2 TimGM6mb.sf2; do
    if [ -r "/usr/share/sounds/sf2/$name" ]; then
      soundfont="/usr/share/sounds/sf2/$name"
      break
    fi
  done
fi
[ -n "$soundfont" ] || { echo "synth_click_timing: no SoundFont in /usr/share/sounds/sf2" >&2; exit 1; }

cmake --build "$build" --target varnel
out=${out:-$(mktemp -d /tmp/varnel-clicks.XXXXXX)}
mkdir -p "$out"
song="$out/clicks.mid"
"$python" "$here/click_timing.py" song "$song" "$seconds"
: >"$out/varnel-10.jsonl"
: >"$out/varnel-1.jsonl"
: >"$out/fluidsynth.jsonl"
echo "SoundFont $soundfont; $(git -C "$top" rev-parse --short HEAD)$(git -C "$top" diff --quiet HEAD || echo ' with changes')"

for round in $(seq 1 "$rounds"); do
  for period in 10 1; do
    wav="$out/varnel-$period-$round.wav"
    echo "== round $round: varnel, period $period ms; load average $(cut -d' ' -f1-3 /proc/loadavg)"
    # Its one line on stderr says that the hands' channels have no notes.
    VARNEL_MIDI_BACKENDS=synth VARNEL_AUDIO_DRIVER=file VARNEL_AUDIO_FILE="$wav" \
      VARNEL_SOUNDFONT="$soundfont" "$build/app/varnel" --headless "$song" --output synth \
      --period "$period" </dev/null 2>"$out/varnel.err" ||
      { cat "$out/varnel.err" >&2; exit 1; }
    "$python" "$here/click_timing.py" errors "$song" "$wav" >>"$out/varnel-$period.jsonl"
  done
  wav="$out/fluidsynth-$round.wav"
  echo "== round $round: fluidsynth -F"
  fluidsynth -q -ni -r 48000 -R 0 -C 0 -F "$wav" "$soundfont" "$song" >"$out/fluidsynth.log" 2>&1
  "$python" "$here/click_timing.py" errors "$song" "$wav" >>"$out/fluidsynth.jsonl"
done

"$python" "$here/click_timing.py" table "varnel, period 10 ms=$out/varnel-10.jsonl" \
  "varnel, period 1 ms=$out/varnel-1.jsonl" "fluidsynth -F=$out/fluidsynth.jsonl" |
  tee "$out/table.md"
echo "runs kept in $out"
