// CPU time of the timer thread while a song plays on a virtual output, as a
// share of one core, against an empty periodic callback at the same period
// run side by side in the same process.
//
//   sync_timer_cpu [SONG.mid [SECONDS]]   (default: the demo song, 10 s per run)

#include "midi/file/song_file.h"
#include "midi/file/song_track.h"
#include "midi/out/out_port.h"
#include "midi/out/out_port_wnd.h"
#include "midi/sync/frame_sync.h"
#include "midi/sync/sync_clock.h"
#include "platform/midi/virtual_midi.h"
#include "platform/timer/manual_timer.h"
#include "platform/timer/timer.h"
#include "platform/window/window.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Learnt by the timer thread on its first call, so that the main thread can
// read that thread's CPU time.
std::atomic<bool> gTimerThreadKnown{false};
clockid_t gTimerThreadClock{};

void LearnTimerThread() {
    if (gTimerThreadKnown.load(std::memory_order_acquire)) return;
    (void)pthread_getcpuclockid(pthread_self(), &gTimerThreadClock);
    gTimerThreadKnown.store(true, std::memory_order_release);
}

void EmptyCallback(uint32_t, uint32_t, uintptr_t, uintptr_t, uintptr_t) {
    LearnTimerThread();
}

void StepCallback(uint32_t timerId, uint32_t message, uintptr_t clock, uintptr_t, uintptr_t) {
    LearnTimerThread();
    SyncTimerProc(timerId, message, clock, 0, 0);
}

double ThreadSeconds() {
    timespec used{};
    (void)clock_gettime(gTimerThreadClock, &used);
    return double(used.tv_sec) + double(used.tv_nsec) * 1e-9;
}

// Runs a periodic timer for the given time while the main thread does its
// work; returns the timer thread's CPU time as a share of the wall time.
template <typename Work>
double TimerThreadShare(uint16_t period, platform::TimerCallback callback, uintptr_t user,
                        double seconds, Work&& work) {
    gTimerThreadKnown = false;
    const uint32_t timer =
        platform::timeSetEvent(period, period, callback, user, platform::TIME_PERIODIC);
    if (timer == 0) return -1;
    while (!gTimerThreadKnown.load(std::memory_order_acquire)) std::this_thread::yield();
    const double cpuStart = ThreadSeconds();
    const auto wallStart = Clock::now();
    const auto end = wallStart + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        work();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const double cpu = ThreadSeconds() - cpuStart;
    const double wall = std::chrono::duration<double>(Clock::now() - wallStart).count();
    (void)platform::timeKillEvent(timer);
    return cpu / wall;
}

class Player {
public:
    Player(const char* path, uint16_t period) {
        device_ = platform::virtual_midi::createOutput("cpu bench " + std::to_string(period));
        // The clock's own timer stays a manual one that never fires: the
        // measured timer drives its steps instead.
        platform::manual_timer::enable(true);
        (void)clock_.Create(nullptr);
        (void)clock_.Open(kSyncInternal, period);
        platform::manual_timer::enable(false);
        (void)out_.Create(nullptr);
        out_.SetSync(&clock_);
        (void)out_.Open(uint16_t(device_), 0x33320);
        (void)file_.Open(path, 'r', 1);
        for (int32_t place = 0; place < file_.GetTrackCount(); ++place) {
            tracks_.push_back(std::make_unique<CSongTrack>());
            file_.AddTrack(tracks_.back().get());
            out_.AddTrack(tracks_.back().get());
        }
        (void)file_.ReadAll();
    }
    ~Player() {
        clock_.Stop();
        out_.Close();
        clock_.Close();
        (void)platform::PumpMessages();
    }

    MidiHandle GetClock() const { return clock_.GetClock(); }
    unsigned Plays() const { return plays_; }
    uint64_t Received() const { return received_; }
    // What the user-interface thread does meanwhile: refills, the song's end,
    // and a new start once it has ended.
    void Serve() {
        (void)platform::PumpMessages();
        received_ += platform::virtual_midi::takeReceived(device_).size();
        if (!clock_.IsStarted()) {
            ++plays_;
            clock_.Start([this] { out_.Rewind(); });
        }
    }

private:
    uint32_t device_ = 0;
    CFrameSync clock_;
    COutPortWnd out_;
    CSongFile file_;
    std::vector<std::unique_ptr<CSongTrack>> tracks_;
    unsigned plays_ = 0;
    uint64_t received_ = 0;
};

} // namespace

int main(int argc, char** argv) {
    const char* song = argc > 1 ? argv[1] : VARNEL_DEMO_SONG;
    const double seconds = argc > 2 ? std::stod(argv[2]) : 10.0;
    platform::virtual_midi::useOnlyVirtualDevices();
    (void)OutPortRegisterClass();
    for (const uint16_t period : {uint16_t(10), uint16_t(1)}) {
        const double baseline = TimerThreadShare(period, EmptyCallback, 0, seconds, [] {});
        Player player(song, period);
        const double playing = TimerThreadShare(period, StepCallback, player.GetClock(), seconds,
                                                [&player] { player.Serve(); });
        std::printf("period %2u ms: timer thread %.4f%% of one core playing (%u starts, %llu "
                    "messages), empty callback %.4f%%, ratio %.2f\n",
                    unsigned(period), 100 * playing, player.Plays(),
                    static_cast<unsigned long long>(player.Received()), 100 * baseline,
                    baseline > 0 ? playing / baseline : 0.0);
    }
    return 0;
}
