#include "platform/midi/jack/jack_output_port.h"

#include "platform/midi/client_name.h"
#include "platform/midi/jack/client_close.h"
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

// The longest system-exclusive message: half of what a JACK MIDI buffer holds
// (32 KB), so that it still finds room in a cycle beside the short messages
// due before it.
constexpr size_t kLongestLong = 16 * 1024;

// A server that began no cycle for this long has stalled (or was stopped):
// what fell due meanwhile is judged again when it goes on. A note-on later
// than kLateNs by then is dropped, since a note that late is no longer part of
// the music; everything else still goes (note-offs, controllers, programs,
// system exclusive), so that no note hangs and the sound is as the song has
// set it by now.
constexpr int64_t kStallGapNs = 100'000'000;
constexpr int64_t kLateNs = 100'000'000;

bool endsNote(const uint8_t* bytes, size_t length) {
    const uint8_t kind = bytes[0] & 0xF0;
    return kind == 0x80 || (kind == 0x90 && length == 3 && bytes[2] == 0);
}

bool isNote(const uint8_t* bytes) {
    const uint8_t kind = bytes[0] & 0xF0;
    return kind == 0x80 || kind == 0x90;
}

bool startsNote(const uint8_t* bytes, size_t length) {
    return isNote(bytes) && !endsNote(bytes, length);
}

} // namespace

struct JackOutputPort::Header {
    uint32_t length = 0;
    uint32_t stamp = 0;
    int64_t dueNs = 0;  // as PendingMessage::dueNs
    uint32_t epoch = 0; // of the frames' estimate the stamp comes from
    bool stamped = false;
};

// The message at the head of the ring: its header and its first bytes, and
// whether it is a note-on that a stall has made too late to play.
struct JackOutputPort::Waiting {
    Header header;
    uint8_t bytes[3] = {};
    bool tooLate = false;

    [[nodiscard]] bool isLong() const { return header.length >= kShortestLong; }
};

