#pragma once

// What plays the song, with no window of its own: the two ports, the frame's
// clock, the solo engine, Start and Stop in their order and the switching of
// devices. The player view drives it.

#include "app/take_review.h"
#include "midi/in/in_port_wnd.h"
#include "midi/out/out_port_wnd.h"
#include "midi/record/performance_recorder.h"
#include "midi/sync/solo_results.h"
#include "midi/sync/sync_clock.h"
#include "platform/window/window.h"

#include <QString>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CFrameSync;

class CPlayer {
public:
    static constexpr uint32_t kInputFlags = 0x13320;
    static constexpr uint32_t kOutputFlags = 0x33320;
    // Timing clocks from the keyboard are dropped.
    static constexpr uint32_t kDropTimingClock = 0x4000;
    static constexpr uint16_t kMapperDevice = 0xFFFF;
    // How long the last notes' release is rendered before the audio closes.
    static constexpr std::chrono::milliseconds kReleaseTime{250};

    enum class StartResult { Started, AlreadyStarted, NoClock, NoOutput, NoInput, NoMemory };
    // With no input port open: no start, or the song's accompaniment alone
    // (the solo notes wait for keys that cannot come).
    enum class WithoutInput { Refuse, PlayAccompaniment };

    static constexpr size_t kResultsReserved = 8192;
    static constexpr uint16_t kDefaultRightChannel = 1;
    static constexpr uint16_t kDefaultLeftChannel = 2;

    CPlayer() = default;
    // Stops a song still playing (MIDI stop, every sounding note off) and ends
    // its take before the input and then the output close. On the built-in
    // synthesizer a song stopped less than kReleaseTime ago is let fade out
    // first. The clock must outlive the player.
    ~CPlayer();
    CPlayer(const CPlayer&) = delete;
    CPlayer& operator=(const CPlayer&) = delete;

    // Makes both wrappers under parent and links every output opened from now
    // on to the clock.
    void Create(CFrameSync& clock, platform::HWND parent);

    // The input wrapper on another device (or the same again), started and
    // dropping timing clocks; a playing solo engine reads the new port.
    bool OpenInput(uint16_t device);
    // The output wrapper on another device (or the same again); a playing
    // song stops first.
    bool OpenOutput(uint16_t device);

    [[nodiscard]] StartResult Start(uint16_t shiftPercent,
                                    WithoutInput withoutInput = WithoutInput::Refuse);
    // Ends the take being recorded too.
    void Stop();

    // The song channels the hands play from the next Start on: 1..16, or
    // kSoloNoChannel for a hand left out. False, the hands unchanged, for a
    // channel above 16.
    [[nodiscard]] bool SetHands(uint16_t rightChannel, uint16_t leftChannel);
    uint16_t RightChannel() const { return rightChannel_; }
    uint16_t LeftChannel() const { return leftChannel_; }

    // The practice tempo, on the clock at once (while playing too) and at
    // every later Start; false, nothing changed, when SyncTempoPercentValid
    // refuses it or an open clock does.
    [[nodiscard]] bool SetTempoPercent(uint16_t percent);
    uint16_t TempoPercent() const { return tempoPercent_; }

    // The channel (0..15) the keys are read from, or kSoloAnyChannel; on the
    // engine at once while playing, and at every later Start.
    void SetKeysChannel(uint8_t channel);
    uint8_t KeysChannel() const { return keysChannel_; }
    // 1 + the channel of a note that came on a channel the keys are not read
    // from, once a Start; 0 when none came or it was told.
    uint8_t TakeStrayChannel();

    // The passage played again and again (none: the song plays through), in
    // song ticks; while playing it holds from the next pass.
    void SetLoop(const SongLoop& loop) { output_.SetLoop(loop); }
    const SongLoop& Loop() const { return output_.GetLoop(); }
    // A loop turned on while the song plays through may come after what is
    // queued: it then holds only from the next Start.
    bool LoopWaitsForNextStart() const { return IsStarted() && output_.LoopWaitsForNextStart(); }
    // Goes to the loop's start at once, ending the song where it stands.
    void JumpToLoop() { output_.JumpToLoop(); }
    // A bar of clicks before the song from the next Start: its beats and
    // their length in ticks; no beats: none.
    void SetCountIn(uint16_t beats, uint32_t beatTicks) { output_.SetCountIn(beats, beatTicks); }

