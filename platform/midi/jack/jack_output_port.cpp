#include "platform/midi/jack/jack_output_port.h"

#include "platform/midi/client_name.h"
#include "platform/midi/jack/frame_placement.h"
#include "platform/midi/jack/jack_client.h"
#include "platform/midi/jack/server_events.h"

#include <chrono>
#include <cstring>
#include <jack/midiport.h>
#include <span>
#include <thread>

namespace platform::jack_backend {
namespace {

// Room for sixteen buffers of system exclusive, and thousands of short messages.
constexpr size_t kRingBytes = 1 << 16;
// Messages this long or longer (system exclusive) are not kept among the
// pending ones: each waits at the head of the ring for its frame.
constexpr size_t kShortestLong = 4;

bool endsNote(const uint8_t* bytes, size_t length) {
    const uint8_t kind = bytes[0] & 0xF0;
    return kind == 0x80 || (kind == 0x90 && length == 3 && bytes[2] == 0);
}

} // namespace

struct JackOutputPort::Header {
    uint32_t length = 0;
    uint32_t stamp = 0;
    int64_t dueNs = 0; // as PendingMessage::dueNs
    bool stamped = false;
};

// The message at the head of the ring: its header and its first bytes.
struct JackOutputPort::Waiting {
    Header header;
    uint8_t bytes[3] = {};

    [[nodiscard]] bool isLong() const { return header.length >= kShortestLong; }
};

struct JackOutputPort::Cycle {
    void* buffer;
    uint32_t start;
    uint32_t frames;
    uint32_t earliest = 0; // the frame of the message written last

