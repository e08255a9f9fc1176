#!/usr/bin/env python3
"""Writes the tiny songs the varnel-sim cases play, byte for byte the same on every run."""

import os
import struct
import sys


def var_length(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.insert(0, 0x80 | (value & 0x7F))
        value >>= 7
    return bytes(out)


def track(events):
    """events: (absolute tick, message bytes); an end-of-track meta event is added."""
    data = b""
    now = 0
    for tick, message in sorted(events, key=lambda e: e[0]):
        data += var_length(tick - now) + bytes(message)
        now = tick
    data += var_length(0) + b"\xff\x2f\x00"
    return b"MTrk" + struct.pack(">I", len(data)) + data


def song(division, tracks, fmt=1):
    header = b"MThd" + struct.pack(">IHHH", 6, fmt, len(tracks), division)
    return header + b"".join(track(t) for t in tracks)


def tempo(tick, microseconds):
    return (tick, [0xFF, 0x51, 0x03, microseconds >> 16 & 0xFF, microseconds >> 8 & 0xFF,
                   microseconds & 0xFF])


def meter(tick, numerator, denominator_power):
    return (tick, [0xFF, 0x58, 0x04, numerator, denominator_power, 24, 8])


def note(tick, channel, key, length, velocity=100):
    return [(tick, [0x90 | channel, key, velocity]), (tick + length, [0x80 | channel, key, 0])]


SONGS = {
    # One quarter of one note on channel 3.
    "quarter.mid": song(480, [[tempo(0, 500000)], note(0, 2, 60, 480)]),
    # A chord and a note whose times fall into one step.
    "chord.mid": song(480, [[], note(9, 2, 60, 20) + note(9, 2, 64, 20) + note(10, 2, 67, 19)]),
    # The tempo doubles after 96 ticks.
    "tempo.mid": song(480, [[tempo(0, 500000), tempo(96, 250000)], note(0, 3, 50, 192)]),
    # The tempo doubles at tick 100, inside the step that reaches tick 105, between two notes.
    "tempo-in-a-step.mid": song(480, [[tempo(0, 500000), tempo(100, 250000)],
                                      note(0, 3, 50, 150) + note(150, 3, 52, 50)]),
    # A system-exclusive message between two notes.
    "sysex.mid": song(480, [[], note(0, 2, 60, 10) +
                            [(20, [0xF0, 4, 0x7E, 0x7F, 0x09, 0xF7])] + note(40, 2, 62, 10)]),
    # Tracks that hold nothing to play.
    "empty.mid": song(480, [[]]),
    # Divisions the clock refuses, takes at its limit, and takes below one clock.
    "division961.mid": song(961, [note(0, 2, 60, 96)]),
    "division960.mid": song(960, [note(0, 2, 60, 96)]),
    "division12.mid": song(12, [note(0, 2, 60, 1)]),
    # Right- and left-hand notes among an accompaniment.
    "hands.mid": song(480, [[], note(0, 0, 72, 48), note(0, 1, 48, 48), note(24, 2, 60, 48)]),
    # One right-hand note a quarter long at tick 960 over a held accompaniment note.
    "solo-note.mid": song(480, [[tempo(0, 500000)], note(960, 0, 64, 480), note(0, 2, 48, 1920)]),
    # One note per hand at tick 96 and two right-hand notes later on.
    "solo-hands.mid": song(480, [[], note(96, 0, 72, 96) + note(192, 0, 74, 48) +
                                 note(288, 0, 76, 48), note(96, 1, 40, 96)]),
    # Eleven right-hand notes struck together.
    "solo-eleven.mid": song(480, [[], [e for k in range(11) for e in note(480, 0, 60 + k, 240)]]),
    # The same note twice, the second while the first still sounds.
    "solo-restrike.mid": song(480, [[], note(480, 0, 64, 480) + note(600, 0, 64, 400)]),
    # A right-hand note ended by a note-on of velocity 0, and a left-hand note 0.
    "solo-odd-notes.mid": song(480, [[], [(96, [0x90, 64, 100]), (192, [0x90, 64, 0])],
                                     note(96, 1, 0, 192)]),
    # A melody on channel 4 and a bass on channel 5 over notes of channels 1 and 2, which play
    # as written when the hands are on other channels.
    "solo-melody-4.mid": song(480, [[], note(96, 3, 72, 96) + note(192, 3, 74, 48) +
                                    note(288, 3, 76, 48), note(96, 4, 40, 96),
                                    note(0, 0, 60, 384) + note(48, 1, 50, 96)]),
    # Both hands' notes on channel 1, as solo piano files keep them.
    "solo-piano.mid": song(480, [[], note(96, 0, 72, 96) + note(96, 0, 40, 96) +
                                 note(192, 0, 59, 48) + note(192, 0, 60, 48)]),
    # Sixty right-hand notes within one quarter: more than a ring holds.
    "solo-dense.mid": song(480, [[], [e for k in range(60) for e in note(480 + 4 * k, 0,
                                                                          40 + k % 30, 4)]]),
    # Four bars of 4/4 for a loop of bars 2 and 3: the accompaniment's program, bank, volume,
    # bend and sustain set in bar 1, its expression and the tempo changed inside the passage, a
    # note of each across the loop's end, and right- and left-hand notes in it.
    "loop.mid": song(480, [[tempo(0, 500000), meter(0, 4, 2), tempo(2880, 400000)],
                           [(0, [0xB2, 0, 1]), (0, [0xC2, 5]), (0, [0xB2, 7, 90]),
                            (0, [0xE2, 0, 0x50]), (1000, [0xB2, 64, 127]),
                            (2400, [0xB2, 11, 60])] +
                           note(0, 2, 48, 1920) + note(1920, 2, 50, 960) +
                           note(4800, 2, 52, 1440) + note(5760, 2, 55, 480),
                           note(1920, 0, 72, 480) + note(2880, 0, 74, 480) +
                           note(5280, 0, 76, 960),
                           note(3840, 1, 40, 480)]),
}


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    for name, data in SONGS.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)
    with open(os.path.join(folder, "not-a-song.mid"), "w") as out:
        out.write("This is a text file, not a Standard MIDI File.\n")


if __name__ == "__main__":
    main()
