#include "platform/midi/jack/jack_output_port.h"

#include "platform/midi/client_name.h"
#include "platform/midi/jack/frame_placement.h"
#include "platform/midi/jack/jack_client.h"

#include <chrono>
#include <cstring>
#include <jack/midiport.h>
#include <thread>

namespace platform::jack_backend {
namespace {

// Room for sixteen buffers of system exclusive, and thousands of short messages.
constexpr size_t kRingBytes = 1 << 16;

struct Header {
    uint32_t length = 0;
    uint32_t stamp = 0;
    uint32_t stamped = 0;
};

} // namespace

std::unique_ptr<JackOutputPort> JackOutputPort::open(const std::string& portName) {
    jack_client_t* client = openClient(midi_backend::kClientName);
    if (client == nullptr) return nullptr;
    jack_port_t* port = nullptr;
    if (jack_port_by_name(client, portName.c_str()) != nullptr) {
        port = jack_port_register(client, "MIDI out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    }
    jack_ringbuffer_t* ring = port != nullptr ? jack_ringbuffer_create(kRingBytes) : nullptr;
    if (ring == nullptr) {
        jack_client_close(client);
        return nullptr;
    }
    auto opened = std::make_unique<JackOutputPort>(client, port, ring, portName);
    jack_on_shutdown(client, &JackOutputPort::serverGone, opened.get());
    if (jack_set_xrun_callback(client, &JackOutputPort::xrun, opened.get()) != 0 ||
        jack_set_freewheel_callback(client, &JackOutputPort::freewheel, opened.get()) != 0 ||
        jack_set_process_callback(client, &JackOutputPort::process, opened.get()) != 0 ||
        jack_activate(client) != 0) {
        return nullptr;
    }
    opened->active_ = true;
    if (jack_connect(client, jack_port_name(port), portName.c_str()) != 0) return nullptr;
    // Until the first cycle there is no frame time to stamp with.
    (void)opened->waitFor([&] { return opened->cycles_.load(std::memory_order_acquire) != 0; });
    return opened;
}

JackOutputPort::JackOutputPort(jack_client_t* client, jack_port_t* port, jack_ringbuffer_t* ring,
                               std::string destination)
    : client_(client), port_(port), destination_(std::move(destination)), ring_(ring),
      clock_(jack_get_sample_rate(client)) {}

JackOutputPort::~JackOutputPort() {
    // A client that never became active runs no cycle that could drain it.
    if (active_) drain();
    // Closing the client ends its process thread before the ring goes.
    jack_client_close(client_);
    jack_ringbuffer_free(ring_);
}

template <typename Condition> bool JackOutputPort::waitFor(Condition condition) const {
    using namespace std::chrono_literals;
    const auto giveUp = std::chrono::steady_clock::now() + 1s;
    while (!condition()) {
        if (gone_.load(std::memory_order_acquire)) return false;
        if (std::chrono::steady_clock::now() > giveUp) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

void JackOutputPort::drain() const {
    if (!waitFor([this] { return jack_ringbuffer_read_space(ring_) == 0; })) return;
    // The cycle that took the last message has handed it on once the next begins.
    const uint64_t taken = cycles_.load(std::memory_order_acquire);
    (void)waitFor([&] { return cycles_.load(std::memory_order_acquire) > taken; });
}

void JackOutputPort::send(const uint8_t* bytes, size_t length) noexcept {
    sendStamped(bytes, length, clock_.frameAt(monotonicNowNs()));
}

void JackOutputPort::sendStamped(const uint8_t* bytes, size_t length,
                                 std::optional<uint32_t> stamp) noexcept {
    const Header header{static_cast<uint32_t>(length), stamp.value_or(0), stamp.has_value()};
    const size_t needed = sizeof header + length;
    // Full only when the process thread has stopped taking messages: the
    // server is gone or has thrown us out.
    if (jack_ringbuffer_write_space(ring_) < needed) return;
    jack_ringbuffer_data_t parts[2];
    jack_ringbuffer_get_write_vector(ring_, parts);
    size_t part = 0;
    size_t used = 0;
    auto put = [&](const void* from, size_t count) {
        const auto* source = static_cast<const char*>(from);
        while (count > 0) {
            const size_t room = parts[part].len - used;
            if (room == 0) {
                ++part;
                used = 0;
                continue;
            }
            const size_t now = count < room ? count : room;
            std::memcpy(parts[part].buf + used, source, now);
            used += now;
            source += now;
            count -= now;
        }
    };
    put(&header, sizeof header);
    put(bytes, length);
    // One advance: the reader never sees a header without its bytes.
    jack_ringbuffer_write_advance(ring_, needed);
}

bool JackOutputPort::lost() const noexcept {
    // Once the server is gone the client must not be asked anything.
    if (gone_.load(std::memory_order_acquire)) return true;
    // Renamed or unregistered: its client quit, and nothing takes our messages.
    return jack_port_by_name(client_, destination_.c_str()) == nullptr;
}

int JackOutputPort::process(jack_nframes_t frames, void* self) {
    auto& output = *static_cast<JackOutputPort*>(self);
    const jack_nframes_t cycleStart = jack_last_frame_time(output.client_);
    output.clock_.cycleBegan(cycleStart, monotonicNowNs());
    output.cycles_.fetch_add(1, std::memory_order_release);
    void* buffer = jack_port_get_buffer(output.port_, frames);
    jack_midi_clear_buffer(buffer);
    uint32_t earliest = 0;
    Header header;
    while (jack_ringbuffer_peek(output.ring_, reinterpret_cast<char*>(&header), sizeof header) ==
           sizeof header) {
        const auto stamp = header.stamped != 0 ? std::optional(header.stamp) : std::nullopt;
        const auto frame = placeInCycle(stamp, cycleStart, frames, earliest);
        // Due in a later cycle: it waits, and so does everything behind it.
        if (!frame) break;
        jack_midi_data_t* event = jack_midi_event_reserve(buffer, *frame, header.length);
        if (event == nullptr) {
            // The rest waits for the next cycle, unless not even an empty
            // buffer could take this message.
            if (jack_midi_get_event_count(buffer) != 0) break;
            jack_ringbuffer_read_advance(output.ring_, sizeof header + header.length);
            continue;
        }
        jack_ringbuffer_read_advance(output.ring_, sizeof header);
        jack_ringbuffer_read(output.ring_, reinterpret_cast<char*>(event), header.length);
        earliest = *frame;
    }
    return 0;
}

int JackOutputPort::xrun(void* self) {
    static_cast<JackOutputPort*>(self)->clock_.restart();
    return 0;
}

// Freewheeling, cycles run as fast as they can: the frames leave the clock.
void JackOutputPort::freewheel(int /*starting*/, void* self) {
    static_cast<JackOutputPort*>(self)->clock_.restart();
}

void JackOutputPort::serverGone(void* self) {
    static_cast<JackOutputPort*>(self)->gone_.store(true, std::memory_order_release);
}

} // namespace platform::jack_backend