struct JackOutputPort::Cycle {
    void* buffer;
    uint32_t start;
    uint32_t frames;
    int64_t beganNs = 0;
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
    : life_(std::make_shared<Life>(*this)), destination_(std::move(destination)), ring_(kRingBytes),
      longMessage_(std::make_unique<uint8_t[]>(kRingBytes)), sysex_(kLongestLong) {}

bool JackOutputPort::connect() {
    client_ = openClient(midi_backend::kClientName);
    if (client_ == nullptr || jack_port_by_name(client_, destination_.c_str()) == nullptr) {
        return false;
    }
    port_ = jack_port_register(client_, "MIDI out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    if (port_ == nullptr) return false;
    life_->clock.setSampleRate(jack_get_sample_rate(client_));
    life_->clearsOnItsOwn(port_);
    noticeShutdown(client_, life_->gone);
    if (!followFrames(client_, life_->clock) ||
        jack_set_process_callback(client_, &Life::process, life_.get()) != 0) {
        return false;
    }
    life_->awaitCyclesFrom(monotonicNowNs());
    if (jack_activate(client_) != 0) return false;
    active_ = true;
    return jack_connect(client_, jack_port_name(port_), destination_.c_str()) == 0;
}

JackOutputPort::~JackOutputPort() {
    // A client that never became active runs no cycle that could drain it.
    if (active_) drain();
    // From here on a cycle empties the buffer without the port; the rest of
    // the life stays until libjack has let the client go.
    life_->letGo();
    if (client_ != nullptr) (void)closeWithin(client_, life_, life_->closeLimit());
}

template <typename Condition> bool JackOutputPort::waitFor(Condition condition) const {
    using namespace std::chrono_literals;
    const auto giveUp = std::chrono::steady_clock::now() + 1s;
    while (!condition()) {
        if (life_->gone.load(std::memory_order_acquire)) return false;
        // A stopped server would keep the wait for the whole second.
        if (life_->quietFor(kQuietNs)) return false;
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

JackOutputPort::Stamp JackOutputPort::stampFor(int64_t dueNs) noexcept {
    // The epoch first: a newer one is seen with the estimate it came with.
    const uint32_t epoch = epoch_.load(std::memory_order_acquire);
    if (epoch != stampsEpoch_) {
        // Frames counted afresh may lie behind every stamp before.
        dueStamps_ = DueStamps{};
        stampsEpoch_ = epoch;
    }
    return {dueStamps_.stamp(life_->clock.frameAt(dueNs), dueNs), epoch};
}

void JackOutputPort::send(const uint8_t* bytes, size_t length) noexcept {
    const int64_t now = monotonicNowNs();
    enqueue(bytes, length, stampFor(now), now);
}

void JackOutputPort::sendLong(const uint8_t* bytes, size_t length) noexcept {
    const auto taken = sysex_.take(std::span(bytes, length));
    droppedOthers_.fetch_add(taken.dropped, std::memory_order_relaxed);
    if (!taken.whole.empty()) send(taken.whole.data(), taken.whole.size());
}

void JackOutputPort::sendAt(const uint8_t* bytes, size_t length, int64_t dueNs) noexcept {
    // Only short messages have times of their own; a long one waits at the
    // head of the ring, where one due much later would hold up everything.
    if (length >= kShortestLong) return send(bytes, length);
    enqueue(bytes, length, stampFor(dueNs), dueNs);
}

void JackOutputPort::sendStamped(const uint8_t* bytes, size_t length,
                                 std::optional<uint32_t> stamp) noexcept {
    enqueue(bytes, length, {stamp, epoch_.load(std::memory_order_acquire)}, monotonicNowNs());
}

void JackOutputPort::enqueue(const uint8_t* bytes, size_t length, Stamp stamp,
                             int64_t dueNs) noexcept {
    if (length == 0) return;
    const Header header{static_cast<uint32_t>(length), stamp.frame.value_or(0), dueNs, stamp.epoch,
                        stamp.frame.has_value()};
    // Full when the process thread has stopped taking messages (the server
    // stalled, is gone or has thrown us out), or when more were sent at once
    // than the ring holds.
    if (!ring_.write({std::span(reinterpret_cast<const uint8_t*>(&header), sizeof header),
                      std::span(bytes, length)})) {
        countDropped(bytes, length);
    }
}

void JackOutputPort::countDropped(const uint8_t* bytes, size_t length) noexcept {
    (length <= 3 && isNote(bytes) ? droppedNotes_ : droppedOthers_)
        .fetch_add(1, std::memory_order_relaxed);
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
    if (life_->gone.load(std::memory_order_acquire)) return false;
    // A message moves from the ring to the pending ones with held_ raised
    // before the ring lets it go: seen gone from the ring, it is seen held.
    return !ring_.empty() || held_.load(std::memory_order_acquire) != 0;
}

bool JackOutputPort::lost() const noexcept {
    // Once the server is gone the client must not be asked anything.
    if (life_->gone.load(std::memory_order_acquire)) return true;
    // Renamed or unregistered: its client quit, and nothing takes our messages.
    return jack_port_by_name(client_, destination_.c_str()) == nullptr;
}

bool JackOutputPort::stalled() const noexcept {
    return active_ && life_->quietFor(kStalledNs);
}

MidiOutDropped JackOutputPort::dropped() const noexcept {
    return {droppedNotes_.load(std::memory_order_relaxed),
            droppedOthers_.load(std::memory_order_relaxed)};
}

void JackOutputPort::cycle(jack_nframes_t frames, int64_t nowNs, int64_t gapNs) noexcept {
    const jack_nframes_t start = jack_last_frame_time(client_);
    // After a stall the frames, stopped with the server, lie behind the clock:
    // the estimate starts afresh from this cycle.
    const bool stalled = gapNs >= kStallGapNs;
    if (stalled) life_->clock.restart();
    life_->clock.cycleBegan(start, nowNs);
    cycles_.fetch_add(1, std::memory_order_release);
    Cycle cycle{jack_port_get_buffer(port_, frames), start, frames, nowNs};
    jack_midi_clear_buffer(cycle.buffer);
    if (stalled) goOnAfterStall(cycle);
    startCancel(cycle);
    writeDue(cycle);
    writeOverflow(cycle);
    finishCancel();
}

// Every stamp made so far counts frames the stall has left behind: the
// senders stamp afresh from now on, and what waits is judged again.
void JackOutputPort::goOnAfterStall(const Cycle& cycle) noexcept {
    epoch_.fetch_add(1, std::memory_order_release);
    pending_.keepIf([&](PendingMessage& message) {
        bool stamped = true;
        if (!rejudged(cycle, message.dueNs, stamped, message.stamp, message.bytes,
                      message.length)) {
            droppedNotes_.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        return true;
    });
    held_.store(pending_.size(), std::memory_order_release);
}

// A message stamped before the latest stall, by its due time: false for a
// note-on that is too late, else its stamp on the frames as they are counted
// now.
bool JackOutputPort::rejudged(const Cycle& cycle, int64_t dueNs, bool& stamped, uint32_t& stamp,
                              const uint8_t* bytes, size_t length) noexcept {
    const int64_t periodNs =
        life_->clock.momentOf(cycle.start + cycle.frames) - life_->clock.momentOf(cycle.start);
    if (cycle.beganNs - periodNs - dueNs > kLateNs && length <= 3 && startsNote(bytes, length)) {
        return false;
    }
    const auto frame = life_->clock.frameAt(dueNs);
    stamped = frame.has_value();
    stamp = frame.value_or(0);
    return true;
}

std::optional<JackOutputPort::Waiting> JackOutputPort::ringHead(const Cycle& cycle) noexcept {
    const size_t readable = ring_.readable();
    if (readable < sizeof(Header)) return std::nullopt;
    Waiting head;
    ring_.peek(0, &head.header, sizeof head.header);
    ring_.peek(sizeof head.header, head.bytes, std::min<size_t>(head.header.length, 3));
    Header& header = head.header;
    if (header.epoch != epoch_.load(std::memory_order_relaxed)) {
        head.tooLate =
            !rejudged(cycle, header.dueNs, header.stamped, header.stamp, head.bytes, header.length);
    }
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
        const auto head = ringHead(cycle);
        if (!head || head->isLong()) return;
        if (head->tooLate) {
            droppedNotes_.fetch_add(1, std::memory_order_relaxed);
        } else if (const auto message = pendingOf(cycle, *head)) {
            (void)pending_.push(*message);
        }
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
        const auto head = ringHead(cycle);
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
    while (const auto head = ringHead(cycle)) {
        if (head->isLong()) return;
        if (head->tooLate) {
            droppedNotes_.fetch_add(1, std::memory_order_relaxed);
        } else if (const auto message = pendingOf(cycle, *head)) {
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
    Cancel cancel{ns, life_->clock.frameAt(ns).value_or(cycle.start)};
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

// True when the message is done with: written at the frame, or dropped (and
// counted) for being longer than even an empty buffer takes. False when it
// must wait for the next cycle's buffer, which it then has to itself: a long
// message leaves whole. libjack copies the bytes in itself, so that the
// buffer is handed on to the clients we send to with barriers of its own.
bool JackOutputPort::put(Cycle& cycle, uint32_t frame, const uint8_t* bytes,
                         size_t length) noexcept {
    if (jack_midi_event_write(cycle.buffer, frame, bytes, length) != 0) {
        if (jack_midi_get_event_count(cycle.buffer) != 0) return false;
        countDropped(bytes, length);
        return true;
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
