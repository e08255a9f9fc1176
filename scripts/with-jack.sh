#!/usr/bin/env bash
# Runs a command with a private JACK server (dummy driver, no real-time
# scheduling) and stops the server afterwards. Without jackd the command runs
# anyway; tests that need JACK then report themselves as skipped.
set -uo pipefail

export JACK_NO_START_SERVER=1
if ! command -v jackd >/dev/null 2>&1; then
  echo "with-jack: jackd not installed; JACK tests will be skipped" >&2
  exec "$@"
fi

# A server name of our own keeps a user's running JACK out of the tests.
export JACK_DEFAULT_SERVER="varnel-test-$$"
log=$(mktemp)
# Synchronous (-S): the server waits for every client in each cycle, so a
# client that a busy machine runs late delays the cycle instead of losing its
# MIDI data, as it would in the default asynchronous mode. A client is given
# 10 s (-t) before the server drops it: a test process that a loaded machine
# leaves unscheduled for half a second must not lose its port.
jackd -S -t 10000 --no-realtime -d dummy -r 48000 -p 256 >"$log" 2>&1 &
jack_pid=$!
stop_jack() {
  kill "$jack_pid" 2>/dev/null && wait "$jack_pid" 2>/dev/null
  rm -f "$log"
}
trap stop_jack EXIT

for _ in $(seq 1 100); do
  if jack_lsp >/dev/null 2>&1; then break; fi
  if ! kill -0 "$jack_pid" 2>/dev/null; then break; fi
  sleep 0.1
done
if ! jack_lsp >/dev/null 2>&1; then
  echo "with-jack: the JACK server did not come up within 10 s; its output:" >&2
  cat "$log" >&2
  exit 1
fi
export VARNEL_JACK_SERVER_RUNNING=1

"$@"
