// One refill (Fill from a fill count of 1023 up to a full queue of 4096) of a
// 16-track song of 100,000 events per track, at the start of the song as the
// baseline and near its end, which must cost the same: the merge goes on
// from where each track stands. Beside them, what a walk of each track from
// its first event to where it stands (GetEventTime) would cost a refill.

#include "midi/file/song_track.h"
#include "midi/out/out_port.h"
#include "midi/out/out_port_wnd.h"
#include "midi/sync/sync_wnd.h"
#include "platform/midi/virtual_midi.h"
#include "platform/timer/manual_timer.h"

#include <benchmark/benchmark.h>
#include <memory>
#include <vector>

namespace {

constexpr uint32_t kTracks = 16;
constexpr uint32_t kEventsPerTrack = 100000;
constexpr uint16_t kRefillMark = 1023;
constexpr uint32_t kNearEnd = 90000;
// Each refill moves the song on by 3073 events: the runs stay short enough
// that the song neither runs out nor leaves the start far behind.
constexpr int kRefills = 40;

class Song {
public:
    Song() {
        for (uint32_t t = 0; t < kTracks; ++t) {
            auto track = std::make_unique<CSongTrack>();
            (void)track->Reserve(kEventsPerTrack);
            for (uint32_t i = 0; i < kEventsPerTrack; ++i) {
                track->EventSlots()[i] = MidiEvent{1, uint8_t(0x90 | t), 60, 1, 0};
            }
            track->SetCount(kEventsPerTrack);
            tracks_.push_back(std::move(track));
        }
    }
    const std::vector<std::unique_ptr<CSongTrack>>& Tracks() const { return tracks_; }

private:
    std::vector<std::unique_ptr<CSongTrack>> tracks_;
};

const Song& TheSong() {
    static const Song song;
    return song;
}

// A wrapper on a linked port whose clock never steps: the queue only fills.
class Player {
public:
    Player() {
        platform::virtual_midi::useOnlyVirtualDevices();
        platform::manual_timer::enable(true);
        // The port's hidden window needs its class.
        (void)OutPortRegisterClass();
        device_ = platform::virtual_midi::createOutput("Bench Out");
        (void)sync_.Create(nullptr);
        (void)sync_.Open(0, 10);
        wrapper_.SetSync(&sync_);
        (void)wrapper_.Create(nullptr);
        (void)wrapper_.Open(uint16_t(device_), 0x33320);
        for (const auto& track : TheSong().Tracks()) wrapper_.AddTrack(track.get());
    }
    ~Player() {
        // The song outlives the player: its tracks must not reach the wrapper later.
        for (const auto& track : TheSong().Tracks()) track->Detach();
        wrapper_.Close();
        sync_.Close();
        platform::virtual_midi::removeAll();
    }
    OutPort* Port() const { return MidiRecordOf<OutPort>(wrapper_.GetPort()); }
    COutPortWnd& Wrapper() { return wrapper_; }

    // Merges up to about the given track position, then leaves the queue
    // holding 1023 events as a drain down to the refill mark would.
    void SeekTo(uint32_t position) {
        wrapper_.Rewind();
        while (Merged() < uint64_t(position) * kTracks) {
            EmptyQueue();
            wrapper_.Fill();
        }
        LowerTo(kRefillMark);
    }
    void LowerTo(uint16_t fill) {
        OutPort* port = Port();
        const uint32_t slots = port->queueSize + 1u;
        port->readIndex = (port->writeIndex + slots - fill) % slots;
        port->fillCount.store(fill);
    }

private:
    uint64_t Merged() {
        merged_ += Port()->fillCount.load();
        return merged_;
    }
    void EmptyQueue() { LowerTo(0); }

    uint32_t device_ = 0;
    CSyncWnd sync_;
    COutPortWnd wrapper_;
    uint64_t merged_ = 0;
};

void Refill(benchmark::State& state, uint32_t position) {
    Player player;
    player.SeekTo(position);
    for (auto _ : state) {
        player.Wrapper().Fill();
        state.PauseTiming();
        if (player.Port()->fillCount.load() != 4096) {
            state.SkipWithError("the refill did not fill");
            break;
        }
        player.LowerTo(kRefillMark);
        state.ResumeTiming();
    }
}

void BM_RefillAtStart(benchmark::State& state) {
    Refill(state, 0);
}
void BM_RefillNearEnd(benchmark::State& state) {
    Refill(state, kNearEnd);
}

// What a refill near the end spends on finding where each block starts: one
// walk from event 0 per track and block, six blocks of 512 per refill.
void BM_EventTimeWalksNearEnd(benchmark::State& state) {
    for (auto _ : state) {
        for (int block = 0; block < 6; ++block) {
            for (const auto& track : TheSong().Tracks()) {
                benchmark::DoNotOptimize(track->GetEventTime(kNearEnd));
            }
        }
    }
}

} // namespace

BENCHMARK(BM_RefillAtStart)->Unit(benchmark::kMicrosecond)->Iterations(kRefills);
BENCHMARK(BM_RefillNearEnd)->Unit(benchmark::kMicrosecond)->Iterations(kRefills);
BENCHMARK(BM_EventTimeWalksNearEnd)->Unit(benchmark::kMicrosecond);
