#pragma once

namespace platform::rtmidi_backend {

// True when a JACK server takes clients. Never starts one: sets
// JACK_NO_START_SERVER for the whole process unless the user set it.
[[nodiscard]] bool jackServerRunning();

} // namespace platform::rtmidi_backend