    // When on, every Start begins a new take (the last one is forgotten) and
    // the take ends when the song stops. Turning it off ends no take being
    // recorded: it holds from the next Start.
    void SetRecording(bool on) { recording_ = on; }
    bool RecordingOn() const { return recording_; }
    // What a poll found: nothing playing, a song playing on, a song that
    // ended on its own since the last poll, or one stopped as Stop does
    // because its output's device has gone.
    enum class PollResult { Idle, Playing, SongEnded, OutputLost };
    // User-interface thread, about ten times a second while playing and
    // after the posted messages (the clock's song-end notice among them):
    // moves what the steps recorded into the take, ends the take of a song
    // whose clock has stopped, and stops a song that plays into nothing.
    // SongEnded and OutputLost are each said once per Start.
    PollResult Poll();
    // Moves what the solo engine told of the held notes into the take's
    // results; Poll does it too. User-interface thread.
    void CollectResults();
    // Whether a take has ended with something in it: what a save needs.
    bool HasPerformance() const;
    // Whether the last take, ended or still recording, holds a note of the
    // hands' channels as they were at its Start: something the performer
    // played, not only the accompaniment.
    bool TakeHasHandNotes() const;
    // Events of the last take that found no room between two collects.
    uint32_t PerformanceDropped() const { return recorder_.Dropped(); }
    // Writes the last take as a Standard MIDI File; false with a plain
    // message when there is none, it is still being recorded, or the file
    // cannot be written.
    [[nodiscard]] bool SavePerformance(const std::string& path, std::string& message) const;

    // What became of the held notes in the last take (or the one being
    // played, as far as collected), in the order the engine told it.
    const std::vector<SoloResult>& TakeResults() const { return takeResults_; }
    // The figures of the last take (or the one being played), its times from
    // the song's tempo map.
    [[nodiscard]] TakeReview ReviewTake(const SongTempoMap& times) const;
    // Results of the last take that found no room between two collects.
    uint32_t ResultsDropped() const { return results_ ? results_->Dropped() : 0; }

    bool IsStarted() const;
    // The output's device has gone for good: what plays reaches nobody.
    bool OutputLost() const;
    // Why, when the device can tell (an audio file that could not be written).
    QString OutputLossReason() const;
    // Messages the output's device sent before their time since it opened,
    // because it could not keep up (platform::midiOutSentEarly).
    uint64_t OutputSentEarly() const;
    // Messages the output's device lost on the way since it opened
    // (platform::midiOutDropped).
    platform::MidiOutDropped OutputDropped() const;
    // The output's device takes nothing for now: its JACK server has run no
    // cycle for two seconds (platform::midiOutIsStalled).
    bool OutputStalled() const;
    bool HasClock() const;
    // Whether the clock took a loaded song's ticks per quarter note: it keeps
    // its last resolution when it refuses one.
    bool TookDivision(uint16_t division) const;
    static uint16_t ShiftFor(uint16_t resolution, uint16_t shiftPercent);

    COutPortWnd& Output() { return output_; }
    const COutPortWnd& Output() const { return output_; }
    CInPortWnd& Input() { return input_; }
    const CInPortWnd& Input() const { return input_; }

private:
    CFrameSync* clock_ = nullptr;
    COutPortWnd output_;
    CInPortWnd input_;
    uint16_t rightChannel_ = kDefaultRightChannel;
    uint16_t leftChannel_ = kDefaultLeftChannel;
    uint16_t tempoPercent_ = kSyncTempoPercentNormal;
    uint16_t takeChannels_[2] = {kDefaultRightChannel, kDefaultLeftChannel};
    uint8_t keysChannel_ = 0;
    bool recording_ = false;
    // Started and not yet found stopped by Stop or Poll.
    bool running_ = false;
    std::chrono::steady_clock::time_point stoppedAt_{};
    CPerformanceRecorder recorder_;
    std::unique_ptr<SoloResultRing> results_;
    std::vector<SoloResult> takeResults_;
    uint16_t takeShift_ = 0; // ticks
};
