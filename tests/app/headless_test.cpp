// The headless player in this process, on virtual devices and the real
// timer: what it prints, what its output receives, how it ends.

#include "app/command_line.h"
#include "app/device_choice.h"
#include "app/headless.h"
#include "headless_run.h"
#include "platform/midi/virtual_midi.h"
#include "song_fixtures.h"
#include "tests/midi/file/smf_bytes.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vm = platform::virtual_midi;

namespace {

// A right-hand note at the first beat, and the band.
Bytes RightHandTrack() {
    // The delta 0x83 0x60 is 3 * 128 + 96 = 480 ticks, once before the note on and once before its
    // note off. Status 0x90 is the first channel, the right hand's.
    return {0x83, 0x60, 0x90, 64, 0x50, 0x83, 0x60, 0x80, 64, 0x00, 0x00, 0xFF, 0x2F, 0x00};
}

TEST_F(HeadlessTest, ListsInputsThenOutputsByTheirWholeNames) {
    AddDevices({"Synth", "varnel-e2e-a-client-of-a-long-name:midi_in"}, {"Keys"});
    Captured out;
    ListDevices(out.Stream());
    EXPECT_EQ(out.Text(),
              "in 0 Keys\nout 0 Synth\nout 1 varnel-e2e-a-client-of-a-long-name:midi_in\n");
}

TEST_F(HeadlessTest, FindsADeviceByNumberWholeNameOrOnePartOfItsName) {
    AddDevices({"Synth", "Synth 2", "varnel-e2e:in", "Port B"}, {});
    // A whole name wins over a part: "synth" is also in "Synth 2", yet finds device 0. Case is
    // ignored throughout.
    const std::pair<const char*, uint32_t> found[] = {{"1", 1},   {"synth", 0}, {"SYNTH 2", 1},
                                                      {"e2e", 2}, {"port", 3},  {"e2e:IN", 2}};
    for (const auto& [wanted, device] : found) {
        QString error;
        EXPECT_EQ(FindDevice(DeviceKind::Output, wanted, error), device) << wanted;
    }
    const QString outputs =
        R"(the outputs are 0 "Synth", 1 "Synth 2", 2 "varnel-e2e:in", 3 "Port B")";
    // One refusal of each sort: a number past the last, which is 3, a name found nowhere, and a
    // part that two names share.
    const std::pair<const char*, QString> refused[] = {
        {"4", "there is no output device 4: " + outputs},
        {"organ", R"(no output device is named "organ": )" + outputs},
        {"th", R"(more than one output device is named "th" (0 "Synth", 1 "Synth 2"): give )"
               "more of the name, or the number; " +
                   outputs},
    };
    for (const auto& [wanted, message] : refused) {
        QString error;
        EXPECT_FALSE(FindDevice(DeviceKind::Output, wanted, error)) << wanted;
        EXPECT_EQ(error.toStdString(), message.toStdString());
    }
    QString error;
    // With no inputs at all even number 0 is refused, and the message has no list to end with.
    EXPECT_FALSE(FindDevice(DeviceKind::Input, "0", error));
    EXPECT_EQ(error.toStdString(), "there is no input device 0: there is no input device");
}

TEST_F(HeadlessTest, AShortSongPlaysItsAccompanimentToTheEnd) {
    // No window: the computer's keys are no input, and the right hand waits.
    AddDevices({"Out"}, {"Computer Keyboard"});
    const TempFile song(Smf({RightHandTrack(), AccompanimentTrack(10, 40, 48, 24)}));
    const Outcome run = PlayWith({"--headless", PathOf(song), "--shift", "40"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const auto lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out;
    EXPECT_EQ(lines[0], "Playing " + std::string(song.path()) +
                            R"(: output 0 "Out", no input device (the accompaniment only), )"
                            "shift 40%, period 10 ms");
    // rfind from position 0 asks whether the line starts with this text; the time that follows
    // differs from run to run.
    EXPECT_EQ(lines[1].rfind("Played " + std::string(song.path()) + " to its end in ", 0), 0u)
        << lines[1];

    const auto received = vm::receivedBy(outputs_[0]);
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.front().shortMessage, kMidiStart);
    EXPECT_TRUE(Received(outputs_[0], kMidiStop));
    EXPECT_EQ(NoteOnsOn(outputs_[0], 0x92), 10u);
    // The file does hold a note on this channel. With no input to play it, it must stay silent and
    // must not keep the song from ending.
    EXPECT_EQ(NoteOnsOn(outputs_[0], 0x90), 0u);
    EXPECT_TRUE(SoundingNotes(received).empty());
}

TEST_F(HeadlessTest, KeysOnTheChosenInputPlayTheRightHandAtTheirVelocity) {
    AddDevices({"Synth A", "Out B"}, {"Keys A", "Keys B"});
    const TempFile song(Smf({RightHandTrack(), AccompanimentTrack(30, 40, 48, 24)}));
    // PlayWith blocks until the song ends, so it runs on a thread of its own while this one plays
    // the key. If an assertion returns early, the future's destructor still waits for that thread,
    // and song, declared before it, outlives the run.
    auto running = std::async(std::launch::async, [&] {
        return PlayWith(
            {"--headless", PathOf(song), "--input", "keys b", "--output", "1", "--period", "2"});
    });
    // The note waits from the start to two beats on; the key comes at once.
    ASSERT_TRUE(WaitFor([&] { return Received(outputs_[1], kMidiStart); }));
    // The low byte is the status: 0x90, then note 0x3C (60) and velocity 0x64 (100).
    EXPECT_TRUE(vm::deliverShort(inputs_[1], 0x643C90, 0));
    const Outcome run = running.get();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Lines(run.out).at(0), "Playing " + std::string(song.path()) +
                                        R"(: output 1 "Out B", input 1 "Keys B", shift 100%, )"
                                        "period 2 ms");
    // The pitch is the song's, 0x40 (64), not the 60 that was pressed; only the velocity 0x64
    // comes from the key.
    EXPECT_TRUE(Received(outputs_[1], 0x644090)) << "the right hand at the key's velocity";
    EXPECT_TRUE(vm::receivedBy(outputs_[0]).empty());
    EXPECT_TRUE(SoundingNotes(vm::receivedBy(outputs_[1])).empty());
}

// A second player started beside a first finds the first one's ports: they
// are never its default input or output.
TEST_F(HeadlessTest, AnotherPlayersPortsAreNoDefaultDevice) {
    const TempFile song(Smf({AccompanimentTrack(2)}));
    struct Case {
        std::vector<std::string> outputs;
        std::vector<std::string> inputs;
        std::string devices; // in the start line; empty: refused
    };
    // The player's own ports are created first, yet "Synth" and "Keys" are expected as number 0:
    // such ports take no number ahead of the others. In the last case one is the sole output, and
    // the run is refused rather than played on it.
    const Case cases[] = {
        {{"Varnel:MIDI in", "Synth"},
         {"Varnel:MIDI out"},
         R"(output 0 "Synth", no input device (the accompaniment only))"},
        {{"Synth"}, {"Varnel-01:MIDI out", "Keys"}, R"(output 0 "Synth", input 0 "Keys")"},
        {{"Varnel:MIDI in"}, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.devices);
        // The ids of the case before belong to removed devices, so both lists are emptied along
        // with the devices.
        vm::removeAll();
        outputs_.clear();
        inputs_.clear();
        AddDevices(c.outputs, c.inputs);
        const Outcome run = PlayWith({"--headless", PathOf(song)});
        if (c.devices.empty()) {
            EXPECT_EQ(run.status, kExitFailure);
            EXPECT_EQ(run.err, "varnel: there is no MIDI output device to play on\n");
            continue;
        }
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(Lines(run.out).at(0).find(": " + c.devices + ", shift"), std::string::npos)
            << run.out;
    }
}

// Eight notes of four seconds, all sounding a moment after the start.
Bytes HeldChord() {
    Bytes track;
    // The note ons come at ticks 0, 10, ... 70, notes 40 to 47 on channel 3. The first note off
    // follows 3840 ticks after the last of them, at 3910, and the other seven at the same tick.
    for (uint8_t n = 0; n < 8; ++n) {
        AppendDelta(track, n == 0 ? 0 : 10);
        track.insert(track.end(), {0x92, uint8_t(40 + n), 0x50});
    }
    for (uint8_t n = 0; n < 8; ++n) {
        AppendDelta(track, n == 0 ? 3840 : 0);
        track.insert(track.end(), {0x82, uint8_t(40 + n), 0x00});
    }
    track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
    return track;
}

// The song played on another thread, from once all its notes sound on the
// output; none when they never do.
std::optional<std::future<Outcome>> SoundingOn(uint32_t output, const TempFile& song) {
    // The song is captured by reference: the caller keeps it alive until the future is done.
    auto running = std::async(std::launch::async, [&song] {
        return PlayWith({"--headless", PathOf(song)});
    });
    // The count covers all that the output still holds, so it has to start without earlier 0x92
    // notes: with eight left from a previous run the test would pass too soon, then overshoot 8.
    // When the wait fails, giving up still blocks here until the run is over, since the future is
    // destroyed on return.
    if (!WaitFor([&] { return NoteOnsOn(output, 0x92) == 8; })) return std::nullopt;
    return running;
}

// A terminal's Ctrl+C, kill, and a terminal or ssh session closing: each
// stops the song as Stop does, and is handed back for the process to end by.
TEST_F(HeadlessTest, EachStopSignalStopsWithEveryNoteOffAndIsHandedBack) {
    AddDevices({"Out"}, {"Keys"});
    const TempFile song(Smf({HeldChord()}));
    for (const auto& [signal, name] :
         {std::pair{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}}) {
        // The output is the same in all three rounds, so what the round before left on it is taken
        // away before the chord is counted again.
        SCOPED_TRACE(name);
        (void)vm::takeReceived(outputs_[0]);
        auto running = SoundingOn(outputs_[0], song);
        ASSERT_TRUE(running) << "the chord never sounded";
        const auto signalled = std::chrono::steady_clock::now();
        // The signal goes to the whole process. It stays pending because main blocked the stop
        // signals before any thread began; unblocked, its default action would end the tests
        // themselves.
        ASSERT_EQ(kill(getpid(), signal), 0);
        const Outcome run = running->get();
        // The chord has about four seconds to go when the signal is sent, so ending within three
        // shows that the run did not just reach the song's end.
        EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(3));
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.signal, signal);
        const auto lines = Lines(run.out);
        ASSERT_EQ(lines.size(), 2u) << run.out;
        EXPECT_EQ(lines[1].rfind("Stopped " + std::string(song.path()) + " after ", 0), 0u);
        std::string stopped = "(";
        stopped += name;
        stopped += "): every note off";
        EXPECT_NE(lines[1].find(stopped), std::string::npos) << lines[1];
        const auto received = vm::receivedBy(outputs_[0]);
        EXPECT_TRUE(Received(outputs_[0], kMidiStop));
        EXPECT_TRUE(SoundingNotes(received).empty());
        // 0x7BB0 is a control change, status 0xB0, with controller 0x7B (123), all notes off, and
        // value 0. The low four bits carry the channel, and all 16 are expected though the song
        // uses one.
        for (uint32_t channel = 0; channel < 16; ++channel) {
            EXPECT_TRUE(Received(outputs_[0], 0x7BB0 | channel))
                << "all notes off, channel " << channel;
        }
    }
}

