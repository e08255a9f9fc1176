#pragma once

// A JACK MIDI output port of our own. Each message is stamped with the frame
// of the moment it is due (of its sending, when it has no time of its own)
// and placed one JACK period after that frame: every message leaves exactly
// one period after its time, whatever the phase of the cycle it was sent in.
// RtMidi's JACK output puts each at the start of the next cycle instead, and
// waits for room in its ring, forever once the server is gone (nothing drains
// it any more); the timer thread must never wait: here a message that finds
// no room is lost, and counted.
//
// The process thread takes every message from the ring each cycle and keeps
// the short ones not yet due, the soonest first, so that a message sent after
// another but due before it (a key played now, behind accompaniment due a
// step later) leaves first. A system-exclusive message is sent for now and
// waits at the head of the ring for its frame, a period at most, and for a
// cycle whose buffer has room for all of it: it leaves as one event.
//
// A server that runs no cycle for a while (stopped, not gone) holds up
// nothing: waits for its cycles give up, the port's close waits for libjack a
// bounded time, and after a server that stalled goes on, what fell due
// meanwhile does not leave in a burst (see cycle()).

#include "platform/midi/jack/byte_ring.h"
#include "platform/midi/jack/client_life.h"
#include "platform/midi/jack/due_stamps.h"
#include "platform/midi/jack/pending_messages.h"
#include "platform/midi/jack/sysex_assembly.h"
#include "platform/midi/message_port.h"

#include <atomic>
#include <cstdint>
#include <jack/jack.h>
#include <memory>
#include <optional>
#include <string>

namespace platform::jack_backend {

class JackOutputPort final : public midi_backend::MessagePort {
public:
    // Connected to the named input port, and past its first cycle; null when
    // the port or the server is not there.
    [[nodiscard]] static std::unique_ptr<JackOutputPort> open(const std::string& portName);

    // Not yet connected: open() connects it.
    explicit JackOutputPort(std::string destination);
    ~JackOutputPort() override;
    JackOutputPort(const JackOutputPort&) = delete;
    JackOutputPort& operator=(const JackOutputPort&) = delete;

    // The sending calls are for one thread at a time: the ring has a single
    // writer. MessagePortOutput hands the port to one sender at a time (the
    // timer thread, or the user-interface thread with a reset or a long
    // message), which keeps that true.
    //
    // Stamped with the frame of this moment.
    void send(const uint8_t* bytes, size_t length) noexcept override;
    // A piece of a system-exclusive message: it leaves, for now, once its
    // last piece has come.
    void sendLong(const uint8_t* bytes, size_t length) noexcept override;
    bool placesInTime() const noexcept override { return true; }
    // Stamped with the frame of dueNs (CLOCK_MONOTONIC); a long message, for now.
    void sendAt(const uint8_t* bytes, size_t length, int64_t dueNs) noexcept override;
    // Stamped with the given frame, for now; none puts it at the start of the
    // next cycle.
    void sendStamped(const uint8_t* bytes, size_t length, std::optional<uint32_t> stamp) noexcept;

    // What was sent for a time later than this moment: note-offs leave at
    // this moment instead (one period on, as every message, and after
    // everything due by then, a frame later), the rest is dropped. What was due by now, or
    // sent for now, leaves as it would have. Returns once the process thread
    // has seen to it, or a second has passed, or the server has gone. Any
    // thread but the real-time ones. A message sent meanwhile would be
    // judged with the rest: MessagePortOutput keeps the turn to send
    // throughout.
    void cancelScheduled() noexcept override;
    // Any thread: messages still in the ring or kept for their frame.
    bool hasScheduled() const noexcept override;
    // The server is gone, or the port we send to is.
    bool lost() const noexcept override;
    // The server has run no cycle for two seconds: stopped, or hung.
    bool stalled() const noexcept override;
    // Messages lost on the way: the ring full, a system-exclusive message too
    // long for a buffer or never ended, a note-on fallen due while the server
    // stalled.
    MidiOutDropped dropped() const noexcept override;
    // Messages that left at the end of a cycle before their frame's, because
    // more were waiting for theirs than the process thread can keep.
    [[nodiscard]] uint64_t sentEarly() const noexcept {
        return sentEarly_.load(std::memory_order_relaxed);
    }

private:
    friend class ClientLife<JackOutputPort>;
    using Life = ClientLife<JackOutputPort>;
    struct Header;
    struct Waiting;
    struct Cycle;
    // A cancel under way: its moment, and the frame by which everything it
    // keeps as it was is due (the note-offs it moves go a frame later). That
    // is the frame of its moment, unless a message kept was stamped later, by
    // an estimate of the frames that has moved since.
    struct Cancel {
        int64_t ns;
        uint32_t keptBy;
    };

