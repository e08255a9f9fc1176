#!/usr/bin/env python3
"""Runs one case of cases.txt through varnel-sim and compares its output with the expected one.

run_case.py SIM FOLDER NAME [--update]: with --update the output becomes the expected one.
"""

import difflib
import os
import subprocess
import sys


def find_case(folder, name):
    with open(os.path.join(folder, "cases.txt")) as table:
        for line in table:
            line = line.split("#", 1)[0].strip()
            if line and line.split(":", 1)[0] == name:
                return line.split(":", 1)[1].split()
    sys.exit(f"no case {name} in cases.txt")


def stuck_notes(output):
    """The notes still sounding where they must not: at the song's end (every queue and ring is
    empty by then, so every note-off has gone out) and after the last line (the reset at Stop
    silences the rest)."""
    sounding = set()
    faults = []
    for line in output.splitlines():
        fields = line.split()
        if fields[2:3] == ["reset"]:
            sounding.clear()
        elif fields[2:3] == ["end"] and sounding:
            faults.append(f"{line}: still sounding {sorted(sounding)}")
        elif fields[2:3] == ["out"] and len(fields) >= 6 and fields[3][0] in "89":
            key = (fields[3][1], fields[4])
            if fields[3][0] == "9" and fields[5] != "00":
                sounding.add(key)
            else:
                sounding.discard(key)
    if sounding:
        faults.append(f"never silenced (channel, note): {sorted(sounding)}")
    return faults


def main():
    sim, folder, name = sys.argv[1:4]
    song, *options = find_case(folder, name)
    result = subprocess.run([sim, song, *options], cwd=folder, capture_output=True, text=True,
                            timeout=60)
    if result.returncode != 0:
        sys.exit(f"varnel-sim failed ({result.returncode}): {result.stderr}")
    faults = stuck_notes(result.stdout)
    if faults:
        sys.exit("\n".join(faults))
    expected_path = os.path.join(folder, "expected", name + ".txt")
    if "--update" in sys.argv[4:]:
        with open(expected_path, "w") as out:
            out.write(result.stdout)
        return
    with open(expected_path) as expected_file:
        expected = expected_file.read()
    if result.stdout != expected:
        sys.stdout.writelines(difflib.unified_diff(expected.splitlines(True),
                                                   result.stdout.splitlines(True),
                                                   "expected", "varnel-sim"))
        sys.exit(1)


if __name__ == "__main__":
    main()
