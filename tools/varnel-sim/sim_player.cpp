/*
 * Runs a song through the real clock, ports and solo engine in simulated time. RunSimulation
 * switches the platform to virtual devices and the manual timer, then takes a SimSession through
 * Open, Load, Start, Play and WriteRecording, stopping at the first failure. In Play a step
 * delivers its keys, fires the timers, then handles the posted messages. SimClock reports beats
 * and the song's end to the SimOutput that also prints the device's messages, so both come out as
 * one ordered stream.
 */
#include "sim_player.h"

#include "midi/file/song_loader.h"
#include "midi/in/in_port.h"
#include "midi/in/in_port_wnd.h"
#include "midi/messages.h"
#include "midi/out/out_port.h"
#include "midi/out/out_port_wnd.h"
#include "midi/record/performance_recorder.h"
#include "midi/record/performance_writer.h"
#include "midi/song/song_loop.h"
#include "midi/song/song_meters.h"
#include "midi/sync/frame_sync.h"
#include "midi/sync/solo_state.h"
#include "midi/sync/sync_clock.h"
#include "platform/midi/virtual_midi.h"
#include "platform/timer/manual_timer.h"
#include "sim_output.h"

#include <fstream>
#include <iterator>
#include <vector>

using namespace platform;

namespace {

constexpr uint32_t kOutputFlags = 0x33320;
constexpr uint32_t kInputFlags = 0x13320;
constexpr uint32_t kDropTimingClock = 0x4000;

// The frame's clock, telling the output about beats and the song's end.
class SimClock : public CFrameSync {
public:
    explicit SimClock(SimOutput& output) : output_(output) {}

    bool SongEnded() const { return songEnded_; }

protected:
    // The base handler runs first, and the beat count is read after it.
    void OnBeat() override {
        CFrameSync::OnBeat();
        output_.Note("beat " + std::to_string(GetBeatCount()));
    }
    // "end" is written before the base handler runs, so messages the handler causes are printed
    // below it by the flush. The flag then lets the loop in Play finish.
    void OnSyncDone() override {
        output_.Note("end");
        CFrameSync::OnSyncDone();
        output_.FlushReceived();
        songEnded_ = true;
    }

private:
    SimOutput& output_;
    bool songEnded_ = false;
};

[[nodiscard]] bool RegisterPortClasses() {
    return OutPortRegisterClass() && InPortRegisterClass();
}

// Handles every posted message, and what the devices' callbacks post in turn.
void HandlePosted() {
    // Waiting comes before pumping, so that callbacks still running can post first. Handling a
    // message may set off more callbacks, hence the repeat until a pump finds nothing.
    do {
        virtual_midi::waitIdle();
    } while (PumpMessages() != 0);
}

// Keeps references to the options and keys, which must outlive it. Member order matters: the
// device numbers come before output_, which is built from one of them, and output_ before clock_,
// which refers to it. The ports are declared after the clock and so are destroyed before it.
class SimSession {
public:
    SimSession(const SimOptions& options, const KeyScript& keys, std::FILE* stream)
        : options_(options), keys_(keys),
          outputDevice_(virtual_midi::createOutput("varnel-sim output")),
          inputDevice_(virtual_midi::createInput("varnel-sim input")),
          output_(outputDevice_, {options.showTimingClock, options.showTimes}, stream),
          clock_(output_) {}

    // The tracks are released only once the ports are closed. What closing posted is handled here,
    // while the windows and the clock still exist.
    ~SimSession() {
        in_.Close();
        out_.Close();
        tracks_.clear();
        HandlePosted();
    }

    [[nodiscard]] bool Open(std::string& error);
    [[nodiscard]] bool Load(std::string& error);
    [[nodiscard]] bool Start(std::string& error);
    void Play();
    [[nodiscard]] bool WriteRecording(std::string& error);

private:
    uint32_t SongPosition() const {
        return SyncSongTime(MidiRecordOf<SyncClock>(clock_.GetClock()));
    }
    void DeliverKeys(uint32_t step);

