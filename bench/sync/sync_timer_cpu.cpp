// CPU time of the timer thread while a dense song plays on a virtual output
// with the solo engine at work, as a share of one core, beside a periodic
// timer of the same period whose callback does nothing: the floor of any
// timer thread. Two timers run at the same time, so both see the same load,
// and take turns in half-second slices: in each, one runs the clock's steps
// and the other's callback does nothing. Each thread is thus measured in both
// roles, and what sets one apart from the other (the core it wakes on)
// cancels out.
//
//   sync_timer_cpu [seconds per period, default 10] [SONG.mid]
//
// Without a song, it plays one made here: 16 tracks at 120 beats a minute,
// channel 1 and 2 melodies for the solo engine and 14 tracks of notes and
// pitch bends, about 1,800 events a second. The user-interface side plays as
// the application does: a solo setup and a restarted input before each
// start, refills on request, a new start when the song has ended, and a key
// pressed and released every 50 ms.

#include "bench/run_seconds.h"
#include "midi/file/song_file.h"
#include "midi/file/song_track.h"
#include "midi/in/in_port.h"
#include "midi/in/in_port_wnd.h"
#include "midi/out/out_port.h"
#include "midi/out/out_port_wnd.h"
#include "midi/sync/frame_sync.h"
#include "midi/sync/solo_state.h"
#include "midi/sync/sync_clock.h"
#include "platform/midi/virtual_midi.h"
#include "platform/timer/manual_timer.h"
#include "platform/timer/timer.h"
#include "platform/window/window.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace vm = platform::virtual_midi;

struct Song {
    std::vector<std::unique_ptr<CSongTrack>> tracks;
    uint16_t division = 0;
};

constexpr uint16_t kDivision = 480;
constexpr uint32_t kSongQuarters = 120; // a minute at the clock's first tempo
constexpr auto kServeEvery = std::chrono::milliseconds(2);
constexpr auto kSlice = std::chrono::milliseconds(500);
constexpr unsigned kServesPerKey = 25;

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "sync_timer_cpu: %s\n", what.c_str());
    std::exit(1);
}

std::unique_ptr<CSongTrack> TrackOf(const std::vector<MidiEvent>& events) {
    auto track = std::make_unique<CSongTrack>();
    if (!track->Reserve(uint32_t(events.size()))) Fail("no memory for the song");
    std::copy(events.begin(), events.end(), track->EventSlots());
    track->SetCount(uint32_t(events.size()));
    return track;
}

// Events at absolute ticks, in time order, to a track with deltas.
struct TrackWriter {
    std::vector<MidiEvent> events;
    uint32_t last = 0;
    void At(uint32_t tick, uint8_t status, uint8_t data1, uint8_t data2) {
        events.push_back({tick - last, status, data1, data2, 0});
        last = tick;
    }
};

Song MadeSong() {
    Song song{{}, kDivision};
    const uint32_t end = kSongQuarters * kDivision;
    for (uint8_t channel = 0; channel < 16; ++channel) {
        TrackWriter track;
        const bool solo = channel < 2;
        for (uint32_t tick = 0; tick < end; tick += 10) {
            if (solo) {
                const auto key = uint8_t(60 - 24 * channel + tick / 120 % 24);
                if (tick % 120 == 0) track.At(tick, 0x90 | channel, key, 90);
                if (tick % 120 == 100) track.At(tick, 0x80 | channel, key, 0);
                continue;
            }
            const auto key = uint8_t(36 + channel + tick / 60 % 24);
            if (tick % 60 == 0) track.At(tick, 0x90 | channel, key, 80);
            track.At(tick, 0xE0 | channel, 0, uint8_t(64 + tick / 10 % 32));
            if (tick % 60 == 50) track.At(tick, 0x80 | channel, key, 0);
        }
        song.tracks.push_back(TrackOf(track.events));
    }
    return song;
}

Song LoadedSong(const char* path) {
    CSongFile file;
    if (!file.Open(path, 'r', 1)) Fail(std::string("cannot read ") + path);
    Song song{{}, file.GetDivision()};
    for (int32_t place = 0; place < file.GetTrackCount(); ++place) {
        song.tracks.push_back(std::make_unique<CSongTrack>());
        file.AddTrack(song.tracks.back().get());
    }
    if (!file.ReadAll()) Fail(std::string("no events in ") + path);
    (void)file.Close();
    return song;
}

// A timer thread, learnt on its first call so that this thread can read its CPU time.
struct TimerThread {
    std::atomic<bool> known{false};
    std::atomic<bool> plays{false}; // runs the clock's steps in this slice
    clockid_t cpuClock{};
    MidiHandle syncClock = 0;

    void Learn() {
        if (known.load(std::memory_order_acquire)) return;
        (void)pthread_getcpuclockid(pthread_self(), &cpuClock);
        known.store(true, std::memory_order_release);
    }
    double CpuSeconds() const {
        timespec used{};
        (void)clock_gettime(cpuClock, &used);
        return double(used.tv_sec) + double(used.tv_nsec) * 1e-9;
    }
};

void TakeTurns(uint32_t timerId, uint32_t message, uintptr_t user, uintptr_t, uintptr_t) {
    TimerThread& thread = *reinterpret_cast<TimerThread*>(user);
    thread.Learn();
    if (thread.plays.load(std::memory_order_acquire))
        SyncTimerProc(timerId, message, thread.syncClock, 0, 0);
}

