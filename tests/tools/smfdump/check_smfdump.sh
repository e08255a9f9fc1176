#!/usr/bin/env bash
# Runs smfdump on every golden file beside this script and on files it must
# refuse, comparing stdout, stderr and the exit status exactly.
set -uo pipefail
tool=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

expect() { # name, file, status, stdout file, stderr text
    local status=0
    timeout 10 "$tool" "$2" >"$work/out" 2>"$work/err" || status=$?
    if [[ $status != "$3" ]] || ! cmp -s "$work/out" "$4" || [[ $(cat "$work/err") != "$5" ]]; then
        echo "FAIL $1: status $status"
        diff "$4" "$work/out" | head -20
        cat "$work/err"
        failed=1
    fi
}

for mid in "$here"/*.mid; do
    golden=${mid%.mid}.txt
    [[ -f $golden ]] && expect "$(basename "$mid")" "$mid" 0 "$golden" ""
done
: >"$work/empty"
expect "riff" "$here/riff.mid" 1 "$work/empty" "smfdump: $here/riff.mid: not a Standard MIDI File"
expect "missing" "$work/missing.mid" 1 "$work/empty" "smfdump: $work/missing.mid: cannot open"
expect "folder" "$work" 1 "$work/empty" "smfdump: $work: cannot open"
# Neither may keep it waiting: a FIFO with no writer, a sparse file too large to read.
mkfifo "$work/fifo.mid"
expect "fifo" "$work/fifo.mid" 1 "$work/empty" "smfdump: $work/fifo.mid: cannot open"
truncate -s 4G "$work/huge.mid"
expect "4 GiB" "$work/huge.mid" 1 "$work/empty" "smfdump: $work/huge.mid: cannot open"
exit $failed
