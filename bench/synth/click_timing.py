"""The click track and the figures of bench/synth/synth_click_timing.sh.

    click_timing.py song OUT.mid SECONDS      a click track of about SECONDS with a tempo map
    click_timing.py errors SONG.mid WAV       one JSON line: each click's onset error, in ms
    click_timing.py table LABEL=ERRORS.json... the table, in Markdown

The song: one woodblock on the drum channel, struck on every eighth note and
released at once, at tempos chosen so that the clicks fall at every phase of
a 10 ms timer step, with a sudden change of tempo and a gradual one. Reverb
and chorus are off so that each click ends in silence before the next.

Onsets are found in the WAV file as the first sample above a threshold after
20 ms below it: every click is the same sample started at the start of one
of the synthesizer's blocks, so that sample is the same distance into every
click. Each onset is matched to the nearest click of the song's tempo map;
its error is onset minus ideal time less the mean of those (the constant
offset of the player and its audio). The mean, not the median: a player
that starts its clicks with blocks of 64 frames spreads them evenly over
1.33 ms, whose middle the mean finds more closely from a few hundred clicks.
"""

import bisect
import json
import statistics
import struct
import sys
import wave

import numpy

DIVISION = 480
EIGHTH = DIVISION // 2
WOODBLOCK = 76  # hi wood block, General MIDI percussion
DRUMS = 9  # channel 10
# (seconds, tempo at the start, tempo at the end in beats per minute)
SECTIONS = [(0.35, 117, 117), (0.25, 93, 93), (0.25, 93, 137), (0.15, 131, 131)]
THRESHOLD = 0.01  # of full scale
QUIET_MS = 20
SAMPLE_RATE = 48000


def variable_length(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.append(0x80 | (value & 0x7F))
        value >>= 7
    return bytes(reversed(out))


def tempo_map(seconds):
    """[(tick, microseconds per quarter)], and the song's length in ticks."""
    changes = []
    tick = 0
    for share, first, last in SECTIONS:
        beats = max(4, round(seconds * share * (first + last) / 2 / 60))
        for beat in range(beats):
            if beat == 0 or first != last:
                bpm = first + (last - first) * beat / max(1, beats - 1)
                changes.append((tick + beat * DIVISION, round(60_000_000 / bpm)))
        tick += beats * DIVISION
    return changes, tick


def make_song(path, seconds):
    changes, length = tempo_map(seconds)
    events = [(t, b"\xff\x51\x03" + struct.pack(">I", tempo)[1:]) for t, tempo in changes]
    # Reverb and chorus off, before the first click.
    events += [(0, bytes([0xB0 | DRUMS, 91, 0])), (0, bytes([0xB0 | DRUMS, 93, 0]))]
    # The first click a beat in, so that the player has started its clock.
    for tick in range(DIVISION, length, EIGHTH):
        events.append((tick, bytes([0x90 | DRUMS, WOODBLOCK, 100])))
        events.append((tick + 10, bytes([0x80 | DRUMS, WOODBLOCK, 0])))
    events.sort(key=lambda event: event[0])
    track = bytearray()
    now = 0
    for tick, data in events:
        track += variable_length(tick - now) + data
        now = tick
    track += variable_length(EIGHTH) + b"\xff\x2f\x00"
    with open(path, "wb") as out:
        out.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, DIVISION))
        out.write(b"MTrk" + struct.pack(">I", len(track)) + track)


