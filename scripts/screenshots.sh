#!/usr/bin/env bash
# Takes screenshots of the player's window as a user sees it, under Xvfb: the
# demo song loaded, with the Output Device menu open, with the Play menu open,
# with the Solo Channels dialog and its list open, and playing (with where the
# song is and what each hand waits for, after two steps slower); then, on the devices of a machine with no MIDI hardware (the built-in
# synthesizer writing a WAV file, the computer keyboard), playing the melody
# on the letter keys, with the level of the recording; last, under a window
# manager (openbox) in a larger window, the notes-ahead roll with the song
# loaded, while the melody is played, and the take's review at its end; the
# About box, the question before a played take is dropped, and the status
# line with a device's message and the song's.
# Not part of CI. Installs what it needs (Xvfb, ImageMagick, xdotool, SoX).
# Usage: scripts/screenshots.sh [OUTDIR]   (default docs/)
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs}
mkdir -p "$out"

need=()
for tool in xvfb-run:xvfb import:imagemagick xdotool:xdotool sox:sox openbox:openbox; do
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

# What both runs do: start the player on the demo song with settings of its
# own (the environment assignments given), wait for its window, choose
# Play > Start. No window manager: the window sits at the top left, and the
# mouse works where keyboard focus may not.
cat >"$out/.shots-common.sh" <<'COMMON'
settings=$(mktemp -d)
app=
# The player is awaited before its settings go: it may be writing them.
# Only the player is awaited: a bare wait would wait on the helpers as well.
trap 'kill $app ${helpers:-} 2>/dev/null || true; [ -z "$app" ] || wait $app 2>/dev/null || true; rm -rf "$settings"' EXIT
start_player() {
  env XDG_CONFIG_HOME="$settings" "$@" build/release/app/varnel examples/demo.mid &
  app=$!
  for _ in $(seq 1 50); do
    window=$(xdotool search --name 'demo.mid - Varnel' 2>/dev/null | head -1) && [ -n "$window" ] && break
    sleep 0.2
  done
  sleep 1
}
choose_start() {
  xdotool mousemove 57 8 click 1
  sleep 0.5
  xdotool mousemove 75 31 click 1
}
# File > Exit, and the player's end awaited. A take the keys played in is
# asked about first: its question into SHOT when given, then Discard.
choose_exit() {
  local shot=${1:-}
  xdotool key alt+f
  sleep 0.3
  xdotool key x
  sleep 1
  local question
  question=$(xdotool search --onlyvisible --name '^Varnel$' 2>/dev/null | head -1) || true
  if [ -n "$question" ]; then
    [ -n "$shot" ] && import -frame -window "$question" "$shot"
    xdotool windowfocus --sync "$question" key d
  fi
  wait $app
  app=
}
# Frames, title bars and sizes as a desktop gives them.
start_window_manager() {
  openbox >/dev/null 2>&1 &
  helpers=$!
  sleep 1
}
# play_keys HOLD SHOT_AT SHOT KEY...: each key held HOLD seconds with as long
# between, the bass (a) under every other one; the window's picture into SHOT
# while key number SHOT_AT is down.
play_keys() {
  local hold=$1 shot_at=$2 shot=$3
  shift 3
  local keys=("$@")
  for i in "${!keys[@]}"; do
    [ $((i % 2)) -eq 0 ] && xdotool keydown a
    xdotool keydown "${keys[$i]}"
    sleep "$hold"
    [ "$i" -eq "$shot_at" ] && import -window "$window" "$shot"
    xdotool keyup "${keys[$i]}"
    [ $((i % 2)) -eq 0 ] && xdotool keyup a
    sleep "$hold"
  done
}
COMMON

# A private JACK server with a MIDI sink and a MIDI source to play with.
cat >"$out/.shots.sh" <<'INNER'
set -euo pipefail
out=$1
source "$out/.shots-common.sh"
jack_midi_dump >/dev/null 2>&1 &
helpers=$!
jack_midiseq Keyboard 48000 0 64 24000 >/dev/null 2>&1 &
helpers="$helpers $!"
sleep 1
start_player VARNEL_MIDI_BACKENDS=jack
xdotool mousemove 215 8 click 1
sleep 0.7
import -window root -crop 480x300+0+0 "$out/varnel-menu.png"
xdotool key Escape
sleep 0.3
xdotool mousemove 57 8 click 1
sleep 0.7
import -window root -crop 480x420+0+0 "$out/varnel-play-menu.png"
# Solo Channels... by its letter; its right-hand list lies about 200,24 into
# the dialog, which Qt centres on the frame.
xdotool key c
sleep 1
eval "$(xdotool getwindowgeometry --shell "$(xdotool search --name 'Solo Channels' | head -1)")"
xdotool mousemove $((X + 200)) $((Y + 24)) click 1
sleep 0.7
import -window root -crop 520x380+0+0 "$out/varnel-solo-channels.png"
xdotool key Escape
sleep 0.3
xdotool key Escape
sleep 0.3
choose_start
sleep 0.5
xdotool windowfocus "$window"
xdotool key ctrl+minus ctrl+minus
sleep 1.5
import -window "$window" "$out/varnel-playing.png"
# A loop from here to two seconds on, by the Play menu's letters.
xdotool key alt+p a
sleep 2
xdotool key alt+p e
sleep 1.5
import -window "$window" "$out/varnel-loop.png"
# The source's keys played a take: Exit answers its question.
choose_exit
INNER
bash scripts/with-jack.sh xvfb-run -a -s "-screen 0 640x720x24" bash "$out/.shots.sh" "$out"