    // Opens its client and port and connects it to the destination; false
    // when the server or the destination is not there.
    [[nodiscard]] bool connect();
    // The sender's: the frame to stamp a message due then with, and the
    // estimate of the frames it comes from.
    struct Stamp {
        std::optional<uint32_t> frame;
        uint32_t epoch;
    };
    [[nodiscard]] Stamp stampFor(int64_t dueNs) noexcept;
    void enqueue(const uint8_t* bytes, size_t length, Stamp stamp, int64_t dueNs) noexcept;
    void countDropped(const uint8_t* bytes, size_t length) noexcept;
    // The process thread's side: a cycle that began at nowNs, gapNs after the
    // one before (0 for the first).
    void cycle(jack_nframes_t frames, int64_t nowNs, int64_t gapNs) noexcept;
    void goOnAfterStall(const Cycle& cycle) noexcept;
    [[nodiscard]] bool rejudged(const Cycle& cycle, int64_t dueNs, bool& stamped, uint32_t& stamp,
                                const uint8_t* bytes, size_t length) noexcept;
    [[nodiscard]] std::optional<Waiting> ringHead(const Cycle& cycle) noexcept;
    [[nodiscard]] std::optional<PendingMessage> pendingOf(const Cycle& cycle,
                                                          const Waiting& head) noexcept;
    void takeFromRing(const Cycle& cycle) noexcept;
    void writeDue(Cycle& cycle) noexcept;
    void writeOverflow(Cycle& cycle) noexcept;
    void startCancel(const Cycle& cycle) noexcept;
    [[nodiscard]] bool keptThroughCancel(PendingMessage& message) noexcept;
    void finishCancel() noexcept;
    [[nodiscard]] bool put(Cycle& cycle, uint32_t frame, const uint8_t* bytes,
                           size_t length) noexcept;
    [[nodiscard]] bool putLong(Cycle& cycle, uint32_t frame, const Waiting& head) noexcept;
    void popPending() noexcept;

    // True once the condition holds; false when a second has passed first or
    // the server has gone.
    template <typename Condition> bool waitFor(Condition condition) const;
    // Lets what was sent last (the notes-off of a reset) leave before the
    // port goes, as long as the server takes it.
    void drain() const;

    // Made first and let go last: what libjack's threads reach.
    const std::shared_ptr<Life> life_;
    jack_client_t* client_ = nullptr;
    jack_port_t* port_ = nullptr;
    const std::string destination_;
    // Each message as a header and its bytes; written by one sender at a
    // time, read by the JACK process thread.
    ByteRing ring_;
    // The process thread's: a long message, copied out of the ring for libjack.
    std::unique_ptr<uint8_t[]> longMessage_;
    // The sender's.
    DueStamps dueStamps_;
    uint32_t stampsEpoch_ = 0;
    SysexAssembly sysex_;
    // Raised by the process thread when a stall has made the frames' estimate
    // start afresh: stamps of an earlier epoch are judged again by their due
    // times.
    std::atomic<uint32_t> epoch_{0};
    // The process thread's; held_ tells other threads its size.
    PendingMessages pending_;
    std::atomic<size_t> held_{0};
    bool active_ = false;
    std::atomic<uint64_t> cycles_{0};
    std::atomic<uint64_t> sentEarly_{0};
    std::atomic<uint64_t> droppedNotes_{0};
    std::atomic<uint64_t> droppedOthers_{0};
    // Cancels asked for by other threads (the latest at cancelNs_), and those
    // the process thread has seen to. While one is under way (cancel_), each
    // message is judged as it is taken from the ring, until the ring is empty.
    std::atomic<uint32_t> cancelsAsked_{0};
    std::atomic<int64_t> cancelNs_{0};
    std::atomic<uint32_t> cancelsAnswered_{0};
    std::optional<Cancel> cancel_;
    uint32_t cancelling_ = 0;
};

} // namespace platform::jack_backend