def read_song(path):
    """The tempo map and the ticks of the clicks, from the file itself."""
    with open(path, "rb") as song:
        data = song.read()
    division = struct.unpack(">H", data[12:14])[0]
    at = 14 + 8
    end = 14 + 8 + struct.unpack(">I", data[18:22])[0]
    tick, status = 0, 0
    tempos, clicks = [], []
    while at < end:
        delta = 0
        while True:
            byte = data[at]
            at += 1
            delta = delta << 7 | (byte & 0x7F)
            if byte < 0x80:
                break
        tick += delta
        if data[at] == 0xFF:
            kind, length = data[at + 1], data[at + 2]
            if kind == 0x51:
                tempos.append((tick, int.from_bytes(data[at + 3:at + 6], "big")))
            at += 3 + length
            continue
        if data[at] >= 0x80:
            status = data[at]
            at += 1
        if status & 0xF0 == 0x90 and data[at + 1] > 0:
            clicks.append(tick)
        at += 1 if status & 0xE0 == 0xC0 else 2
    return division, tempos, clicks


def ideal_seconds(division, tempos, ticks):
    times = []
    for tick in ticks:
        seconds, last_tick, tempo = 0.0, 0, 500_000
        for change_tick, change_tempo in tempos:
            if change_tick > tick:
                break
            seconds += (change_tick - last_tick) * tempo / division / 1e6
            last_tick, tempo = change_tick, change_tempo
        times.append(seconds + (tick - last_tick) * tempo / division / 1e6)
    return times


def onsets(path):
    with wave.open(path, "rb") as wav:
        rate = wav.getframerate()
        channels = wav.getnchannels()
        samples = numpy.frombuffer(wav.readframes(wav.getnframes()), dtype="<i2")
    loudness = numpy.abs(samples.reshape(-1, channels).astype(numpy.int32)).max(axis=1)
    above = loudness > THRESHOLD * 32767
    quiet = int(rate * QUIET_MS / 1000)
    counts = numpy.concatenate(([0], numpy.cumsum(above)))
    frames = numpy.arange(len(above))
    before = counts[frames] - counts[numpy.maximum(frames - quiet, 0)]
    return rate, [int(frame) for frame in frames[above & (before == 0)]]


def errors(song_path, wav_path):
    division, tempos, clicks = read_song(song_path)
    ideal = ideal_seconds(division, tempos, clicks)
    rate, found = onsets(wav_path)
    if not found:
        return {"clicks": len(clicks), "matched": 0, "errors_ms": []}
    found_s = [frame / rate for frame in found]
    offset = found_s[0] - ideal[0]
    matched = []
    for time in ideal:
        want = time + offset
        at = bisect.bisect_left(found_s, want)
        near = min((found_s[n] for n in (at - 1, at) if 0 <= n < len(found_s)),
                   key=lambda onset: abs(onset - want))
        if abs(near - want) < 0.05:
            matched.append((near - time) * 1000)
    middle = statistics.mean(matched)
    return {"clicks": len(clicks), "matched": len(matched), "found": len(found),
            "errors_ms": [error - middle for error in matched]}


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(len(ordered) * share))]


def table(arguments):
    rows = []
    for argument in arguments:
        label, path = argument.split("=", 1)
        runs = [json.loads(line) for line in open(path)]
        spread = [abs(error) for run in runs for error in run["errors_ms"]]
        missed = sum(run["clicks"] - run["matched"] for run in runs)
        rows.append((label, len(runs), len(spread), missed, percentile(spread, 0.5),
                     percentile(spread, 0.99), max(spread)))
    baseline_label, baseline = rows[-1][0], rows[-1][5]
    print("| player | runs | clicks | missed | \\|error\\|: median | p99 | max "
          f"| p99 / {baseline_label}'s |")
    print("|---|---|---|---|---|---|---|---|")
    for label, runs, clicks, missed, median, p99, most in rows:
        print(f"| {label} | {runs} | {clicks} | {missed} | {median:.3f} ms | {p99:.3f} ms "
              f"| {most:.3f} ms | {p99 / baseline:.2f} |")


def main():
    command = sys.argv[1]
    if command == "song":
        make_song(sys.argv[2], float(sys.argv[3]))
    elif command == "errors":
        print(json.dumps(errors(sys.argv[2], sys.argv[3])))
    elif command == "table":
        table(sys.argv[2:])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
