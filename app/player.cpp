/*
 * Runs one song at a time by tying the clock, the output and input ports, the solo engine and the
 * recorder together. Create comes first, then the ports are opened, and Start sets up the engine
 * on the output port before it lets the clock run. During play the engine puts its results into a
 * ring that CollectResults moves into takeResults_, and Poll, called repeatedly, gathers recorded
 * events and reports how the song ended. Stop, Poll and the recorder share running_ and the
 * clock's state, so the order of their steps matters.
 */
#include "app/player.h"

#include "midi/in/in_port.h"
#include "midi/out/out_port.h"
#include "midi/record/performance_writer.h"
#include "midi/sync/frame_sync.h"
#include "midi/sync/solo_state.h"

#include "platform/midi/synth/synth_backend.h"

#include <algorithm>
#include <cstring>
#include <thread>

// Waits only for what is left of kReleaseTime since Stop halted the clock, and not at all when
// another device is the output.
CPlayer::~CPlayer() {
    Stop();
    // The built-in synthesizer renders the note-offs' release only while its
    // audio is open: a song stopped just now fades out before it closes.
    if (std::strcmp(output_.GetDeviceName(), platform::synth_backend::kDeviceName) != 0) return;
    const auto fading = std::chrono::steady_clock::now() - stoppedAt_;
    if (fading < kReleaseTime) std::this_thread::sleep_for(kReleaseTime - fading);
}

void CPlayer::Create(CFrameSync& clock, platform::HWND parent) {
    clock_ = &clock;
    results_ = std::make_unique<SoloResultRing>();
    // Room for a long take's results, so that collecting seldom allocates.
    takeResults_.reserve(kResultsReserved);
    (void)output_.Create(parent);
    (void)input_.Create(parent);
    output_.SetSync(&clock);
}

// May be called during a song, which plays on without input while the ports change. If the new
// device cannot be opened, the engine keeps port 0 and the song continues.
bool CPlayer::OpenInput(uint16_t device) {
    // The engine lets go of the old port before it stops and closes, and
    // takes the new one only once its start has emptied the queue it reads.
    const bool playing = IsStarted();
    if (playing) SoloSetInputPort(output_.GetPort(), 0);
    input_.Stop();
    input_.Close();
    const bool opened = input_.Open(device, kInputFlags);
    // Adds its flag to the filter already set, so whatever else the port drops stays dropped.
    InPortSetFilter(input_.GetPort(), InPortGetFilter(input_.GetPort()) | kDropTimingClock);
    input_.Start();
    if (playing && opened) SoloSetInputPort(output_.GetPort(), input_.GetPort());
    return opened;
}

bool CPlayer::OpenOutput(uint16_t device) {
    // Stopped through the clock while the old port is still linked: it gets
    // MIDI stop, and the step no longer takes from any queue.
    Stop();
    output_.Reset();
    output_.Close();
    return output_.Open(device, kOutputFlags);
}

// The checks come before anything is changed, so a refused start leaves the last take's results
// and recording as they were. Once they pass, the engine is set up, then the results, tempo and
// recorder are made ready, and the clock starts last.
CPlayer::StartResult CPlayer::Start(uint16_t shiftPercent, WithoutInput withoutInput) {
    if (!HasClock()) return StartResult::NoClock;
    if (IsStarted()) return StartResult::AlreadyStarted;
    const uint16_t shift = ShiftFor(clock_->GetResolution(), shiftPercent);
    // A port whose device has gone would play into nothing.
    if (output_.GetPort() == 0 || OutputLost()) return StartResult::NoOutput;
    // With the other choice of withoutInput the song starts all the same, and the engine is given
    // port 0 as its input.
    if (input_.GetPort() == 0 && withoutInput == WithoutInput::Refuse) return StartResult::NoInput;
    if (SoloSetup(output_.GetPort(), input_.GetPort(), shift, rightChannel_, leftChannel_) == 0) {
        return StartResult::NoMemory;
    }
    SoloSetKeysChannel(output_.GetPort(), keysChannel_);
    // Both the ring and the collected list are emptied before the engine gets the ring, or results
    // of the previous take would count in this one.
    results_->Clear();
    takeResults_.clear();
    takeShift_ = shift;
    SoloSetResults(output_.GetPort(), results_.get());
    // The clock takes any valid percentage, and this one was checked.
    (void)clock_->SetTempoPercent(tempoPercent_);
    clock_->SetBeatCount(0);
    input_.Restart();
    // From the song's start, at the resolution and tempo it starts with.
    if (recording_) {
        (void)recorder_.Begin(clock_->GetClock());
        // Kept apart from the current hands, so that a later SetHands does not change which
        // channels TakeHasHandNotes looks for in this take.
        takeChannels_[0] = rightChannel_;
        takeChannels_[1] = leftChannel_;
    }
    // Primed before the first running step: no step meets an empty queue.
    clock_->Start([this] { output_.Rewind(); });
    running_ = true;
    return StartResult::Started;
}

// Works on a song that is not running too: it then just closes the recording and collects. Results
// are collected after the clock has stopped, so the last ones are included. Clearing running_
// makes the next Poll return Idle instead of SongEnded.
void CPlayer::Stop() {
    if (IsStarted()) {
        clock_->Stop();
        stoppedAt_ = std::chrono::steady_clock::now();
    }
    running_ = false;
    recorder_.End();
    CollectResults();
}

