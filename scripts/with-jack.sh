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

# A server name of our own keeps a user's running JACK out of the tests. JACK
# keeps every server of the machine in one short list (8 places, in
# /dev/shm/jack-shm-registry), and a server that was killed keeps its place
# until a server of the same name starts again: so the names come from a small
# pool, the first one no running server holds, and a place a killed run left
# behind is taken back by the next run. The tests' own private servers are
# named after this one (private_server.h).
log=$(mktemp)
jack_pid=""
stop_jack() {
  if [ -n "$jack_pid" ]; then kill "$jack_pid" 2>/dev/null && wait "$jack_pid" 2>/dev/null; fi
  rm -f "$log"
}
trap stop_jack EXIT

# Asks the named server for its ports, 5 s at most: a server that is stopped,
# or waits on a stopped client, never hangs the run. 0 when it answered, 124
# when it did not answer in time.
probe_server() {
  JACK_DEFAULT_SERVER="$1" timeout 5 jack_lsp >/dev/null 2>&1
}

# In use by another run: it answers, or hangs without answering.
server_held() {
  probe_server "$1"
  local status=$?
  [ "$status" -eq 0 ] || [ "$status" -eq 124 ]
}

# Starts jackd under the name, true once it takes clients (10 s at most);
# false at once when it ends first (another run took the name meanwhile).
start_server() {
  export JACK_DEFAULT_SERVER="$1"
  # Synchronous (-S): the server waits for every client in each cycle, so a
  # client that a busy machine runs late delays the cycle instead of losing
  # its MIDI data, as it would in the default asynchronous mode. A client is
  # given 10 s (-t) before the server drops it: a test process that a loaded
  # machine leaves unscheduled for half a second must not lose its port.
  jackd -S -t 10000 --no-realtime -d dummy -r 48000 -p 256 >"$log" 2>&1 &
  jack_pid=$!
  for _ in $(seq 1 100); do
    if probe_server "$1"; then return 0; fi
    if ! kill -0 "$jack_pid" 2>/dev/null; then break; fi
    sleep 0.1
  done
  kill "$jack_pid" 2>/dev/null && wait "$jack_pid" 2>/dev/null
  jack_pid=""
  return 1
}

# While the list is full (other runs, a user's own servers) every start ends
# at once: tried again for a minute.
up=""
for _ in $(seq 1 60); do
  for n in $(seq 1 8); do
    if server_held "varnel-test-$n"; then continue; fi
    if start_server "varnel-test-$n"; then up=1; break 2; fi
  done
  sleep 1
done
if [ -z "$up" ]; then
  echo "with-jack: no JACK server of ours came up (is JACK's list of servers in /dev/shm/jack-shm-registry full?); jackd said:" >&2
  cat "$log" >&2
  exit 1
fi
export VARNEL_JACK_SERVER_RUNNING=1

"$@"
