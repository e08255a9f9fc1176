#!/usr/bin/env bash
# Real-time figures of `varnel --headless` on a JACK server of its own (dummy
# driver, 256 frames at 48 kHz), beside a peer player in the same run (mido
# with python-rtmidi, Debian's, run with /usr/bin/python3): accompaniment
# timing against the song's tempo map and against the timer step it goes in,
# drift over a five-minute song, and key to note-on. Not part of CI: a run
# takes the song's length, about five minutes.
#
#   bash bench/app/headless_timing.sh [--build DIR] [--periods "10 1"] [--minutes 5]
#                                     [--before REV] [--realtime] [--out DIR]
#
# --before REV measures, in the same server and runs, the program as it was at
# the commit REV, built in a temporary worktree: f3b2094 is the last one whose
# messages left in the timer step they fell in.
# --realtime runs jackd with real-time scheduling (-R) instead of without.
set -euo pipefail

top=$(cd "$(dirname "$0")/../.." && pwd)
build="$top/build/release"
periods="10 1"
minutes=5
before=""
realtime=--no-realtime
out=""
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    --periods) periods=$2; shift 2 ;;
    --minutes) minutes=$2; shift 2 ;;
    --before) before=$2; shift 2 ;;
    --realtime) realtime=-R; shift ;;
    --out) out=$2; shift 2 ;;
    *) echo "usage: $0 [--build DIR] [--periods \"10 1\"] [--minutes 5] [--before REV] [--realtime] [--out DIR]" >&2
       exit 2 ;;
  esac
done
python=/usr/bin/python3
here="$top/bench/app"

if ! "$python" -c 'import mido, rtmidi' 2>/dev/null; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get install -y python3-mido python3-rtmidi
fi

cmake --build "$build" --target varnel varnel-sim bench_headless_rig
out=${out:-$(mktemp -d /tmp/varnel-timing.XXXXXX)}
mkdir -p "$out"
variants="after=$build/app/varnel"
tree=""
jackd_pid=""
# The server is stopped, not killed: JACK keeps a killed server's place in its
# list of eight.
cleanup() {
  if [ -n "$jackd_pid" ]; then kill "$jackd_pid" 2>/dev/null && wait "$jackd_pid" 2>/dev/null; fi
  if [ -n "$tree" ]; then git -C "$top" worktree remove --force "$tree" 2>/dev/null; fi
  true
}
trap cleanup EXIT

if [ -n "$before" ]; then
  tree="$out/before-tree"
  git -C "$top" worktree add --detach "$tree" "$before" >/dev/null
  cmake -S "$tree" -B "$out/before-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ >/dev/null
  cmake --build "$out/before-build" --target varnel
  variants="$variants before=$out/before-build/app/varnel"
fi

export JACK_NO_START_SERVER=1
export JACK_DEFAULT_SERVER="varnel-timing-$$"
jackd -S "$realtime" -d dummy -r 48000 -p 256 >"$out/jackd.log" 2>&1 &
jackd_pid=$!
for _ in $(seq 1 100); do
  jack_lsp >/dev/null 2>&1 && break
  sleep 0.1
done
jack_lsp >/dev/null 2>&1 || { echo "headless_timing: jackd did not come up" >&2; cat "$out/jackd.log" >&2; exit 1; }

song="$out/song.mid"
"$python" "$here/realtime_timing.py" song "$song" "$minutes"
"$python" "$here/realtime_timing.py" keys "$song" "$out/keys.txt"
: >"$out/results.jsonl"

for variant in $variants; do
  name=${variant%%=*}
  varnel=${variant#*=}
  for period in $periods; do
    run="$out/$name-$period"
    mkdir -p "$run"
    "$build/bench/app/bench_headless_rig" "$run" "$out/keys.txt" >"$run/rig.log" 2>&1 &
    rig=$!
    for _ in $(seq 1 100); do
      grep -q ready "$run/rig.log" && break
      sleep 0.1
    done
    echo "== $name, period $period ms; load average $(cut -d' ' -f1-3 /proc/loadavg)"
    VARNEL_MIDI_BACKENDS=jack /usr/bin/time -f "%U %S" -o "$run/cpu.txt" \
      "$varnel" --headless "$song" --output varnel-rig:player \
      --input varnel-keys:keys --period "$period" >"$run/varnel.out" 2>"$run/varnel.err" &
    player=$!
    "$python" "$here/peer_play.py" "$song" varnel-rig:peer >"$run/peer.log" 2>&1 &
    peer=$!
    wait "$player" || { echo "varnel failed:" >&2; cat "$run/varnel.err" >&2; }
    wait "$peer" || { echo "the peer failed:" >&2; cat "$run/peer.log" >&2; }
    cat "$run/varnel.out"
    kill -TERM "$rig"
    wait "$rig"
    "$build/tools/varnel-sim/varnel-sim" "$song" --period "$period" >"$run/sim.txt"
    "$python" "$here/realtime_timing.py" report "$run" "$song" "$run/sim.txt" "$period" \
      "$name, $period ms" >>"$out/results.jsonl"
  done
done

"$python" "$here/realtime_timing.py" table "$out/results.jsonl" | tee "$out/table.md"
echo "runs kept in $out"
