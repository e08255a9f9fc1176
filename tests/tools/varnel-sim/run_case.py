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


def read_var_length(data, at):
    value = 0
    while True:
        byte = data[at]
        at += 1
        value = value << 7 | byte & 0x7F
        if byte < 0x80:
            return value, at


def read_song(path):
    """The division and the events that play, as (tick, track, order, status, data bytes),
    in the order the merger takes them; None when the file is not a song."""
    with open(path, "rb") as song_file:
        data = song_file.read()
    if data[:4] != b"MThd" or len(data) < 14:
        return None
    division = int.from_bytes(data[12:14], "big")
    events = []
    at = 8 + int.from_bytes(data[4:8], "big")
    track = 0
    while (found := data.find(b"MTrk", at)) >= 0 and found + 8 <= len(data):
        end = min(len(data), found + 8 + int.from_bytes(data[found + 4:found + 8], "big"))
        at, tick, running = found + 8, 0, 0
        try:
            while at < end:
                delta, at = read_var_length(data, at)
                tick += delta
                if data[at] >= 0x80:
                    running = data[at]
                    at += 1
                if running == 0xFF:
                    kind = data[at]
                    length, at = read_var_length(data, at + 1)
                    if kind == 0x51:
                        events.append((tick, track, len(events), 0, data[at:at + length]))
                    at += length
                    if kind == 0x2F:
                        break
                elif running in (0xF0, 0xF7):
                    length, at = read_var_length(data, at)
                    events.append((tick, track, len(events), running, data[at:at + length]))
                    at += length
                else:
                    size = 1 if running & 0xE0 == 0xC0 else 2
                    events.append((tick, track, len(events), running, data[at:at + size]))
                    at += size
        except IndexError:
            pass  # a track cut off keeps what came before the cut
        track += 1
        at = end
    return division, sorted(events)


def read_keys(folder, options):
    """Key events by the step they are delivered before."""
    keys = {}
    if "--keys" not in options:
        return keys
    with open(os.path.join(folder, options[options.index("--keys") + 1])) as script:
        for line in script:
            fields = line.split("#", 1)[0].split()
            if len(fields) == 4:
                keys.setdefault(int(fields[0]), []).append([int(f, 16) for f in fields[1:]])
    return keys


class Hands:
    """Which hand a song note and a performer key belong to (0 right, 1 left, None for neither),
    from the channels the options give the hands."""

    def __init__(self, options, solo):
        self.channels = [None, None]
        if solo:
            for hand, (option, default) in enumerate((("--right", "1"), ("--left", "2"))):
                value = options[options.index(option) + 1] if option in options else default
                self.channels[hand] = None if value == "none" else int(value) - 1

    def of_note(self, channel, note):
        if channel not in self.channels:
            return None
        if self.channels[0] == self.channels[1]:
            return 0 if note >= 60 else 1
        return self.channels.index(channel)

    def of_key(self, key):
        if self.channels[1] is None:
            return 0
        if self.channels[0] is None:
            return 1
        return 0 if key >= 60 else 1


class HeldBackNotes:
    """The song's right- and left-hand note-ons and note-offs, to find the written note-off of a
    note a key sounded."""

    def __init__(self, song, shift, hands):
        self.shift = shift
        self.note_ons = {}   # (channel, note) -> written note-on ticks not yet sounded
        self.note_offs = {}  # (channel, note) -> written note-off ticks in order
        for tick, _, _, status, data in song:
            if (status & 0xE0 == 0x80 and len(data) == 2
                    and hands.of_note(status & 0x0F, data[0]) is not None):
                key = (status & 0x0F, data[0])
                on = status & 0xF0 == 0x90 and data[1] != 0
                (self.note_ons if on else self.note_offs).setdefault(key, []).append(tick)

    def written_note_off(self, key, position, earliest):
        """The note-off of the note-on a press sounded at this position: the engine takes the
        earliest one still waiting, that is not yet expired (earliest bounds the expiry)."""
        waiting = [t for t in self.note_ons.get(key, [])
                   if t <= position + self.shift and t + self.shift >= earliest]
        if not waiting:
            return None
        self.note_ons[key].remove(waiting[0])
        return next((t for t in self.note_offs.get(key, []) if t >= waiting[0]), None)