class Player {
public:
    Player(Song& song, uint16_t period) : song_(song) {
        outDevice_ = vm::createOutput("cpu bench out " + std::to_string(period));
        inDevice_ = vm::createInput("cpu bench in " + std::to_string(period));
        // The clock's own timer is a manual one that never fires: the
        // measured timer runs its steps instead.
        platform::manual_timer::enable(true);
        const bool clockOpen = clock_.Create(nullptr) && clock_.Open(kSyncInternal, period);
        platform::manual_timer::enable(false);
        if (!clockOpen) Fail("the clock did not open");
        if (!out_.Create(nullptr) || !in_.Create(nullptr)) Fail("no window for a port");
        out_.SetSync(&clock_);
        if (!out_.Open(uint16_t(outDevice_), 0x33320)) Fail("the output did not open");
        if (!in_.Open(uint16_t(inDevice_), 0x13320)) Fail("the input did not open");
        InPortSetFilter(in_.GetPort(), InPortGetFilter(in_.GetPort()) | 0x4000);
        in_.Start();
        for (auto& track : song_.tracks) out_.AddTrack(track.get());
        clock_.SetResolution(song_.division);
    }
    ~Player() {
        clock_.Stop();
        in_.Close();
        out_.Close();
        clock_.Close();
        for (auto& track : song_.tracks) track->Detach();
        do {
            vm::waitIdle();
        } while (platform::PumpMessages() != 0);
    }

    MidiHandle GetClock() const { return clock_.GetClock(); }
    unsigned Starts() const { return starts_; }
    unsigned Keys() const { return keys_; }
    uint64_t Received() const { return received_; }

    // What the user-interface thread does meanwhile.
    void Serve() {
        (void)platform::PumpMessages();
        received_ += vm::takeReceived(outDevice_).size();
        if (!clock_.IsStarted()) Start();
        if (++serves_ % kServesPerKey == 0) {
            const uint32_t key = keys_ % 2 == 0 ? 64 : 48;
            (void)vm::deliverShort(
                inDevice_, pressNext_ ? (0x90 | key << 8 | 100u << 16) : 0x80 | key << 8, 0);
            if (!pressNext_) ++keys_;
            pressNext_ = !pressNext_;
        }
    }

private:
    void Start() {
        const uint16_t shift = clock_.GetResolution(); // a time shift of 100 %
        if (SoloSetup(out_.GetPort(), in_.GetPort(), shift, 1, 2) != 1) Fail("no solo state");
        in_.Restart();
        ++starts_;
        clock_.Start([this] { out_.Rewind(); });
    }

    Song& song_;
    uint32_t outDevice_ = 0, inDevice_ = 0;
    CFrameSync clock_;
    COutPortWnd out_;
    CInPortWnd in_;
    unsigned starts_ = 0, serves_ = 0, keys_ = 0;
    bool pressNext_ = true;
    uint64_t received_ = 0;
};

void Measure(Song& song, uint16_t period, double seconds) {
    Player player(song, period);
    TimerThread threads[2];
    uint32_t timers[2] = {};
    for (int i = 0; i < 2; ++i) {
        threads[i].syncClock = player.GetClock();
        timers[i] = platform::timeSetEvent(period, period, TakeTurns, uintptr_t(&threads[i]),
                                           platform::TIME_PERIODIC);
        if (timers[i] == 0) Fail("timeSetEvent failed");
    }
    while (!threads[0].known.load(std::memory_order_acquire) ||
           !threads[1].known.load(std::memory_order_acquire)) {
        std::this_thread::yield();
    }
    player.Serve(); // the first start
    double playingCpu = 0, emptyCpu = 0;
    unsigned slices = 0;
    const auto wallStart = Clock::now();
    const Clock::time_point end = wallStart + std::chrono::duration_cast<Clock::duration>(
                                                  std::chrono::duration<double>(seconds));
    for (int playing = 0; Clock::now() < end; playing = 1 - playing, ++slices) {
        TimerThread& steps = threads[playing];
        TimerThread& idle = threads[1 - playing];
        steps.plays.store(true, std::memory_order_release);
        const double stepsStart = steps.CpuSeconds(), idleStart = idle.CpuSeconds();
        const Clock::time_point sliceEnd = std::min(end, Clock::now() + kSlice);
        while (Clock::now() < sliceEnd) {
            player.Serve();
            std::this_thread::sleep_for(kServeEvery);
        }
        playingCpu += steps.CpuSeconds() - stepsStart;
        emptyCpu += idle.CpuSeconds() - idleStart;
        // Stopped before the other starts: no period is stepped twice.
        steps.plays.store(false, std::memory_order_release);
    }
    const double wall = std::chrono::duration<double>(Clock::now() - wallStart).count();
    for (const uint32_t timer : timers) (void)platform::timeKillEvent(timer);
    std::printf("period %2u ms, %.1f s in %u slices: timer thread playing %.4f %% of one core, "
                "empty callback %.4f %%, playing/empty %.2f, playing minus empty %.2f us a "
                "period; %llu messages out (%.0f a second); starts %u, keys %u\n",
                unsigned(period), wall, slices, 100 * playingCpu / wall, 100 * emptyCpu / wall,
                emptyCpu > 0 ? playingCpu / emptyCpu : 0.0,
                (playingCpu - emptyCpu) * 1e6 / (wall * 1000.0 / period),
                static_cast<unsigned long long>(player.Received()),
                double(player.Received()) / wall, player.Starts(), player.Keys());
}

} // namespace

int main(int argc, char** argv) {
    const double seconds =
        RunSeconds(argc, argv, 10.0, "sync_timer_cpu [seconds per period] [SONG.mid]");
    vm::useOnlyVirtualDevices();
    (void)OutPortRegisterClass();
    (void)InPortRegisterClass();
    Song song = argc > 2 ? LoadedSong(argv[2]) : MadeSong();
    for (const uint16_t period : {uint16_t(10), uint16_t(1)}) Measure(song, period, seconds);
    vm::removeAll();
    return 0;
}