// A signal that comes while the song loads or the devices open waits,
// blocked, until the run looks before Start: nothing is played.
TEST_F(HeadlessTest, AStopSignalBeforeStartEndsTheRunWithNothingPlayed) {
    AddDevices({"Out"}, {"Keys"});
    const TempFile song(Smf({HeldChord()}));
    ASSERT_EQ(kill(getpid(), SIGTERM), 0);
    const Outcome run = PlayWith({"--headless", PathOf(song)});
    EXPECT_EQ(run.status, 0) << run.err;
    // The run has to take the signal off the process: left pending, it would stop the next song
    // that a test plays.
    EXPECT_EQ(run.signal, SIGTERM);
    EXPECT_EQ(run.out, "Stopped " + std::string(song.path()) + " before it played (SIGTERM)\n");
    // Not even the start message may go out.
    EXPECT_TRUE(vm::receivedBy(outputs_[0]).empty());
}

TEST_F(HeadlessTest, AnOutputLostMidSongEndsTheRunWithAFailure) {
    AddDevices({"Out"}, {"Keys"});
    const TempFile song(Smf({HeldChord()}));
    auto running = SoundingOn(outputs_[0], song);
    ASSERT_TRUE(running) << "the chord never sounded";
    vm::unplug(outputs_[0], true);
    const Outcome run = running->get();
    EXPECT_EQ(run.status, kExitFailure);
    // The "Playing" line alone: a lost output gets neither a "Played" nor a "Stopped" line.
    EXPECT_EQ(Lines(run.out).size(), 1u) << run.out;
    // After the line that the chord's channel is no hand's.
    const std::string lost = R"(varnel: the output device 0 "Out" was lost after )";
    const auto errors = Lines(run.err);
    ASSERT_EQ(errors.size(), 2u) << run.err;
    // The line is checked in two pieces, because the seconds between them depend on when the loss
    // was noticed.
    EXPECT_EQ(errors[1].rfind(lost, 0), 0u) << run.err;
    EXPECT_NE(errors[1].find(" s: " + std::string(song.path()) + " stopped"), std::string::npos)
        << run.err;
}