# The default devices, with no JACK server: the synthesizer into a file.
cat >"$out/.shots.sh" <<'INNER'
set -euo pipefail
out=$1
source "$out/.shots-common.sh"
start_player VARNEL_MIDI_BACKENDS=synth,keyboard VARNEL_AUDIO_DRIVER=file \
  VARNEL_AUDIO_FILE="$out/varnel-keys.wav"
choose_start
sleep 0.3
xdotool windowfocus "$window"
# The melody's first phrase, a quarter note each half second, and the bass
# under every other one; Shift for an accent.
play_keys 0.25 6 "$out/varnel-keys.png" h j k l h shift+j k l h j k shift+l
# File > Exit: the recording is complete once the player has closed its devices.
choose_exit
INNER
xvfb-run -a -s "-screen 0 640x720x24" bash "$out/.shots.sh" "$out"

# The roll and the review, in a window sized as a performer would, the
# melody on the letter keys at the fastest tempo so that the song soon ends.
cat >"$out/.shots.sh" <<'INNER'
set -euo pipefail
out=$1
source "$out/.shots-common.sh"
start_window_manager
start_player VARNEL_MIDI_BACKENDS=synth,keyboard VARNEL_AUDIO_DRIVER=file \
  VARNEL_AUDIO_FILE="$settings/roll.wav"
xdotool windowactivate --sync "$window" windowsize --sync "$window" 760 560
sleep 1
import -window "$window" "$out/varnel-roll.png"
# Play > Start, by the mouse inside the window's frame.
xdotool mousemove --window "$window" 57 8 click 1
sleep 0.5
xdotool mousemove --window "$window" 75 31 click 1
sleep 0.3
for _ in $(seq 1 20); do xdotool key ctrl+plus; done
play_keys 0.125 9 "$out/varnel-roll-playing.png" h j k l h j k l h j k l h j k l
# The song ends on its own; then Play > Take Review by its letter.
sleep 16
xdotool mousemove --window "$window" 57 8 click 1
sleep 0.5
xdotool key r
sleep 1.5
# The frame with the review over it.
eval "$(xdotool getwindowgeometry --shell "$window")"
import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$out/varnel-review.png"
xdotool key Escape
sleep 0.3
choose_exit
INNER
xvfb-run -a -s "-screen 0 1024x768x24" bash "$out/.shots.sh" "$out"

# Under the window manager: the About box; a few keys played and Space to
# stop, then Exit and the question about the take; then a synthesizer without
# its SoundFont, the device's line and the song's line together.
cat >"$out/.shots.sh" <<'INNER'
set -euo pipefail
out=$1
source "$out/.shots-common.sh"
start_window_manager
start_player VARNEL_MIDI_BACKENDS=synth,keyboard VARNEL_AUDIO_DRIVER=file \
  VARNEL_AUDIO_FILE="$settings/question.wav"
xdotool windowactivate --sync "$window"
xdotool key alt+h
sleep 0.3
xdotool key a
sleep 1
import -frame -window "$(xdotool getactivewindow)" "$out/varnel-about.png"
xdotool key Escape
sleep 0.3
xdotool key space
sleep 0.3
play_keys 0.25 99 /dev/null h j k l
xdotool key space
sleep 0.3
choose_exit "$out/varnel-take-question.png"
start_player VARNEL_MIDI_BACKENDS=synth,keyboard VARNEL_SOUNDFONT=/nonexistent/piano.sf2
xdotool windowactivate --sync "$window"
sleep 0.5
import -window "$window" "$out/varnel-two-messages.png"
choose_exit
INNER
xvfb-run -a -s "-screen 0 1024x768x24" bash "$out/.shots.sh" "$out"
rm -f "$out/.shots.sh" "$out/.shots-common.sh"
echo "screenshots: $out/varnel-menu.png $out/varnel-play-menu.png $out/varnel-solo-channels.png"
echo "             $out/varnel-playing.png $out/varnel-loop.png $out/varnel-keys.png"
echo "             $out/varnel-roll.png $out/varnel-roll-playing.png $out/varnel-review.png"
echo "             $out/varnel-about.png $out/varnel-take-question.png $out/varnel-two-messages.png"
echo "recording: $out/varnel-keys.wav"
sox "$out/varnel-keys.wav" -n stat 2>&1 | grep -E "Length|Maximum amplitude|RMS +amplitude"
