#!/usr/bin/env python3
"""Makes demo.mid: the "Ode to Joy" theme (Beethoven, public domain) for two
hands and a small band.

The right hand plays the melody on channel 1, the left hand a bass line on
channel 2, strings hold the chords on channel 3 and a drum kit keeps time on
channel 10. The song opens with a General MIDI reset and slows down for its
last phrase.

    python3 examples/make_demo.py [OUTPUT]   (default: demo.mid beside this script)
"""

import os
import struct
import sys

DIVISION = 480
Q = DIVISION          # quarter note
E = Q // 2            # eighth
H = 2 * Q             # half
DQ = Q + E            # dotted quarter
BAR = 4 * Q

GM_RESET = bytes([0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7])

NOTE = {"C3": 48, "D3": 50, "E3": 52, "F3": 53, "G3": 55, "A3": 57, "B3": 59,
        "G2": 43, "A2": 45, "B2": 47,
        "C4": 60, "D4": 62, "E4": 64, "F4": 65, "G4": 67, "A4": 69, "B4": 71}

PHRASE_A = [("E4", Q), ("E4", Q), ("F4", Q), ("G4", Q), ("G4", Q), ("F4", Q), ("E4", Q),
            ("D4", Q), ("C4", Q), ("C4", Q), ("D4", Q), ("E4", Q)]
PHRASE_1 = PHRASE_A + [("E4", DQ), ("D4", E), ("D4", H)]
PHRASE_2 = PHRASE_A + [("D4", DQ), ("C4", E), ("C4", H)]
PHRASE_3 = [("D4", Q), ("D4", Q), ("E4", Q), ("C4", Q),
            ("D4", Q), ("E4", E), ("F4", E), ("E4", Q), ("C4", Q),
            ("D4", Q), ("E4", E), ("F4", E), ("E4", Q), ("D4", Q),
            ("C4", Q), ("D4", Q), ("G3", H)]
MELODY = PHRASE_1 + PHRASE_2 + PHRASE_3 + PHRASE_2

# One chord per half bar: (the two bass notes, the chord notes for the strings).
C_MAJOR = (("C3", "G3"), ["E4", "G4", "C4"])
G_MAJOR = (("G2", "D3"), ["D4", "G4", "B3"])
G_HIGH = (("B2", "D3"), ["D4", "G4", "B3"])
PHRASE_1_CHORDS = [C_MAJOR, C_MAJOR, G_MAJOR, G_MAJOR, C_MAJOR, C_MAJOR, G_MAJOR, G_HIGH]
PHRASE_2_CHORDS = [C_MAJOR, C_MAJOR, G_MAJOR, G_MAJOR, C_MAJOR, C_MAJOR, G_MAJOR, C_MAJOR]
PHRASE_3_CHORDS = [G_MAJOR, C_MAJOR, G_MAJOR, C_MAJOR, G_MAJOR, G_HIGH, C_MAJOR, G_MAJOR]
CHORDS = PHRASE_1_CHORDS + PHRASE_2_CHORDS + PHRASE_3_CHORDS + PHRASE_2_CHORDS

SONG_END = len(CHORDS) * H
LAST_PHRASE = 12 * BAR


def var_len(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.append(0x80 | (value & 0x7F))
        value >>= 7
    return bytes(reversed(out))


def meta(kind, data):
    return bytes([0xFF, kind]) + var_len(len(data)) + data


def track_chunk(name, events):
    """events: (tick, order, bytes); order puts note-offs before note-ons."""
    events = [(0, -1, meta(0x03, name.encode("ascii")))] + events
    data = bytearray()
    now = 0
    for tick, _, body in sorted(events, key=lambda e: (e[0], e[1])):
        data += var_len(tick - now) + body
        now = tick
    data += var_len(0) + meta(0x2F, b"")
    return b"MTrk" + struct.pack(">I", len(data)) + bytes(data)


def note(channel, key, start, length, velocity):
    return [(start, 1, bytes([0x90 | channel, key, velocity])),
            (start + length, 0, bytes([0x80 | channel, key, 0x40]))]


def tempo(tick, bpm):
    return (tick, 0, meta(0x51, (60_000_000 // bpm).to_bytes(3, "big")))


def conductor():
    return [(0, 0, bytes([0xF0]) + var_len(len(GM_RESET) - 1) + GM_RESET[1:]),
            (0, 0, meta(0x58, bytes([4, 2, 24, 8]))),
            tempo(0, 120),
            tempo(LAST_PHRASE, 100),
            tempo(SONG_END - BAR, 84)]


def melody():
    events = [(0, 0, bytes([0xC0, 0]))]
    tick = 0
    for name, length in MELODY:
        events += note(0, NOTE[name], tick, length - 30, 96)
        tick += length
    return events


def left_hand():
    events = [(0, 0, bytes([0xC1, 0]))]
    for i, ((root, fifth), _) in enumerate(CHORDS):
        events += note(1, NOTE[root], i * H, Q - 30, 80)
        events += note(1, NOTE[fifth], i * H + Q, Q - 30, 72)
    return events


def strings():
    events = [(0, 0, bytes([0xC2, 48])), (0, 0, bytes([0xB2, 7, 70]))]
    for i, (_, chord) in enumerate(CHORDS):
        for name in chord:
            events += note(2, NOTE[name] - 12, i * H, H - 20, 60)
    return events


def drums():
    kick, snare, hat = 36, 38, 42
    events = []
    for bar in range(SONG_END // BAR):
        start = bar * BAR
        for beat in range(4):
            events += note(9, kick if beat % 2 == 0 else snare, start + beat * Q, E, 90)
            for half in range(2):
                events += note(9, hat, start + beat * Q + half * E, E // 2, 60)
    events += note(9, 49, SONG_END, Q, 100)  # a crash cymbal to close
    return events


def song():
    tracks = [("Conductor", conductor()), ("Melody", melody()), ("Left hand", left_hand()),
              ("Strings", strings()), ("Drums", drums())]
    header = b"MThd" + struct.pack(">IHHH", 6, 1, len(tracks), DIVISION)
    return header + b"".join(track_chunk(name, events) for name, events in tracks)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "demo.mid")
    with open(path, "wb") as out:
        out.write(song())


if __name__ == "__main__":
    main()
