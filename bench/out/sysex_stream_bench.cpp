// A steady stream of long system-exclusive messages at MIDI's own rate
// (3,125 bytes a second: messages of 4,100 bytes every 1.312 s) with a note
// every 100 ms beside them, played in real time through the output wrapper
// and a port linked to the clock (10 ms periods) into a virtual output. Prints
// how late the notes arrive after their due time, and how late each message
// arrives after its own, over the run; beside it the same notes without the
// messages. Then messages every 25 ms (164,000 bytes a second), far above
// MIDI's rate, to see whether the output falls behind the clock.
//
// Then the path's cost per byte: one whole song of those messages played out
// on the manual timer, the user-interface side and the steps on this thread,
// per byte, beside the same number of note events.
//
//   sysex_stream_bench [seconds at MIDI's rate, default 20] [seconds of the dense stream, default
//   the same]

#include "bench/percentiles.h"
#include "bench/run_seconds.h"
#include "midi/file/song_track.h"
#include "midi/out/out_port.h"
#include "midi/out/out_port_wnd.h"
#include "midi/sync/sync_clock.h"
#include "midi/sync/sync_wnd.h"
#include "platform/midi/virtual_midi.h"
#include "platform/timer/manual_timer.h"
#include "platform/timer/timer.h"
#include "platform/window/window.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <poll.h>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace vm = platform::virtual_midi;

constexpr uint32_t kAppOutFlags = 0x33320;
constexpr uint16_t kResolution = 480; // at 500,000 us a quarter: 960 ticks a second
constexpr double kTicksPerSecond = 960;
constexpr uint32_t kMessageBytes = 4100;
constexpr uint32_t kMessageTicks = 1260; // 1.3125 s: 3,124 bytes a second
constexpr uint32_t kDenseTicks = 24;     // 25 ms: 164,000 bytes a second
constexpr uint32_t kNoteTicks = 96;      // 100 ms

// Absolute times to the deltas a track holds.
std::unique_ptr<CSongTrack> TrackOf(const std::vector<MidiEvent>& absolute) {
    auto track = std::make_unique<CSongTrack>(uint32_t(absolute.size()));
    uint32_t previous = 0;
    for (size_t i = 0; i < absolute.size(); ++i) {
        track->EventSlots()[i] = absolute[i];
        track->EventSlots()[i].time = absolute[i].time - previous;
        previous = absolute[i].time;
    }
    track->SetCount(uint32_t(absolute.size()));
    return track;
}

std::vector<MidiEvent> Messages(uint32_t ticks, uint32_t every = kMessageTicks) {
    std::vector<MidiEvent> bytes;
    for (uint32_t at = every / 2; at < ticks; at += every) {
        bytes.push_back({at, 0xF0, 0xF0, 0, 0});
        for (uint32_t n = 2; n < kMessageBytes; ++n) bytes.push_back({at, 0xF0, 0x11, 0, 0});
        bytes.push_back({at, 0xF0, 0xF7, 0, 0});
    }
    return bytes;
}

std::vector<MidiEvent> Notes(uint32_t ticks, uint32_t every) {
    std::vector<MidiEvent> notes;
    for (uint32_t at = 0; at < ticks; at += every) notes.push_back({at, 0x92, 60, 64, 0});
    return notes;
}

// As many note events as the messages of those ticks have bytes, evenly over them.
std::vector<MidiEvent> NotesLikeMessages(uint32_t ticks) {
    const size_t count = Messages(ticks).size();
    std::vector<MidiEvent> notes;
    for (size_t n = 0; n < count; ++n)
        notes.push_back({uint32_t(n * ticks / count), 0x92, 60, 64, 0});
    return notes;
}

class Player {
public:
    explicit Player(std::vector<std::unique_ptr<CSongTrack>> tracks) : tracks_(std::move(tracks)) {
        device_ = vm::createOutput("Stream Out");
        (void)sync_.Create(nullptr);
        (void)sync_.Open(kSyncInternal, 10);
        sync_.SetResolution(kResolution);
        wrapper_.SetSync(&sync_);
        (void)wrapper_.Create(nullptr);
        (void)wrapper_.Open(uint16_t(device_), kAppOutFlags);
        for (const auto& track : tracks_) wrapper_.AddTrack(track.get());
    }
    ~Player() {
        sync_.Stop();
        for (const auto& track : tracks_) track->Detach();
        wrapper_.Close();
        sync_.Close();
        for (int i = 0; i < 10; ++i) (void)platform::PumpMessages();
    }

    // In real time until the song has played, the user-interface thread
    // answering at once, or only every `busyMs` (a busy machine); when the
    // clock started.
    int64_t PlayInRealTime(int busyMs) {
        const int64_t start = platform::timeGetTimeNs();
        sync_.Start([this] { wrapper_.Rewind(); });
        pollfd wait{platform::MessageEventFd(), POLLIN, 0};
        while (!Ended()) {
            (void)platform::PumpMessages();
            if (busyMs > 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(busyMs));
            } else {
                (void)poll(&wait, 1, 2);
            }
        }
        return start;
    }
    // On the manual timer, the user-interface side after every step.
    void PlayOnManualTimer() {
        sync_.Start([this] { wrapper_.Rewind(); });
        while (!Ended()) {
            (void)platform::manual_timer::fireAll();
            (void)platform::PumpMessages();
        }
    }
    std::vector<vm::ReceivedMessage> Received() const { return vm::takeReceived(device_); }

