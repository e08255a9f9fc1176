#!/usr/bin/env bash
# Runs varnel-sim on inputs it must refuse at once, checking the exit status
# and the first line of stderr: key scripts that are not regular files or
# hold a negative step, songs that cannot be read, tempos and channels out of
# range, and a recording that cannot be written.
set -uo pipefail
sim=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

expect() { # name, status, stderr's first line, arguments...
    local name=$1 status=0 want=$2 line=$3
    shift 3
    timeout 10 "$sim" "$@" >/dev/null 2>"$work/err" || status=$?
    if [[ $status != "$want" || $(head -n 1 "$work/err") != "$line" ]]; then
        echo "FAIL $name: status $status"
        cat "$work/err"
        failed=1
    fi
}

song=$here/quarter.mid
mkfifo "$work/fifo"
printf '10 90 3c 40\n-1 80 3c 00\n' >"$work/negative.txt"
expect "keys from /dev/zero" 2 "varnel-sim: cannot read /dev/zero: not a regular file" \
    "$song" --keys /dev/zero
expect "keys from a folder" 2 "varnel-sim: cannot read $work: not a regular file" \
    "$song" --keys "$work"
expect "keys from a FIFO" 2 "varnel-sim: cannot read $work/fifo: not a regular file" \
    "$song" --keys "$work/fifo"
expect "a negative step" 2 \
    "varnel-sim: $work/negative.txt:2: expected \"STEP STATUS DATA1 DATA2\"" \
    "$song" --keys "$work/negative.txt"
expect "a song from a FIFO" 1 "varnel-sim: cannot read $work/fifo" "$work/fifo"
expect "a tempo off the steps" 2 \
    "varnel-sim: --tempo takes a percentage from 25 to 200 in steps of 5" "$song" --tempo 33
expect "a tempo too slow" 2 \
    "varnel-sim: --tempo takes a percentage from 25 to 200 in steps of 5" "$song" --tempo 20
for bars in 0:2 3:2 2 2:x :; do
    expect "a loop of bars $bars" 2 \
        "varnel-sim: --loop takes bars FIRST:LAST, from 1, LAST not before FIRST" "$song" --loop $bars
done
for channel in 0 17 none; do
    expect "keys from channel $channel" 2 \
        "varnel-sim: --keys-channel takes a channel from 1 to 16, or any" "$song" --keys-channel $channel
done
expect "a channel past 16" 2 "varnel-sim: --right takes a channel from 1 to 16, or none" \
    "$song" --right 17
expect "a channel 0" 2 "varnel-sim: --left takes a channel from 1 to 16, or none" \
    "$song" --left 0
expect "a recording into a missing folder" 1 "varnel-sim: cannot create $work/missing/take.mid" \
    "$song" --record "$work/missing/take.mid"
exit $failed
