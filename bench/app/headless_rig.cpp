// The far side of a measured performance, on a JACK server: two recorder ports
// ("varnel-rig:player" and "varnel-rig:peer") that stamp every message with
// its frame, and a source ("varnel-keys:keys") that plays the performer's keys
// at known frames. The keys are given in seconds from the song's start, which
// is the frame MIDI start (0xFA) reaches the player port on. Runs until
// SIGINT or SIGTERM, then writes, into OUT_DIR:
//
//   arrivals.txt  PORT FRAME BYTES   (port 0 player, 1 peer; first three bytes, hex)
//   keys.txt      FRAME NOTE VELOCITY  (each note-on as it was written)
//   server.txt    rate R period P xruns X
//
//   bench_headless_rig OUT_DIR KEYS.txt   (lines: SECONDS NOTE VELOCITY HOLD_SECONDS)

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint8_t kMidiStart = 0xFA;

struct Arrival {
    uint8_t port;
    uint32_t frame;
    uint8_t bytes[3];
    uint8_t length;
};

// One message of the performer's, in frames after the song's start.
struct KeyEvent {
    int64_t framesAfterStart;
    uint8_t bytes[3];
};

struct PlayedKey {
    uint32_t frame;
    uint8_t note;
    uint8_t velocity;
};

class Rig {
public:
    explicit Rig(std::vector<KeyEvent> keys) : keys_(std::move(keys)) {
        arrivals_.resize(kArrivalsKept);
        played_.resize(keys_.size());
    }

