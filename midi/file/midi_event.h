#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// A timed MIDI message. The four message bytes follow the time so that, read as
// one little-endian word, they are the packed short message a device takes.
struct MidiEvent {
    uint32_t time;
    uint8_t status;
    uint8_t data1;
    uint8_t data2;
    uint8_t data3;
};

static_assert(sizeof(MidiEvent) == 8);
static_assert(offsetof(MidiEvent, status) == 4);
static_assert(offsetof(MidiEvent, data1) == 5);
static_assert(offsetof(MidiEvent, data2) == 6);
static_assert(offsetof(MidiEvent, data3) == 7);
static_assert(std::endian::native == std::endian::little,
              "the packed short message relies on a little-endian word");

// Time of an event that is to be sent at once rather than queued.
inline constexpr uint32_t kMidiTimeNow = 0xFFFFFFFFu;

inline uint32_t MidiEventMessage(const MidiEvent& event) {
    uint32_t message;
    std::memcpy(&message, &event.status, sizeof message);
    return message;
}

inline MidiEvent MidiEventFromMessage(uint32_t time, uint32_t message) {
    MidiEvent event{time, 0, 0, 0, 0};
    std::memcpy(&event.status, &message, sizeof message);
    return event;
}

// Tempo events (status 0) carry microseconds per quarter note, high byte first.
inline uint32_t MidiEventTempo(const MidiEvent& event) {
    return uint32_t(event.data1) << 16 | uint32_t(event.data2) << 8 | event.data3;
}