// Accepts 0 to 16 and changes neither hand if one is out of range. The channels are only stored
// here; the engine receives them at the next Start.
bool CPlayer::SetHands(uint16_t rightChannel, uint16_t leftChannel) {
    constexpr uint16_t kHighestChannel = 16;
    if (rightChannel > kHighestChannel || leftChannel > kHighestChannel) return false;
    rightChannel_ = rightChannel;
    leftChannel_ = leftChannel;
    return true;
}

// Stored for the next Start, which sets it again after the engine's setup, and also passed on at
// once for a song already playing.
void CPlayer::SetKeysChannel(uint8_t channel) {
    keysChannel_ = channel;
    SoloSetKeysChannel(output_.GetPort(), channel);
}

uint8_t CPlayer::TakeStrayChannel() {
    return SoloTakeStrayChannel(output_.GetPort());
}

// The clock is asked before the value is stored, so a refusal keeps the old percentage. Without an
// open clock the value waits here until Start applies it.
bool CPlayer::SetTempoPercent(uint16_t percent) {
    if (!SyncTempoPercentValid(percent)) return false;
    if (HasClock() && !clock_->SetTempoPercent(percent)) return false;
    tempoPercent_ = percent;
    return true;
}

// Appends to the take, so the window's frames and Poll may both call it in any order. Before
// Create there is no ring and nothing to do.
void CPlayer::CollectResults() {
    if (!results_) return;
    (void)results_->TakeEach([this](const SoloResult& result) { takeResults_.push_back(result); });
}

// SongEnded is returned once: running_ is still true when the clock has stopped by itself, and is
// cleared here, so later calls give Idle. A lost output is likewise reported once, because Stop
// clears running_.
CPlayer::PollResult CPlayer::Poll() {
    CollectResults();
    if (!IsStarted()) {
        recorder_.End();
        if (!running_) return PollResult::Idle;
        running_ = false;
        return PollResult::SongEnded;
    }
    if (OutputLost()) {
        Stop();
        return PollResult::OutputLost;
    }
    if (recorder_.IsRecording()) recorder_.Collect();
    return PollResult::Playing;
}

// The leading colons are needed: inside the class the plain name would find this method and not
// the free function.
TakeReview CPlayer::ReviewTake(const SongTempoMap& times) const {
    return ::ReviewTake(takeResults_, times, takeShift_, tempoPercent_);
}

bool CPlayer::HasPerformance() const {
    return !recorder_.IsRecording() && recorder_.HasPerformance();
}

// A note counts when its velocity is not 0, since a note-on with velocity 0 is a note-off. The
// channel is counted from 1: status 0x93 is a note-on for channel 4, and matches if either hand
// had 4 when the take began.
bool CPlayer::TakeHasHandNotes() const {
    const auto played = [this](const MidiEvent& event) {
        const uint16_t channel = uint16_t((event.status & 0x0F) + 1);
        return (event.status & 0xF0) == 0x90 && event.data2 != 0 &&
               (channel == takeChannels_[0] || channel == takeChannels_[1]);
    };
    const std::vector<MidiEvent>& events = recorder_.Take().events;
    return std::any_of(events.begin(), events.end(), played);
}

// On failure message says why; on success it is left untouched.
bool CPlayer::SavePerformance(const std::string& path, std::string& message) const {
    if (recorder_.IsRecording()) {
        message = "the performance is still being recorded: stop the song first";
        return false;
    }
    if (!recorder_.HasPerformance()) {
        message = "nothing has been recorded to save";
        return false;
    }
    switch (WritePerformance(recorder_.Take(), path.c_str())) {
    case PerformanceWriteResult::written:
        return true;
    case PerformanceWriteResult::cannotCreate:
        message = "cannot create " + path;
        return false;
    case PerformanceWriteResult::writeFailed:
        message = "cannot write all of " + path + " (is the disk full?)";
        return false;
    }
    return false;
}

bool CPlayer::IsStarted() const {
    return clock_ && clock_->IsStarted();
}

bool CPlayer::OutputLost() const {
    return OutPortDeviceLost(output_.GetPort());
}

QString CPlayer::OutputLossReason() const {
    return QString::fromStdString(OutPortLossReason(output_.GetPort()));
}

// Without an output port there is no record to read, and the answer is 0; the next two methods
// handle a missing port in the same way.
uint64_t CPlayer::OutputSentEarly() const {
    const OutPort* port = MidiRecordOf<OutPort>(output_.GetPort());
    return port ? platform::midiOutSentEarly(port->device) : 0;
}

platform::MidiOutDropped CPlayer::OutputDropped() const {
    const OutPort* port = MidiRecordOf<OutPort>(output_.GetPort());
    return port ? platform::midiOutDropped(port->device) : platform::MidiOutDropped{};
}

bool CPlayer::OutputStalled() const {
    const OutPort* port = MidiRecordOf<OutPort>(output_.GetPort());
    return port && platform::midiOutIsStalled(port->device);
}

bool CPlayer::HasClock() const {
    return clock_ && clock_->IsOpen();
}

bool CPlayer::TookDivision(uint16_t division) const {
    return HasClock() && clock_->GetResolution() == division;
}

// Turns a percentage of a quarter note into ticks, rounded down: 25 percent of 480 gives 120, and
// 33 percent gives 158. The product is formed in 32 bits because it can exceed 16, as 480 times
// 137 does.
uint16_t CPlayer::ShiftFor(uint16_t resolution, uint16_t shiftPercent) {
    return uint16_t(uint32_t(resolution) * shiftPercent / 100);
}