    bool Open() {
        jack_status_t status{};
        recorder_ = jack_client_open("varnel-rig", JackNoStartServer, &status);
        source_ = jack_client_open("varnel-keys", JackNoStartServer, &status);
        if (!recorder_ || !source_) return false;
        ports_[0] =
            jack_port_register(recorder_, "player", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        ports_[1] =
            jack_port_register(recorder_, "peer", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        keysPort_ =
            jack_port_register(source_, "keys", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        return ports_[0] && ports_[1] && keysPort_ &&
               jack_set_process_callback(recorder_, &Rig::Record, this) == 0 &&
               jack_set_process_callback(source_, &Rig::PlayKeys, this) == 0 &&
               jack_set_xrun_callback(recorder_, &Rig::Xrun, this) == 0 &&
               jack_activate(recorder_) == 0 && jack_activate(source_) == 0;
    }

    void Close() {
        if (source_) jack_client_close(source_);
        if (recorder_) jack_client_close(recorder_);
        source_ = recorder_ = nullptr;
    }

    bool Write(const std::string& folder, uint32_t rate, uint32_t period) const {
        std::ofstream arrivals(folder + "/arrivals.txt");
        const size_t count = arrivalCount_.load(std::memory_order_acquire);
        for (size_t n = 0; n < count; ++n) {
            const Arrival& a = arrivals_[n];
            char line[64];
            int used = std::snprintf(line, sizeof line, "%u %u", a.port, a.frame);
            for (uint8_t b = 0; b < a.length; ++b) {
                used += std::snprintf(line + used, sizeof line - size_t(used), " %02x", a.bytes[b]);
            }
            arrivals << line << '\n';
        }
        std::ofstream keys(folder + "/keys.txt");
        for (size_t n = 0; n < playedCount_.load(std::memory_order_acquire); ++n) {
            keys << played_[n].frame << ' ' << int(played_[n].note) << ' '
                 << int(played_[n].velocity) << '\n';
        }
        std::ofstream server(folder + "/server.txt");
        server << "rate " << rate << " period " << period << " xruns " << xruns_.load() << " lost "
               << lost_.load() << '\n';
        return arrivals.good() && keys.good() && server.good();
    }

    jack_client_t* Client() const { return recorder_; }

private:
    static constexpr size_t kArrivalsKept = 1 << 21;

    static int Record(jack_nframes_t frames, void* self) {
        auto& rig = *static_cast<Rig*>(self);
        const jack_nframes_t cycleStart = jack_last_frame_time(rig.recorder_);
        size_t count = rig.arrivalCount_.load(std::memory_order_relaxed);
        for (uint8_t port = 0; port < 2; ++port) {
            void* buffer = jack_port_get_buffer(rig.ports_[port], frames);
            const jack_nframes_t events = jack_midi_get_event_count(buffer);
            for (jack_nframes_t n = 0; n < events; ++n) {
                jack_midi_event_t event;
                if (jack_midi_event_get(&event, buffer, n) != 0 || event.size == 0) continue;
                const uint32_t frame = cycleStart + event.time;
                if (port == 0 && event.buffer[0] == kMidiStart && !rig.started_.load()) {
                    rig.startFrame_.store(frame);
                    rig.started_.store(true, std::memory_order_release);
                }
                if (count == kArrivalsKept) {
                    rig.lost_.fetch_add(1);
                    continue;
                }
                Arrival& arrival = rig.arrivals_[count++];
                arrival.port = port;
                arrival.frame = frame;
                arrival.length = uint8_t(std::min<size_t>(event.size, 3));
                std::copy_n(event.buffer, arrival.length, arrival.bytes);
            }
        }
        rig.arrivalCount_.store(count, std::memory_order_release);
        return 0;
    }

    // Each key at its frame; one due before this cycle (the start was seen
    // late) goes at its first frame, and is written down where it went.
    static int PlayKeys(jack_nframes_t frames, void* self) {
        auto& rig = *static_cast<Rig*>(self);
        void* buffer = jack_port_get_buffer(rig.keysPort_, frames);
        jack_midi_clear_buffer(buffer);
        if (!rig.started_.load(std::memory_order_acquire)) return 0;
        const jack_nframes_t cycleStart = jack_last_frame_time(rig.source_);
        const uint32_t start = rig.startFrame_.load();
        size_t played = rig.playedCount_.load(std::memory_order_relaxed);
        for (; rig.nextKey_ < rig.keys_.size(); ++rig.nextKey_) {
            const KeyEvent& key = rig.keys_[rig.nextKey_];
            const int64_t due = int64_t(int32_t(start - cycleStart)) + key.framesAfterStart;
            if (due >= int64_t(frames)) break;
            const auto offset = jack_nframes_t(std::max<int64_t>(due, 0));
            if (jack_midi_event_write(buffer, offset, key.bytes, 3) != 0) break;
            if ((key.bytes[0] & 0xF0) == 0x90 && key.bytes[2] != 0) {
                rig.played_[played++] = {cycleStart + offset, key.bytes[1], key.bytes[2]};
            }
        }
        rig.playedCount_.store(played, std::memory_order_release);
        return 0;
    }

    static int Xrun(void* self) {
        static_cast<Rig*>(self)->xruns_.fetch_add(1);
        return 0;
    }

    std::vector<KeyEvent> keys_;
    size_t nextKey_ = 0; // the source's process thread's own
    std::vector<Arrival> arrivals_;
    std::atomic<size_t> arrivalCount_{0};
    std::vector<PlayedKey> played_;
    std::atomic<size_t> playedCount_{0};
    std::atomic<bool> started_{false};
    std::atomic<uint32_t> startFrame_{0};
    std::atomic<uint32_t> xruns_{0};
    std::atomic<uint32_t> lost_{0};
    jack_client_t* recorder_ = nullptr;
    jack_client_t* source_ = nullptr;
    jack_port_t* ports_[2] = {};
    jack_port_t* keysPort_ = nullptr;
};

// Note-ons and note-offs in the order they are due.
std::vector<KeyEvent> ReadKeys(const char* path, uint32_t rate) {
    std::vector<KeyEvent> events;
    std::ifstream in(path);
    double seconds = 0, hold = 0;
    int note = 0, velocity = 0;
    while (in >> seconds >> note >> velocity >> hold) {
        const auto at = [&](double s) { return int64_t(std::llround(s * rate)); };
        events.push_back({at(seconds), {0x90, uint8_t(note), uint8_t(velocity)}});
        events.push_back({at(seconds + hold), {0x80, uint8_t(note), 0x40}});
    }
    std::stable_sort(events.begin(), events.end(), [](const KeyEvent& a, const KeyEvent& b) {
        return a.framesAfterStart < b.framesAfterStart;
    });
    return events;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_headless_rig OUT_DIR KEYS.txt\n");
        return 2;
    }
    // Before any client exists, so that no thread of libjack's takes them.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    jack_status_t status{};
    jack_client_t* probe = jack_client_open("varnel-rig-probe", JackNoStartServer, &status);
    if (!probe) {
        std::fprintf(stderr, "bench_headless_rig: no JACK server\n");
        return 1;
    }
    const uint32_t rate = jack_get_sample_rate(probe);
    const uint32_t period = jack_get_buffer_size(probe);
    jack_client_close(probe);

    Rig rig(ReadKeys(argv[2], rate));
    if (!rig.Open()) {
        std::fprintf(stderr, "bench_headless_rig: the JACK clients did not open\n");
        rig.Close();
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stop, &signal);
    rig.Close();
    return rig.Write(argv[1], rate, period) ? 0 : 1;
}
