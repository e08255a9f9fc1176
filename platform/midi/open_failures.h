#pragma once

// Why the last open of each device failed, kept until the user-interface side
// asks (midiOutGetOpenFailure, midiInGetOpenFailure).

#include "platform/midi/device_registry.h"
#include "platform/midi/midi_backend.h"
#include "platform/midi/midi_service.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

namespace platform::open_failures {

using midi_registry::Direction;

void record(Direction direction, uint32_t device, std::string text);
void forget(Direction direction, uint32_t device);
[[nodiscard]] std::string text(Direction direction, uint32_t device);

// Records why the device lists refused an open (no such device, too many open)
// and returns the code.
[[nodiscard]] MMRESULT refuse(Direction direction, uint32_t device, MMRESULT code);
// What is recorded when a backend gives no reason of its own.
[[nodiscard]] std::string couldNotOpen(Direction direction, const std::string& name);

// Opens a listed device through its backend; a null result has its reason
// recorded. Whatever the open throws (a thread that cannot start, memory that
// cannot be had) stops here: it is the open's failure, in its own words.
template <typename Connection, typename Open>
[[nodiscard]] std::unique_ptr<Connection> openListed(Direction direction, uint32_t device,
                                                     const std::string& name, Open open) {
    std::unique_ptr<Connection> connection;
    try {
        connection = open();
    } catch (const std::exception& error) {
        record(direction, device, error.what());
        return nullptr;
    } catch (...) {
        record(direction, device, couldNotOpen(direction, name));
        return nullptr;
    }
    if (connection) {
        forget(direction, device);
    } else {
        record(direction, device, couldNotOpen(direction, name));
    }
    return connection;
}

} // namespace platform::open_failures
