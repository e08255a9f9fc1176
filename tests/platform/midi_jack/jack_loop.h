#pragma once

// A JACK client that plays back on its output port whatever reaches its input
// port, in the same cycle at the same frame: the far end of a loop-back cable.

#include <jack/jack.h>
#include <string>

namespace varnel_test {

class JackLoop {
public:
    explicit JackLoop(const char* name);
    ~JackLoop();
    JackLoop(const JackLoop&) = delete;
    JackLoop& operator=(const JackLoop&) = delete;

    [[nodiscard]] bool running() const { return client_ != nullptr; }
    // Full names, as the system lists them.
    [[nodiscard]] std::string inputName() const;
    [[nodiscard]] std::string outputName() const;
    void stop();

private:
    static int process(jack_nframes_t frames, void* self);

    jack_client_t* client_ = nullptr;
    jack_port_t* input_ = nullptr;
    jack_port_t* output_ = nullptr;
};

} // namespace varnel_test
