/*
 * Keeps one failure text per direction and device number in a process-wide map behind a mutex. A
 * failed open stores its text, a later successful one erases it, and text() hands out a copy. The
 * functions that touch the map take the lock themselves, so callers need none.
 */
#include "platform/midi/open_failures.h"

#include <map>
#include <mutex>
#include <utility>

namespace platform::open_failures {
namespace {

struct Failures {
    std::mutex mutex;
    std::map<std::pair<Direction, uint32_t>, std::string> texts;
};

// Built on first use; C++ guarantees a single construction even when several threads arrive
// together.
Failures& failures() {
    static Failures instance;
    return instance;
}

const char* kind(Direction direction) {
    return direction == Direction::Output ? "MIDI output" : "MIDI input";
}

} // namespace

void record(Direction direction, uint32_t device, std::string text) {
    Failures& all = failures();
    std::lock_guard lock(all.mutex);
    all.texts[{direction, device}] = std::move(text);
}

void forget(Direction direction, uint32_t device) {
    Failures& all = failures();
    std::lock_guard lock(all.mutex);
    all.texts.erase({direction, device});
}

std::string text(Direction direction, uint32_t device) {
    Failures& all = failures();
    std::lock_guard lock(all.mutex);
    auto found = all.texts.find({direction, device});
    // Empty means no failure is recorded. The copy is made while the lock is still held.
    return found == all.texts.end() ? std::string() : found->second;
}

// Every code other than MMSYSERR_NOMEM gets the "no longer there" text.
MMRESULT refuse(Direction direction, uint32_t device, MMRESULT code) {
    record(direction, device,
           code == MMSYSERR_NOMEM ? std::string("Too many MIDI devices are open")
                                  : std::string("That ") + kind(direction) + " is no longer there");
    return code;
}

std::string couldNotOpen(Direction direction, const std::string& name) {
    return std::string("The ") + kind(direction) + " \"" + name +
           "\" could not be opened: it is in use or gone";
}

} // namespace platform::open_failures