TEST_F(HeadlessTest, WhatCannotPlaySaysWhyInOneLineAndExitsNonZero) {
    AddDevices({"Out"}, {"Computer Keyboard", "Keys"});
    const TempFile text(Bytes{'h', 'e', 'l', 'l', 'o', '\n'});
    const TempFile silent(Smf({Bytes{0x00, 0xFF, 0x2F, 0x00}}));
    // A division with its top bit set counts time in frames: 0xE7 is -25 as a signed byte, for 25
    // frames a second, and 0x28 is 40 ticks a frame.
    const TempFile timeCode(Smf({AccompanimentTrack(2)}, 1, 0xE728));
    const TempFile song(Smf({AccompanimentTrack(2)}));
    // Built from the name of a file that exists, so the folder is there and the file alone is
    // missing.
    const std::string missing = std::string(song.path()) + ".gone";
    struct Case {
        QStringList arguments;
        int status;
        std::string message;
    };
    // A song that cannot be played ends with kExitFailure, a device argument that cannot be used
    // with kExitUsage. "computer" does match input 0 by part of its name; it is refused for what
    // the device is, not as unknown.
    const Case cases[] = {
        {{"--headless", PathOf(text)},
         kExitFailure,
         std::string(text.path()) + " is not a Standard MIDI File"},
        {{"--headless", QString::fromStdString(missing)},
         kExitFailure,
         "cannot open " + missing + ": The file does not exist."},
        {{"--headless", PathOf(silent)},
         kExitFailure,
         std::string(silent.path()) + " holds no events to play"},
        {{"--headless", PathOf(timeCode)},
         kExitFailure,
         std::string(timeCode.path()) +
             " cannot be played: its time is counted in frames, not beats"},
        {{"--headless", PathOf(song), "--output", "synth"},
         kExitUsage,
         R"(no output device is named "synth": the outputs are 0 "Out")"},
        {{"--headless", PathOf(song), "--input", "3"},
         kExitUsage,
         R"(there is no input device 3: the inputs are 0 "Computer Keyboard", 1 "Keys")"},
        {{"--headless", PathOf(song), "--input", "computer"},
         kExitUsage,
         "the computer keyboard plays only in the window: give a MIDI keyboard with --input"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const Outcome run = PlayWith(c.arguments);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "varnel: " + c.message + "\n");
    }
    // Checked once after the loop: it covers every case, as nothing clears the output between
    // them.
    EXPECT_TRUE(vm::receivedBy(outputs_[0]).empty());

    // The same song that other cases could open now fails for want of an output.
    vm::removeAll();
    const Outcome nowhere = PlayWith({"--headless", PathOf(song)});
    EXPECT_EQ(nowhere.status, kExitFailure);
    EXPECT_EQ(nowhere.err, "varnel: there is no MIDI output device to play on\n");
}

} // namespace
