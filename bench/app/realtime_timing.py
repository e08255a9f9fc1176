"""The song, the performer's keys and the figures of bench/app/headless_timing.sh.

    realtime_timing.py song OUT.mid [MINUTES]     a song of about MINUTES (5) with a tempo map
    realtime_timing.py keys SONG.mid OUT.txt      the keys of both hands, at the song's times
    realtime_timing.py report RUN_DIR SONG.mid SIM.txt PERIOD_MS LABEL   one JSON line
    realtime_timing.py table RESULTS.jsonl        the tables, in Markdown

Times of the song come from its tempo map as mido reads it. Arrivals are
frames of the JACK server, as the rig recorded them. The accompaniment is
every channel message but those of channels 1 and 2 (the hands); each arrival
is matched to the song event with the same bytes, in order, and its error is
arrival minus ideal time less the median of those (the constant offset). The
drift is the slope of that error over the song. "Against its step" takes as
ideal time the timer step varnel-sim says the event goes in: what is left is
the timer's lateness and JACK's.
"""

import json
import random
import statistics
import sys
from collections import defaultdict

import mido

DIVISION = 480
HANDS = (0, 1)  # MIDI channels 1 and 2
RIGHT_KEY, LEFT_KEY = 72, 48

# (bars, tempo at the start, tempo at the end in beats per minute): steady
# sections, an accelerando and a closing ritardando, about five minutes.
SECTIONS = [(30, 120, 120), (25, 100, 100), (35, 140, 140), (30, 96, 132), (27, 120, 120),
            (4, 120, 80)]


def make_song(path, minutes):
    scale = minutes / 5.0
    events = defaultdict(list)  # track -> [(tick, message)]
    tick = 0
    for bars, first, last in SECTIONS:
        bars = max(1, round(bars * scale))
        beats = 4 * bars
        for beat in range(beats):
            if beat == 0 or first != last:
                bpm = first + (last - first) * beat / max(1, beats - 1)
                events[0].append((tick + beat * DIVISION,
                                  mido.MetaMessage("set_tempo", tempo=mido.bpm2tempo(bpm))))
        for bar in range(bars):
            start = tick + bar * 4 * DIVISION
            add_bar(events, start, bar)
        tick += beats * DIVISION
    for track, program in ((1, 0), (2, 32), (3, 48), (5, 4)):
        events[track].insert(0, (0, mido.Message("program_change", channel=track - 1,
                                                  program=program)))
    song = mido.MidiFile(type=1, ticks_per_beat=DIVISION)
    for track in range(6):
        song.tracks.append(to_track(events[track], tick))
    song.save(path)


def note(events, track, channel, tick, length, pitch, velocity):
    events[track].append((tick, mido.Message("note_on", channel=channel, note=pitch,
                                             velocity=velocity)))
    events[track].append((tick + length, mido.Message("note_off", channel=channel, note=pitch,
                                                      velocity=0)))