private:
    bool Ended() const {
        return (MidiRecordOf<SyncClock>(sync_.GetClock())->flags.load() & kSyncEndReported) != 0;
    }

    std::vector<std::unique_ptr<CSongTrack>> tracks_;
    uint32_t device_ = 0;
    CSyncWnd sync_;
    COutPortWnd wrapper_;
};

struct Lateness {
    Percentiles notes;    // ms after their due time
    Percentiles messages; // ms after their song time
    double lastMessage = 0;
    size_t noteCount = 0, messageCount = 0;
};

// Messages every `every` ticks, or none.
Lateness Stream(uint32_t ticks, uint32_t every, int busyMs) {
    std::vector<std::unique_ptr<CSongTrack>> tracks;
    if (every != 0) tracks.push_back(TrackOf(Messages(ticks, every)));
    tracks.push_back(TrackOf(Notes(ticks, kNoteTicks)));
    Player player(std::move(tracks));
    const int64_t start = player.PlayInRealTime(busyMs);
    std::vector<double> notes, messages;
    uint32_t message = 0;
    for (const vm::ReceivedMessage& received : player.Received()) {
        if (!received.isLong) {
            if ((received.shortMessage & 0xF0) != 0x90) continue; // the timing clock
            notes.push_back(double(received.receivedNs - received.dueNs) / 1e6);
        } else if (received.bytes.front() == 0xF0) {
            const double due = (every / 2 + message++ * every) / kTicksPerSecond;
            messages.push_back(double(received.receivedNs - start) / 1e6 - due * 1e3);
        }
    }
    const double last = messages.empty() ? 0 : messages.back();
    return {PercentilesOf(notes), PercentilesOf(messages), last, notes.size(), messages.size()};
}

// Nanoseconds per event of playing the whole song on the manual timer.
double PlayCost(std::vector<MidiEvent> events) {
    std::vector<std::unique_ptr<CSongTrack>> tracks;
    const size_t count = events.size();
    tracks.push_back(TrackOf(events));
    Player player(std::move(tracks));
    const auto start = Clock::now();
    player.PlayOnManualTimer();
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    (void)player.Received();
    return ns / double(count);
}

} // namespace

int main(int argc, char** argv) {
    const char* const usage = "sysex_stream_bench [seconds] [dense seconds]";
    const double seconds = RunSeconds(argc, argv, 20, usage);
    const double denseSeconds = argc > 2 ? RunSeconds(argc - 1, argv + 1, seconds, usage) : seconds;
    vm::useOnlyVirtualDevices();
    (void)OutPortRegisterClass();
    const auto ticks = uint32_t(seconds * kTicksPerSecond);

    for (const int busyMs : {0, 30}) {
        const Lateness alone = Stream(ticks, 0, busyMs);
        const Lateness stream = Stream(ticks, kMessageTicks, busyMs);
        std::printf("real time, %.0f s, the user-interface thread answering %s:\n", seconds,
                    busyMs == 0 ? "at once" : "every 30 ms");
        std::printf("  notes late by median %.2f ms, p99 %.2f, max %.2f (%zu notes)\n",
                    stream.notes.median, stream.notes.p99, stream.notes.max, stream.noteCount);
        std::printf("  the same notes alone: median %.2f ms, p99 %.2f, max %.2f\n",
                    alone.notes.median, alone.notes.p99, alone.notes.max);
        std::printf("  messages arrive after their song time by median %.2f ms, max %.2f (%zu "
                    "of %u bytes)\n",
                    stream.messages.median, stream.messages.max, stream.messageCount,
                    kMessageBytes);
        std::fflush(stdout);
    }

    // Far above MIDI's rate: what the queue of one event a byte can carry.
    const Lateness dense = Stream(uint32_t(denseSeconds * kTicksPerSecond), kDenseTicks, 0);
    std::printf("real time, %.0f s, a 4,100-byte message every 25 ms: messages late by median "
                "%.1f ms, max %.1f, the last %.1f (%zu); notes median %.1f ms, max %.1f\n",
                denseSeconds, dense.messages.median, dense.messages.max, dense.lastMessage,
                dense.messageCount, dense.notes.median, dense.notes.max);
    std::fflush(stdout);

    platform::manual_timer::enable(true);
    std::vector<double> bytes, notes, ratios;
    for (int round = 0; round < 5; ++round) {
        bytes.push_back(PlayCost(Messages(12 * kMessageTicks)));
        notes.push_back(PlayCost(NotesLikeMessages(12 * kMessageTicks)));
        ratios.push_back(bytes.back() / notes.back());
    }
    std::printf("cost: %.1f ns a system-exclusive byte, %.1f ns a note event (as many, over "
                "the same ticks): %.2f times\n",
                PercentilesOf(bytes).median, PercentilesOf(notes).median,
                PercentilesOf(ratios).median);
    return 0;
}