    const SimOptions& options_;
    const KeyScript& keys_;
    uint32_t outputDevice_;
    uint32_t inputDevice_;
    SimOutput output_;
    SimClock clock_;
    // Ends its take before the clock goes.
    CPerformanceRecorder recorder_;
    COutPortWnd out_;
    CInPortWnd in_;
    CSongFile file_;
    SongTracks tracks_;
};

bool SimSession::Open(std::string& error) {
    if (!clock_.Create(nullptr) || !clock_.Open(kSyncInternal, options_.periodMs) ||
        !clock_.SetTempoPercent(options_.tempoPercent)) {
        error = "cannot open the clock";
        return false;
    }
    out_.Create(nullptr);
    out_.SetSync(&clock_);
    if (!out_.Open(uint16_t(outputDevice_), kOutputFlags)) {
        error = "cannot open the virtual output";
        return false;
    }
    (void)in_.Create(nullptr);
    if (!in_.Open(uint16_t(inputDevice_), kInputFlags)) {
        error = "cannot open the virtual input";
        return false;
    }
    // The bit is added to the filter already set, so the port's other filter bits stay.
    InPortSetFilter(in_.GetPort(), InPortGetFilter(in_.GetPort()) | kDropTimingClock);
    in_.Start();
    return true;
}

// A file that is not a song loads as no tracks, as in the document: there is
// then nothing to play.
bool SimSession::Load(std::string& error) {
    const SongLoadResult result = LoadSong(file_, options_.songPath.c_str(), tracks_,
                                           [this](CSongTrack* track) { out_.AddTrack(track); });
    if (result == SongLoadResult::cannotOpen) {
        error = "cannot read " + options_.songPath;
        return false;
    }
    // The file is read a second time only for a loop or a count-in, which need its meters. They
    // are built with the clock's resolution, so Open has to come before Load.
    if (options_.loopLastBar == 0 && !options_.countIn) return true;
    std::ifstream song(options_.songPath, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(song), {}};
    const SongMeters meters(bytes, clock_.GetResolution());
    if (options_.loopLastBar != 0)
        out_.SetLoop(SongLoopOfBars(meters, options_.loopFirstBar, options_.loopLastBar));
    if (options_.countIn) {
        const SongMeter& opening = meters.At(0);
        out_.SetCountIn(opening.numerator, meters.BeatTicks(opening));
    }
    return true;
}

bool SimSession::Start(std::string& error) {
    // Multiplying before dividing keeps the fraction: with a resolution of 480, 50 percent gives
    // 240, where 50 / 100 on its own would give 0.
    const uint16_t shift = uint16_t(clock_.GetResolution() * options_.shiftPercent / 100);
    if (options_.solo && SoloSetup(out_.GetPort(), in_.GetPort(), shift, options_.rightChannel,
                                   options_.leftChannel) == 0) {
        error = "cannot set up the solo engine";
        return false;
    }
    if (options_.solo) SoloSetKeysChannel(out_.GetPort(), options_.keysChannel);
    clock_.SetBeatCount(0);
    in_.Restart();
    HandlePosted();
    // What setting up sent is handled and thrown away, so the printed lines begin with what the
    // start of the clock causes, as step 0.
    output_.Discard();
    output_.SetStep(0, 0);
    if (!options_.recordPath.empty() && !recorder_.Begin(clock_.GetClock())) {
        error = "cannot record";
        return false;
    }
    clock_.Start([this] { out_.Rewind(); });
    output_.FlushReceived();
    HandlePosted();
    output_.FlushReceived();
    return true;
}

// Steps count from 1, so step 1 is stamped 0 ms and, with a period of 10, step 4 is stamped 30 ms.
// Keys listed for step 0 are not delivered, because Play counts up before it calls this.
void SimSession::DeliverKeys(uint32_t step) {
    const auto found = keys_.find(step);
    if (found == keys_.end()) return;
    const uint32_t elapsedMs = (step - 1) * options_.periodMs;
    for (const uint32_t message : found->second)
        (void)virtual_midi::deliverShort(inputDevice_, message, elapsedMs);
    virtual_midi::waitIdle();
}

void SimSession::Play() {
    uint32_t step = 0;
    // Without a step limit only the song's end stops the loop; a limit of 0 runs no step at all.
    while (!clock_.SongEnded() && (!options_.steps || step < *options_.steps)) {
        ++step;
        DeliverKeys(step);
        (void)manual_timer::fireAll();
        virtual_midi::waitIdle();
        recorder_.Collect();
        // The position is taken after the timers fired. The first flush prints what they sent, and
        // the second what the posted messages led to, both under the same stamp.
        output_.SetStep(step, SongPosition());
        output_.FlushReceived();
        HandlePosted();
        output_.FlushReceived();
    }
    // Reached when the step limit cut the song short: the clock is still running, and what
    // stopping it sends is printed under the last step.
    if (!clock_.SongEnded()) {
        clock_.Stop();
        output_.FlushReceived();
    }
    recorder_.End();
}

bool SimSession::WriteRecording(std::string& error) {
    if (options_.recordPath.empty()) return true;
    // A take with lost events is not written at all, so an incomplete recording is reported
    // instead of saved.
    if (recorder_.Dropped() != 0) {
        error = std::to_string(recorder_.Dropped()) + " events found no room in the recording";
        return false;
    }
    switch (WritePerformance(recorder_.Take(), options_.recordPath.c_str())) {
    case PerformanceWriteResult::written:
        return true;
    case PerformanceWriteResult::cannotCreate:
        error = "cannot create " + options_.recordPath;
        return false;
    case PerformanceWriteResult::writeFailed:
        error = "cannot write all of " + options_.recordPath;
        return false;
    }
    return false;
}

} // namespace

int RunSimulation(const SimOptions& options, const KeyScript& keys, std::FILE* stream,
                  std::string& error) {
    // Both switches come before the session, whose constructor creates the devices and whose Open
    // starts the clock's setup.
    virtual_midi::useOnlyVirtualDevices();
    manual_timer::enable(true);
    if (!RegisterPortClasses()) {
        error = "cannot register the port window classes";
        return 1;
    }
    SimSession session(options, keys, stream);
    if (!session.Open(error) || !session.Load(error)) return 1;
    if (!session.Start(error)) return 1;
    session.Play();
    return session.WriteRecording(error) ? 0 : 1;
}
