#!/usr/bin/env bash
# Takes screenshots of the player's window as a user sees it, under Xvfb: the
# demo song loaded, once with the Output Device menu open and once playing.
# Not part of CI. Installs what it needs (Xvfb, ImageMagick, xdotool).
# Usage: scripts/screenshots.sh [OUTDIR]   (default docs/)
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs}
mkdir -p "$out"

need=()
for tool in xvfb-run:xvfb import:imagemagick xdotool:xdotool; do
  command -v "${tool%%:*}" >/dev/null 2>&1 || need+=("${tool#*:}")
done
if [ ${#need[@]} -gt 0 ]; then
  as_root=()
  [ "$(id -u)" -ne 0 ] && as_root=(sudo)
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${need[@]}"
fi
bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release --target varnel

# A private JACK server with a MIDI sink and a MIDI source to play with.
cat >"$out/.shots.sh" <<'INNER'
set -euo pipefail
out=$1
jack_midi_dump >/dev/null 2>&1 &
dump=$!
jack_midiseq Keyboard 48000 0 64 24000 >/dev/null 2>&1 &
seq=$!
sleep 1
settings=$(mktemp -d)
XDG_CONFIG_HOME=$settings VARNEL_MIDI_BACKENDS=jack build/release/app/varnel examples/demo.mid &
app=$!
trap 'kill $app $dump $seq 2>/dev/null; rm -rf "$settings"' EXIT
for _ in $(seq 1 50); do
  window=$(xdotool search --name 'demo.mid - Varnel' 2>/dev/null | head -1) && [ -n "$window" ] && break
  sleep 0.2
done
sleep 1
# No window manager: the window sits at the top left, and the mouse works
# where keyboard focus may not.
xdotool mousemove 215 8 click 1
sleep 0.7
import -window root -crop 480x300+0+0 "$out/varnel-menu.png"
xdotool key Escape
sleep 0.3
xdotool mousemove 57 8 click 1
sleep 0.5
xdotool mousemove 75 31 click 1
sleep 1.5
import -window "$window" "$out/varnel-playing.png"
INNER
bash scripts/with-jack.sh xvfb-run -a -s "-screen 0 640x480x24" bash "$out/.shots.sh" "$out"
rm -f "$out/.shots.sh"
echo "screenshots: $out/varnel-menu.png $out/varnel-playing.png"