def stuck_notes(output, song, keys, hands, shift):
    """The notes sounding where they must not: a right- or left-hand note still sounding in a
    step when the keys that sounded it are up and its written note-off has passed; any note
    still sounding once the song's last event has played, unless a key still down holds it (or
    it is a note no key's list can hold: note 0 and what a press sounded after it), and any
    note at the song's end, both before the reset; and any note the reset at Stop did not
    silence."""
    held_back = HeldBackNotes(song[1] if song else [], shift, hands)
    last_event = max((e[0] for e in song[1]), default=None) if song else None
    down = set()
    sounding = {}  # (channel, note) -> (keys, written note-off or None, held by a key list)
    faults = []
    step, position, earliest = None, 0, 0
    pressed = {0: [], 1: []}  # the keys of each hand pressed in this step
    after_zero = {0: False, 1: False}
    last_event_checked = False

    def end_of_step():
        nonlocal last_event_checked
        for (channel, note), (owners, note_off, listed) in sorted(sounding.items()):
            if hands.of_note(channel, note) is None:
                continue
            all_up = owners and all(k not in down for k in owners)
            if listed and all_up and note_off is not None and position >= note_off:
                faults.append(f"step {step}: note {note} of channel {channel + 1} still sounds "
                              f"after its keys were released and its note-off at {note_off}")
        if last_event is not None and not last_event_checked and position >= last_event:
            last_event_checked = True
            for (channel, note), (owners, note_off, listed) in sorted(sounding.items()):
                held = (hands.of_note(channel, note) is not None
                        and (any(k in down for k in owners) or not listed))
                if not held:
                    faults.append(f"step {step}: note {note} of channel {channel + 1} still "
                                  f"sounds after the song's last event at {last_event}")

    def begin_step(new_step):
        nonlocal step
        step = new_step
        for hand in (0, 1):
            pressed[hand], after_zero[hand] = [], False
        for status, key, velocity in keys.get(step, []):
            if status not in (0x80, 0x90):
                continue
            if status == 0x90 and velocity != 0:
                down.add(key & 0x7F)
                pressed[hands.of_key(key & 0x7F)].append(key & 0x7F)
            else:
                down.discard(key & 0x7F)

    for line in output.splitlines():
        fields = line.split()
        line_step, line_position = int(fields[0]), int(fields[1])
        if line_step != step:
            if step is not None:
                end_of_step()
            earliest = position
            # Keys of steps without output lines still go down and up.
            for skipped in sorted(s for s in keys if (step is None or s > step) and s < line_step):
                begin_step(skipped)
            begin_step(line_step)
        position = line_position
        if fields[2:3] == ["reset"]:
            sounding.clear()
        elif fields[2:3] == ["end"] and sounding:
            faults.append(f"{line}: still sounding {sorted(sounding)}")
        elif fields[2:3] == ["out"] and len(fields) >= 6 and fields[3][0] in "89":
            channel, note = int(fields[3][1], 16), int(fields[4], 16)
            if fields[3][0] == "9" and fields[5] != "00":
                owners, note_off, listed = [], None, True
                hand = hands.of_note(channel, note)
                if hand is not None:
                    owners = list(pressed[hand])
                    after_zero[hand] = after_zero[hand] or note == 0
                    listed = not after_zero[hand]
                    note_off = held_back.written_note_off((channel, note), position, earliest)
                sounding[(channel, note)] = (owners, note_off, listed)
            else:
                sounding.pop((channel, note), None)
    if step is not None:
        end_of_step()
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
    song_path = os.path.join(folder, song)
    parsed = read_song(song_path) if os.path.exists(song_path) else None
    division = parsed[0] if parsed else 0
    resolution = division if 0 < division <= 960 else 480
    percent = int(options[options.index("--shift") + 1]) if "--shift" in options else 100
    hands = Hands(options, "--no-solo" not in options)
    faults = stuck_notes(result.stdout, parsed, read_keys(folder, options), hands,
                         resolution * percent // 100)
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