    // The stamp a message waits by: its own, or when it has none, is late or
    // is broken, that of a message due at the cycle's first frame. So every
    // stamp kept lies within a few seconds of the cycle, and any two compare.
    [[nodiscard]] uint32_t keptStamp(const Header& header) const {
        const auto stamp = header.stamped ? std::optional(header.stamp) : std::nullopt;
        const auto frame = placeInCycle(stamp, start, frames, 0);
        return frame ? start - frames + *frame : header.stamp;
    }
};

std::unique_ptr<JackOutputPort> JackOutputPort::open(const std::string& portName) {
    // Made before its client: libjack's threads, started as the client
    // opens, then see all of it.
    auto opened = std::make_unique<JackOutputPort>(portName);
    if (!opened->connect()) return nullptr;
    // Until the first cycle there is no frame to stamp with.
    (void)opened->waitFor([&] { return opened->cycles_.load(std::memory_order_acquire) != 0; });
    return opened;
}

JackOutputPort::JackOutputPort(std::string destination)
    : destination_(std::move(destination)), ring_(kRingBytes),
      longMessage_(std::make_unique<uint8_t[]>(kRingBytes)) {}

bool JackOutputPort::connect() {
    client_ = openClient(midi_backend::kClientName);
    if (client_ == nullptr || jack_port_by_name(client_, destination_.c_str()) == nullptr) {
        return false;
    }
    port_ = jack_port_register(client_, "MIDI out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    if (port_ == nullptr) return false;
    clock_.setSampleRate(jack_get_sample_rate(client_));
    noticeShutdown(client_, gone_);
    if (!followFrames(client_, clock_) ||
        jack_set_process_callback(client_, &JackOutputPort::process, this) != 0 ||
        jack_activate(client_) != 0) {
        return false;
    }
    active_ = true;
    return jack_connect(client_, jack_port_name(port_), destination_.c_str()) == 0;
}

JackOutputPort::~JackOutputPort() {
    // A client that never became active runs no cycle that could drain it.
    if (active_) drain();
    // Closing the client ends its process thread before the ring goes.
    if (client_ != nullptr) jack_client_close(client_);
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
    if (!waitFor([this] { return !hasScheduled(); })) return;
    // The cycle that wrote the last message has handed it on once the next begins.
    const uint64_t written = cycles_.load(std::memory_order_acquire);
    (void)waitFor([&] { return cycles_.load(std::memory_order_acquire) > written; });
}

void JackOutputPort::send(const uint8_t* bytes, size_t length) noexcept {
    const int64_t now = monotonicNowNs();
    enqueue(bytes, length, dueStamps_.stamp(clock_.frameAt(now), now), now);
}

void JackOutputPort::sendAt(const uint8_t* bytes, size_t length, int64_t dueNs) noexcept {
    // Only short messages have times of their own; a long one waits at the
    // head of the ring, where one due much later would hold up everything.
    if (length >= kShortestLong) return send(bytes, length);
    enqueue(bytes, length, dueStamps_.stamp(clock_.frameAt(dueNs), dueNs), dueNs);
}

void JackOutputPort::sendStamped(const uint8_t* bytes, size_t length,
                                 std::optional<uint32_t> stamp) noexcept {
    enqueue(bytes, length, stamp, monotonicNowNs());
}

void JackOutputPort::enqueue(const uint8_t* bytes, size_t length, std::optional<uint32_t> stamp,
                             int64_t dueNs) noexcept {
    if (length == 0) return;
    const Header header{static_cast<uint32_t>(length), stamp.value_or(0), dueNs, stamp.has_value()};
    // Full only when the process thread has stopped taking messages: the
    // server is gone or has thrown us out.
    (void)ring_.write({std::span(reinterpret_cast<const uint8_t*>(&header), sizeof header),
                       std::span(bytes, length)});
}

void JackOutputPort::cancelScheduled() noexcept {
    if (!hasScheduled()) return;
    cancelNs_.store(monotonicNowNs(), std::memory_order_relaxed);
    const uint32_t ticket = cancelsAsked_.fetch_add(1, std::memory_order_acq_rel) + 1;
    (void)waitFor([&] {
        return static_cast<int32_t>(cancelsAnswered_.load(std::memory_order_acquire) - ticket) >= 0;
    });
}

bool JackOutputPort::hasScheduled() const noexcept {
    // Once the server is gone nothing waiting will ever leave.
    if (gone_.load(std::memory_order_acquire)) return false;
    // A message moves from the ring to the pending ones with held_ raised
    // before the ring lets it go: seen gone from the ring, it is seen held.
    return !ring_.empty() || held_.load(std::memory_order_acquire) != 0;
}

bool JackOutputPort::lost() const noexcept {
    // Once the server is gone the client must not be asked anything.
    if (gone_.load(std::memory_order_acquire)) return true;
    // Renamed or unregistered: its client quit, and nothing takes our messages.
    return jack_port_by_name(client_, destination_.c_str()) == nullptr;
}

int JackOutputPort::process(jack_nframes_t frames, void* self) {
    auto& output = *static_cast<JackOutputPort*>(self);
    const jack_nframes_t start = jack_last_frame_time(output.client_);
    output.clock_.cycleBegan(start, monotonicNowNs());
    output.cycles_.fetch_add(1, std::memory_order_release);
    Cycle cycle{jack_port_get_buffer(output.port_, frames), start, frames};
    jack_midi_clear_buffer(cycle.buffer);
    output.startCancel(cycle);
    output.writeDue(cycle);
    output.writeOverflow(cycle);
    output.finishCancel();
    return 0;
}

std::optional<JackOutputPort::Waiting> JackOutputPort::ringHead() const noexcept {
    const size_t readable = ring_.readable();
    if (readable < sizeof(Header)) return std::nullopt;
    Waiting head;
    ring_.peek(0, &head.header, sizeof head.header);
    ring_.peek(sizeof head.header, head.bytes, std::min<size_t>(head.header.length, 3));
    return head;
}

// As the short message at the head of the ring waits among the pending ones;
// none when a cancel drops it.
std::optional<PendingMessage> JackOutputPort::pendingOf(const Cycle& cycle,
                                                        const Waiting& head) noexcept {
    PendingMessage message{cycle.keptStamp(head.header),
                           {},
                           static_cast<uint8_t>(head.header.length),
                           0,
                           head.header.dueNs};
    std::memcpy(message.bytes, head.bytes, sizeof message.bytes);
    if (cancel_ && !keptThroughCancel(message)) return std::nullopt;
    return message;
}

void JackOutputPort::takeFromRing(const Cycle& cycle) noexcept {
    while (!pending_.full()) {
        const auto head = ringHead();
        if (!head || head->isLong()) return;
        if (const auto message = pendingOf(cycle, *head)) (void)pending_.push(*message);
        // The ring's release makes held_ seen by whoever sees the message gone.
        held_.store(pending_.size(), std::memory_order_relaxed);
        ring_.discard(sizeof(Header) + head->header.length);
    }
}

void JackOutputPort::popPending() noexcept {
    pending_.popSoonest();
    held_.store(pending_.size(), std::memory_order_release);
}

// Soonest first, from the pending messages or the long message at the head
// of the ring; everything pending was sent before that one, so of the two with
// the same stamp the pending one goes first. Taking from the ring again after
// each message written keeps the pending ones as full as they can be.
void JackOutputPort::writeDue(Cycle& cycle) noexcept {
    for (;;) {
        takeFromRing(cycle);
        const auto head = ringHead();
        const bool longFirst = head && head->isLong() &&
                               (pending_.empty() || stampedLater(pending_.soonest().stamp,
                                                                 cycle.keptStamp(head->header)));
        if (longFirst) {
            const auto frame = placeInCycle(cycle.keptStamp(head->header), cycle.start,
                                            cycle.frames, cycle.earliest);
            if (!frame || !putLong(cycle, *frame, *head)) return;
        } else if (!pending_.empty()) {
            const PendingMessage& next = pending_.soonest();
            const auto frame = placeInCycle(next.stamp, cycle.start, cycle.frames, cycle.earliest);
            if (!frame || !put(cycle, *frame, next.bytes, next.length)) return;
            popPending();
        } else {
            return;
        }
    }
}

// The pending messages are full of ones due later than this cycle: what still
// waits in the ring leaves now rather than be lost, at its own frame when that
// is in this cycle, else at the cycle's last frame, early.
void JackOutputPort::writeOverflow(Cycle& cycle) noexcept {
    if (!pending_.full()) return;
    while (const auto head = ringHead()) {
        if (head->isLong()) return;
        if (const auto message = pendingOf(cycle, *head)) {
            const auto frame =
                placeInCycle(message->stamp, cycle.start, cycle.frames, cycle.earliest);
            if (!put(cycle, frame.value_or(cycle.frames - 1), message->bytes, message->length)) {
                return;
            }
            if (!frame) sentEarly_.fetch_add(1, std::memory_order_relaxed);
        }
        ring_.discard(sizeof(Header) + head->header.length);
    }
}

// A cancel asked for since the last cycle: the ring is taken into the pending
// messages as far as they have room, and they are judged all together; what
// remains in the ring, as it is taken. Asked for again meanwhile, it is judged
// again from the later moment.
void JackOutputPort::startCancel(const Cycle& cycle) noexcept {
    const uint32_t asked = cancelsAsked_.load(std::memory_order_acquire);
    if (asked == cancelsAnswered_.load(std::memory_order_relaxed)) return;
    cancelling_ = asked;
    takeFromRing(cycle);
    const int64_t ns = cancelNs_.load(std::memory_order_relaxed);
    // Before the clock knows its frames, from the start of this cycle.
    Cancel cancel{ns, clock_.frameAt(ns).value_or(cycle.start)};
    pending_.visit([&cancel](const PendingMessage& message) {
        if (message.dueNs <= cancel.ns && stampedLater(message.stamp, cancel.keptBy)) {
            cancel.keptBy = message.stamp;
        }
    });
    cancel_ = cancel;
    pending_.keepIf([this](PendingMessage& message) { return keptThroughCancel(message); });
    held_.store(pending_.size(), std::memory_order_release);
}

// A message sent for a time later than the cancel's moment is dropped, unless
// it ends a note: that leaves after everything kept, so never before the note
// it ends.
bool JackOutputPort::keptThroughCancel(PendingMessage& message) noexcept {
    if (message.dueNs <= cancel_->ns) {
        if (stampedLater(message.stamp, cancel_->keptBy)) cancel_->keptBy = message.stamp;
        return true;
    }
    if (!endsNote(message.bytes, message.length)) return false;
    message.stamp = cancel_->keptBy + 1;
    return true;
}

// Seen to once everything sent before it has been taken from the ring.
void JackOutputPort::finishCancel() noexcept {
    if (!cancel_ || !ring_.empty()) return;
    cancel_.reset();
    cancelsAnswered_.store(cancelling_, std::memory_order_release);
}

// True when the message is done with: written at the frame, or dropped for
// being longer than even an empty buffer takes. False when it must wait for
// the next cycle's buffer. libjack copies the bytes in itself, so that the
// buffer is handed on to the clients we send to with barriers of its own.
bool JackOutputPort::put(Cycle& cycle, uint32_t frame, const uint8_t* bytes,
                         size_t length) noexcept {
    if (jack_midi_event_write(cycle.buffer, frame, bytes, length) != 0) {
        return jack_midi_get_event_count(cycle.buffer) == 0;
    }
    cycle.earliest = frame;
    return true;
}

// As put, for the long message at the head of the ring, which it then lets go.
bool JackOutputPort::putLong(Cycle& cycle, uint32_t frame, const Waiting& head) noexcept {
    const size_t length = head.header.length;
    ring_.peek(sizeof(Header), longMessage_.get(), length);
    if (!put(cycle, frame, longMessage_.get(), length)) return false;
    ring_.discard(sizeof(Header) + length);
    return true;
}

} // namespace platform::jack_backend