def add_bar(events, start, bar):
    q, e, s = DIVISION, DIVISION // 2, DIVISION // 4
    melody = [64, 65, 67, 69, 71, 72, 74, 76]
    roots = [36, 41, 43, 38]
    root = roots[bar % 4]
    at = start
    for n, value in enumerate((e, e, q, e, e, q)):  # right hand, channel 1
        note(events, 1, 0, at, value * 9 // 10, melody[(bar + n) % len(melody)], 80)
        at += value
    for beat in range(4):  # left hand, channel 2
        note(events, 2, 1, start + beat * q, q * 9 // 10, root + (0, 7, 12, 7)[beat], 70)
    events[3].append((start, mido.Message("control_change", channel=2, control=11,
                                          value=90 + bar % 20)))
    for half in range(2):  # strings
        for pitch in (root + 24, root + 28, root + 31):
            note(events, 3, 2, start + half * 2 * q, 2 * q - 10, pitch, 60)
    for eighth in range(8):  # drums, channel 10
        note(events, 4, 9, start + eighth * e, 60, 42, 50)
    for beat in range(4):
        note(events, 4, 9, start + beat * q, 120, 36 if beat % 2 == 0 else 38, 90)
    for sixteenth in range(16):  # an arpeggio, channel 5
        note(events, 5, 4, start + sixteenth * s, s - 20, root + 36 + (0, 4, 7, 12)[sixteenth % 4],
             55)


def to_track(timed, end):
    track = mido.MidiTrack()
    # Note-offs before note-ons at the same tick.
    timed = sorted(timed, key=lambda item: (item[0], item[1].type == "note_on"))
    last = 0
    for tick, message in timed:
        track.append(message.copy(time=tick - last))
        last = tick
    track.append(mido.MetaMessage("end_of_track", time=max(0, end - last)))
    return track


def timed_messages(song):
    """Every channel message of the song with its time in seconds."""
    now = 0.0
    for message in mido.MidiFile(song):
        now += message.time
        if not message.is_meta and hasattr(message, "channel"):
            yield now, message


def make_keys(song, path):
    random_ = random.Random(5)
    sounding = {}
    keys = []
    for now, message in timed_messages(song):
        if message.channel not in HANDS or message.type not in ("note_on", "note_off"):
            continue
        started = message.type == "note_on" and message.velocity > 0
        if started:
            sounding[(message.channel, message.note)] = len(keys)
            keys.append([now, message.channel, now + 0.1])
        elif (message.channel, message.note) in sounding:
            keys[sounding.pop((message.channel, message.note))][2] = now
    with open(path, "w") as out:
        for n, (start, channel, end) in enumerate(keys):
            at = max(0.0, start + random_.uniform(-0.005, 0.005))
            hold = max(0.03, end - start - 0.02)
            out.write("%.6f %d %d %.6f\n" % (at, RIGHT_KEY if channel == 0 else LEFT_KEY,
                                             1 + n % 127, hold))


def accompaniment(messages):
    """(time, bytes) of the channel messages outside the hands."""
    for time, data in messages:
        if 0x80 <= data[0] < 0xF0 and data[0] & 0x0F not in HANDS:
            yield time, data


def read_arrivals(run, rate):
    """{port: [(seconds, bytes)]}, seconds from the first arrival."""
    ports = defaultdict(list)
    first = None
    with open(run + "/arrivals.txt") as lines:
        for line in lines:
            words = line.split()
            frame = int(words[1])
            if first is None:
                first = frame
            frames = (frame - first + 2**31) % 2**32 - 2**31
            ports[int(words[0])].append((frames / rate, frames,
                                         tuple(int(b, 16) for b in words[2:])))
    return ports, first


def match(expected, arrived):
    """Pairs of (ideal, arrival): the k-th arrival of some bytes is the k-th
    time the song has them."""
    arrivals = defaultdict(list)
    for time, data in arrived:
        arrivals[data].append(time)
    taken = defaultdict(int)
    pairs = []
    missing = 0
    for ideal, data in expected:
        k = taken[data]
        if k < len(arrivals[data]):
            pairs.append((ideal, arrivals[data][k]))
            taken[data] += 1
        else:
            missing += 1
    return pairs, missing


def spread(values):
    values = sorted(values)
    if not values:
        return {"median": None, "p99": None, "max": None}
    return {"median": values[len(values) // 2], "p99": values[len(values) * 99 // 100],
            "max": values[-1]}


def timing(pairs, since):
    chosen = [(ideal, arrival) for ideal, arrival in pairs if ideal >= since]
    errors = [arrival - ideal for ideal, arrival in chosen]
    offset = statistics.median(errors)
    figures = spread([abs(error - offset) * 1000 for error in errors])
    ideals = [ideal for ideal, _ in chosen]
    mean_ideal = statistics.fmean(ideals)
    mean_error = statistics.fmean(errors)
    slope = sum((i - mean_ideal) * (e - mean_error) for i, e in zip(ideals, errors)) / sum(
        (i - mean_ideal) ** 2 for i in ideals)
    figures.update(offset_ms=offset * 1000, drift_ppm=slope * 1e6, events=len(chosen))
    return figures


def sim_steps(path, period_ms):
    """(due time, bytes) of every message varnel-sim sends, from its steps."""
    with open(path) as lines:
        for line in lines:
            words = line.split()
            if len(words) > 3 and words[2] == "out":
                yield int(words[0]) * period_ms / 1000, tuple(int(b, 16) for b in words[3:6])


def key_to_note(run, ports, first, rate):
    """Milliseconds from each key's frame to the frame of the note-on it played
    (the same hand's channel, the key's velocity)."""
    note_ons = defaultdict(list)
    for _, frames, data in ports[0]:
        if len(data) == 3 and data[0] & 0xF0 == 0x90 and data[0] & 0x0F in HANDS and data[2]:
            note_ons[(data[0] & 0x0F, data[2])].append(frames)
    used = defaultdict(int)
    latencies = []
    unanswered = 0
    with open(run + "/keys.txt") as lines:
        for line in lines:
            frame, key, velocity = (int(word) for word in line.split())
            frames = (frame - first + 2**31) % 2**32 - 2**31
            candidates = note_ons[(0 if key >= 60 else 1, velocity)]
            k = used[(key, velocity)]
            while k < len(candidates) and candidates[k] < frames:
                k += 1
            if k < len(candidates) and candidates[k] - frames < rate:
                latencies.append((candidates[k] - frames) / rate * 1000)
                k += 1
            else:
                unanswered += 1
            used[(key, velocity)] = k
    figures = spread(latencies)
    figures.update(keys=len(latencies), unanswered=unanswered)
    return figures


def report(run, song, sim, period_ms, label):
    server = open(run + "/server.txt").read().split()
    rate, period, xruns = int(server[1]), int(server[3]), int(server[5])
    ports, first = read_arrivals(run, rate)
    expected = list(accompaniment(timed_messages_bytes(song)))
    result = {"label": label, "period_ms": period_ms, "rate": rate, "jack_period": period,
              "xruns": xruns, "song_s": expected[-1][0]}
    for port, name in ((0, "varnel"), (1, "peer")):
        arrived = [(seconds, data) for seconds, _, data in ports[port]]
        pairs, missing = match(expected, list(accompaniment(arrived)))
        result[name] = {"missing": missing, "whole": timing(pairs, 0), "from10": timing(pairs, 10)}
    arrived = [(seconds, data) for seconds, _, data in ports[0]]
    due = list(accompaniment(sim_steps(sim, period_ms)))
    steps, _ = match(due, list(accompaniment(arrived)))
    result["varnel"]["step_whole"] = timing(steps, 0)
    result["varnel"]["step_from10"] = timing(steps, 10)
    # What a player that sends each event exactly at its step would score.
    floor, _ = match(expected, due)
    result["floor"] = {"whole": timing(floor, 0), "from10": timing(floor, 10)}
    result["keys"] = key_to_note(run, ports, first, rate)
    # The player's processor time over the song, user and system.
    result["cpu_percent"] = 100 * sum(float(word) for word in
                                      open(run + "/cpu.txt").read().split()[-2:]) / result["song_s"]
    print(json.dumps(result))


def timed_messages_bytes(song):
    for now, message in timed_messages(song):
        yield now, tuple(message.bytes()[:3])


def cell(figures):
    return "%.3f / %.3f / %.3f" % (figures["median"], figures["p99"], figures["max"])


def table(path):
    results = [json.loads(line) for line in open(path) if line.strip()]
    print("Accompaniment against the song's tempo map: error after the constant offset, ms "
          "(median / p99 / max), and drift:\n")
    print("| run | Varnel, whole song | from 10 s | drift | its steps (the floor), whole | "
          "from 10 s | drift | peer, whole song | from 10 s | drift | peer p99 / Varnel p99, "
          "whole, from 10 s |")
    print("|---|---|---|---|---|---|---|---|---|---|---|")
    for r in results:
        v, f, p = r["varnel"], r["floor"], r["peer"]
        print("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %.1f, %.1f |" % (
            r["label"], cell(v["whole"]), cell(v["from10"]), ppm(v["whole"]), cell(f["whole"]),
            cell(f["from10"]), ppm(f["whole"]), cell(p["whole"]), cell(p["from10"]),
            ppm(p["whole"]), p["whole"]["p99"] / v["whole"]["p99"],
            p["from10"]["p99"] / v["from10"]["p99"]))
    print("\nVarnel against the timer step each event goes in (varnel-sim's steps): error after "
          "the constant offset, ms, and drift:\n")
    print("| run | whole song | from 10 s | drift | peer p99 / this p99, whole, from 10 s |")
    print("|---|---|---|---|---|")
    for r in results:
        v, p = r["varnel"], r["peer"]
        print("| %s | %s | %s | %s | %.1f, %.1f |" % (
            r["label"], cell(v["step_whole"]), cell(v["step_from10"]), ppm(v["step_whole"]),
            p["whole"]["p99"] / v["step_whole"]["p99"],
            p["from10"]["p99"] / v["step_from10"]["p99"]))
    print("\nKey to note-on, ms (median / p99 / max), its spread (p99 - median) beside the "
          "target for p99 (one JACK period + 1 ms), and the player's processor time:\n")
    print("| run | key to note | spread | p99 target | keys answered | unanswered | events "
          "missing (Varnel, peer) | xruns | CPU, % of a core |")
    print("|---|---|---|---|---|---|---|---|---|")
    for r in results:
        target = 1000 * r["jack_period"] / r["rate"] + 1
        print("| %s | %s | %.3f | %.2f | %d | %d | %d, %d | %d | %.2f |" % (
            r["label"], cell(r["keys"]), r["keys"]["p99"] - r["keys"]["median"], target,
            r["keys"]["keys"], r["keys"]["unanswered"], r["varnel"]["missing"],
            r["peer"]["missing"], r["xruns"], r["cpu_percent"]))


def ppm(figures):
    return "%.2f ppm" % figures["drift_ppm"]


def main():
    command = sys.argv[1]
    if command == "song":
        make_song(sys.argv[2], float(sys.argv[3]) if len(sys.argv) > 3 else 5.0)
    elif command == "keys":
        make_keys(sys.argv[2], sys.argv[3])
    elif command == "report":
        report(sys.argv[2], sys.argv[3], sys.argv[4], float(sys.argv[5]), sys.argv[6])
    elif command == "table":
        table(sys.argv[2])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
