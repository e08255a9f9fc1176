#!/usr/bin/env python3
"""Records cases of cases.txt with varnel-sim --record, plays each recording with --no-solo and
checks that the same notes go out at the same song times as in the recorded run.

check_record_round_trip.py SIM FOLDER NAME...: the cases must play to the song's end. The
recording is played at the case's tempo and period, so that its steps are the case's own; what
goes out within one step may come in another order (the recording keeps a track per channel),
and the song's end may come a step later (the last note-off is then a queued event rather than
one the solo engine sends), so each step's messages are compared as a set, up to the end.
"""

import os
import subprocess
import sys
import tempfile

from run_case import find_case


def played(sim, folder, song, options):
    """Each step's out lines up to the song's end, as (step, position) -> sorted bytes."""
    result = subprocess.run([sim, song, *options], cwd=folder, capture_output=True, text=True,
                            timeout=60)
    if result.returncode != 0:
        sys.exit(f"varnel-sim {song} {' '.join(options)} failed: {result.stderr}")
    steps = {}
    for line in result.stdout.splitlines():
        fields = line.split()
        if fields[2] == "end":
            return steps
        if fields[2] == "out" and fields[3] != "fa":
            steps.setdefault((int(fields[0]), int(fields[1])), []).append(" ".join(fields[3:]))
    sys.exit(f"{song} {' '.join(options)}: the song did not end")


def same_pace(options):
    """The options of a case that set how fast steps move through song time."""
    kept = []
    for option in ("--tempo", "--period"):
        if option in options:
            kept += [option, options[options.index(option) + 1]]
    return kept


def main():
    sim, folder, *names = sys.argv[1:]
    faults = []
    with tempfile.TemporaryDirectory() as scratch:
        for name in names:
            song, *options = find_case(folder, name)
            recording = os.path.join(scratch, name + ".mid")
            recorded = played(sim, folder, song, options + ["--record", recording])
            replayed = played(sim, folder, recording, ["--no-solo"] + same_pace(options))
            for step in sorted(set(recorded) | set(replayed)):
                got, want = sorted(replayed.get(step, [])), sorted(recorded.get(step, []))
                if got != want:
                    faults.append(f"{name}: step {step[0]} at {step[1]}: recorded {want}, "
                                  f"the recording plays {got}")
    if faults:
        sys.exit("\n".join(faults))


if __name__ == "__main__":
    main()
