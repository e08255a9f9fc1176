#!/usr/bin/env bash
# Runs varnel-sim on inputs it must refuse at once, checking the exit status
# and the first line of stderr: key scripts that are not regular files or
# hold a negative step, and songs that cannot be read.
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
exit $failed
