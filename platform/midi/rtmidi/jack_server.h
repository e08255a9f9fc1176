#pragma once

namespace platform::rtmidi_backend {

// True when a JACK server takes clients. Never starts one: at start-up the
// process sets JACK_NO_START_SERVER unless the user set it, and silences
// libjack's messages.
[[nodiscard]] bool jackServerRunning();

} // namespace platform::rtmidi_backend
