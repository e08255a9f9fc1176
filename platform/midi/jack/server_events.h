#pragma once

// What a JACK client of ours hears from its server besides its cycles. Each
// is set up before the client is activated, and every callback comes on a
// thread of libjack's that is not the process thread.

#include "platform/midi/jack/cycle_clock.h"

#include <atomic>
#include <jack/jack.h>

namespace platform::jack_backend {

// The server's frames set against the clock anew (an xrun, freewheeling begun
// or ended, a new period length: the frame count then jumps by the difference
// of the lengths) start the cycle clock afresh; a new sample rate changes the
// length of its frames. False when the server refused one of them.
[[nodiscard]] inline bool followFrames(jack_client_t* client, CycleClock& clock) {
    const auto restart = [](void* self) {
        static_cast<CycleClock*>(self)->restart();
        return 0;
    };
    const auto newPeriod = [](jack_nframes_t, void* self) {
        static_cast<CycleClock*>(self)->restart();
        return 0;
    };
    const auto freewheel = [](int, void* self) { static_cast<CycleClock*>(self)->restart(); };
    const auto newRate = [](jack_nframes_t rate, void* self) {
        static_cast<CycleClock*>(self)->setSampleRate(rate);
        return 0;
    };
    return jack_set_xrun_callback(client, restart, &clock) == 0 &&
           jack_set_freewheel_callback(client, freewheel, &clock) == 0 &&
           jack_set_buffer_size_callback(client, newPeriod, &clock) == 0 &&
           jack_set_sample_rate_callback(client, newRate, &clock) == 0;
}

// Sets gone once the server has shut down or thrown the client out; from then
// on the client must not be asked anything but to close.
inline void noticeShutdown(jack_client_t* client, std::atomic<bool>& gone) {
    jack_on_shutdown(
        client,
        [](void* flag) {
            static_cast<std::atomic<bool>*>(flag)->store(true, std::memory_order_release);
        },
        &gone);
}

} // namespace platform::jack_backend
