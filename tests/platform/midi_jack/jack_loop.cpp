/*
 * Runs a JACK client whose process callback records its cycles and the messages that arrive, and
 * echoes them if it has an output port. The callback alone writes both records: it fills a slot
 * and then raises a counter, while readers load the counter before the slots, so neither side
 * takes a lock. The constructor leaves either an active client or none.
 */
#include "jack_loop.h"

#include "platform/midi/short_message.h"

#include <chrono>
#include <jack/midiport.h>

namespace varnel_test {

JackLoop::JackLoop(const char* name, Echo echo) {
    jack_status_t status{};
    client_ = jack_client_open(name, JackNoStartServer, &status);
    if (client_ == nullptr) return;
    input_ = jack_port_register(client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    if (echo == Echo::Yes) {
        output_ = jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    }
    // Ports and callbacks come before activation, because process() may run as soon as the client
    // is active and uses the input port at once. A failure at any step closes the client, so that
    // running() is false.
    if (input_ == nullptr || (echo == Echo::Yes && output_ == nullptr) ||
        jack_set_xrun_callback(client_, &JackLoop::xrun, this) != 0 ||
        jack_set_process_callback(client_, &JackLoop::process, this) != 0 ||
        jack_activate(client_) != 0) {
        jack_client_close(client_);
        client_ = nullptr;
    }
}

JackLoop::~JackLoop() {
    stop();
}

// Clearing the pointer makes a second call, or the destructor's, do nothing. Port names have to be
// read before this, while the client is open; arrivals() still works afterwards.
void JackLoop::stop() {
    if (client_ == nullptr) return;
    jack_deactivate(client_);
    jack_client_close(client_);
    client_ = nullptr;
}

std::string JackLoop::inputName() const {
    return jack_port_name(input_);
}

std::string JackLoop::outputName() const {
    return jack_port_name(output_);
}

jack_nframes_t JackLoop::periodFrames() const {
    return jack_get_buffer_size(client_);
}

jack_nframes_t JackLoop::sampleRate() const {
    return jack_get_sample_rate(client_);
}

jack_nframes_t JackLoop::frameTime() const {
    return jack_frame_time(client_);
}

std::vector<JackLoop::Arrival> JackLoop::arrivals() const {
    const size_t count = arrivalCount_.load(std::memory_order_acquire);
    return {arrivals_.get(), arrivals_.get() + count};
}

std::optional<int64_t> JackLoop::firstCycleFrom(int64_t steadyNs) const {
    const uint64_t count = cycles_.load(std::memory_order_acquire);
    std::optional<int64_t> first;
    // Walks back from the newest cycle, at most 255 of the 256 slots: the one left out is the slot
    // the callback fills next.
    for (uint64_t back = 1; back <= count && back < kCyclesKept; ++back) {
        const int64_t start = cycleRecords_[(count - back) % kCyclesKept].beganNs.load();
        // Only a cycle older than the given time proves that the one found after it was the first.
        // If the newest cycle is already older, the result is empty.
        if (start < steadyNs) return first;
        first = start;
    }
    return std::nullopt;
}

std::vector<JackLoop::Cycle> JackLoop::cyclesFrom(int64_t steadyNs) const {
    constexpr uint64_t kRead = 200;
    const uint64_t count = cycles_.load();
    std::vector<std::pair<uint64_t, Cycle>> read;
    for (uint64_t n = count > kRead ? count - kRead : 0; n < count; ++n) {
        const CycleRecord& record = cycleRecords_[n % kCyclesKept];
        read.push_back({n,
                        {record.firstFrame.load(), record.frames.load(), record.beganNs.load(),
                         record.xruns.load()}});
    }
    // The callback writes cycle n + kCyclesKept's record over cycle n's while
    // it counts n + kCyclesKept cycles: such a record may be a mixture.
    const uint64_t after = cycles_.load();
    std::vector<Cycle> cycles;
    for (const auto& [n, cycle] : read) {
        // With 300 cycles counted at the start, cycles 100 to 299 are read. If the count has
        // reached 356 by now, cycle 100's slot may be in the middle of a rewrite, so it is dropped
        // and 101 is the oldest kept.
        if (n + kCyclesKept > after && cycle.beganNs >= steadyNs) cycles.push_back(cycle);
    }
    return cycles;
}

bool JackLoop::setPeriodFrames(jack_nframes_t frames) {
    return jack_set_buffer_size(client_, frames) == 0;
}

int JackLoop::process(jack_nframes_t frames, void* self) {
    auto* loop = static_cast<JackLoop*>(self);
    const jack_nframes_t cycleStart = jack_last_frame_time(loop->client_);
    const uint64_t cycle = loop->cycles_.load(std::memory_order_relaxed);
    const int64_t began = std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::steady_clock::now().time_since_epoch())
                              .count();
    CycleRecord& record = loop->cycleRecords_[cycle % kCyclesKept];
    record.beganNs.store(began);
    record.firstFrame.store(cycleStart);
    record.frames.store(frames);
    record.xruns.store(loop->xruns_.load());
    loop->cycleFrame_.store(cycleStart);
    // Raised only once the record is filled, so a reader that sees the new count also sees that
    // cycle's values.
    loop->cycles_.store(cycle + 1, std::memory_order_release);
    if (jack_port_connected(loop->input_) > 0) {
        loop->listeningCycles_.fetch_add(1);
        if (loop->output_ && jack_port_connected(loop->output_) > 0)
            loop->wiredCycles_.fetch_add(1);
    }
    void* in = jack_port_get_buffer(loop->input_, frames);
    void* out = loop->output_ ? jack_port_get_buffer(loop->output_, frames) : nullptr;
    // JACK wants a MIDI output buffer cleared in every cycle before events are written, even when
    // nothing arrived.
    if (out) jack_midi_clear_buffer(out);
    jack_nframes_t count = jack_midi_get_event_count(in);
    size_t recorded = loop->arrivalCount_.load(std::memory_order_relaxed);
    const uint32_t xruns = loop->xruns_.load();
    for (jack_nframes_t n = 0; n < count; ++n) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, in, n) != 0) continue;
        if (out) jack_midi_event_write(out, event.time, event.buffer, event.size);
        // Once the record is full, messages are still echoed but no longer kept. Filled entries
        // are never overwritten, so arrivals() can copy them while this callback runs.
        if (recorded < kArrivalsKept) {
            loop->arrivals_[recorded++] = {
                cycleStart, event.time,
                platform::midi_backend::packShortMessage(event.buffer, event.size), began, xruns};
        }
    }
    // Publishes the whole cycle's arrivals at once; pairs with the acquire load in arrivals().
    loop->arrivalCount_.store(recorded, std::memory_order_release);
    return 0;
}

int JackLoop::xrun(void* self) {
    static_cast<JackLoop*>(self)->xruns_.fetch_add(1);
    return 0;
}

} // namespace varnel_test
