#pragma once

// The thread on which device callbacks run, one after another in the order they
// were queued. Only the user-interface side queues work here; real-time threads
// never do.

#include <functional>

namespace platform::midi_service {

void post(std::function<void()> task);
// Runs the task on the service thread and returns when it has run; runs it at
// once when called from the service thread itself.
void runAndWait(std::function<void()> task);
// Returns when every task queued so far has run.
void waitIdle();
[[nodiscard]] bool onServiceThread();

} // namespace platform::midi_service
