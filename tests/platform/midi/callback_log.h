/*
 * Records what a MIDI device callback receives so that a test can check it later from another
 * thread. The log's address travels as the callback's instance value; the static functions turn it
 * back into the log and add a notice under the mutex. The log therefore has to outlive every
 * device that may still call it.
 */
#pragma once

#include "platform/midi/midi_service.h"

#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace varnel_test {

// Collects the notices a device callback receives, with the thread they came on.
class CallbackLog {
public:
    struct Notice {
        uint32_t message;
        uintptr_t param1;
        uintptr_t param2;
        uint32_t flags; // of the header in param1, as it was in the callback
        std::thread::id thread;
    };

    static void onOutput(platform::HMIDIOUT, uint32_t message, uintptr_t instance, uintptr_t param1,
                         uintptr_t param2) {
        reinterpret_cast<CallbackLog*>(instance)->add(message, param1, param2,
                                                      message == platform::MOM_DONE);
    }

    static void onInput(platform::HMIDIIN, uint32_t message, uintptr_t instance, uintptr_t param1,
                        uintptr_t param2) {
        reinterpret_cast<CallbackLog*>(instance)->add(message, param1, param2,
                                                      message == platform::MIM_LONGDATA);
    }

    uintptr_t instance() { return reinterpret_cast<uintptr_t>(this); }

    std::vector<Notice> notices() {
        std::lock_guard lock(mutex_);
        return notices_;
    }

    // Takes no lock itself, because notices() does and the mutex is not recursive.
    std::vector<uint32_t> messages() {
        std::vector<uint32_t> kinds;
        for (const auto& notice : notices()) kinds.push_back(notice.message);
        return kinds;
    }

private:
    void add(uint32_t message, uintptr_t param1, uintptr_t param2, bool carriesHeader) {
        // Only these messages carry a header pointer in param1; in others it may be plain data and
        // must not be followed. The flags are copied here because the header can change after the
        // callback.
        uint32_t flags = carriesHeader ? reinterpret_cast<platform::MIDIHDR*>(param1)->flags : 0;
        std::lock_guard lock(mutex_);
        notices_.push_back({message, param1, param2, flags, std::this_thread::get_id()});
    }

    std::mutex mutex_;
    std::vector<Notice> notices_;
};

} // namespace varnel_test
