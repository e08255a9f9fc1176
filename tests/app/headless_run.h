/*
 * Runs the headless player inside the test's own process and hands back what it printed and how it
 * ended. PlayWith parses the arguments, gives the player two in-memory streams, and copies their
 * text, the exit status and the stop signal into an Outcome. It returns once the run is over, so a
 * test that must act during a song calls it on another thread and watches the output through
 * WaitFor with Received or NoteOnsOn. The fixture clears the virtual devices around a test and
 * keeps the ids that those helpers take.
 */
#pragma once

// The headless player run in the test's process on virtual devices: what it
// prints, what its output receives.

#include "app/command_line.h"
#include "app/headless.h"
#include "platform/midi/virtual_midi.h"
#include "tests/midi/file/smf_bytes.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

inline constexpr uint32_t kMidiStart = 0xFA;
inline constexpr uint32_t kMidiStop = 0xFC;

// What a stream written to collects.
class Captured {
public:
    Captured() : stream_(open_memstream(&text_, &size_)) {}
    ~Captured() {
        // Closing comes first: it may still flush into the buffer, which is then the caller's to
        // free.
        std::fclose(stream_);
        std::free(text_);
    }
    Captured(const Captured&) = delete;
    Captured& operator=(const Captured&) = delete;

    std::FILE* Stream() const { return stream_; }
    std::string Text() {
        // The flush is what brings text_ and size_ up to date with the writes so far.
        std::fflush(stream_);
        return std::string(text_, size_);
    }

private:
    char* text_ = nullptr;
    size_t size_ = 0;
    // Declared last, so that the initializers of text_ and size_ run before open_memstream gets
    // their addresses.
    std::FILE* stream_;
};

struct Outcome {
    int status = -1;
    int signal = 0; // the stop signal that ended the run
    std::string out;
    std::string err;
};

inline Outcome PlayWith(const QStringList& arguments) {
    QString error;
    const auto commandLine = ParseCommandLine(arguments, error);
    EXPECT_TRUE(commandLine) << error.toStdString();
    if (!commandLine) return {};
    Captured out;
    Captured err;
    Outcome run;
    const HeadlessEnd end = PlayHeadless(*commandLine, out.Stream(), err.Stream());
    run.status = end.status;
    run.signal = end.signal;
    run.out = out.Text();
    run.err = err.Text();
    return run;
}

template <typename Done>
bool WaitFor(Done done, std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline bool Received(uint32_t device, uint32_t message) {
    for (const auto& received : platform::virtual_midi::receivedBy(device)) {
        if (!received.isLong && received.shortMessage == message) return true;
    }
    return false;
}

inline size_t NoteOnsOn(uint32_t device, uint8_t status) {
    size_t count = 0;
    for (const auto& received : platform::virtual_midi::receivedBy(device)) {
        const uint32_t m = received.shortMessage;
        // A note on with velocity 0 is a note off and is not counted. 0x502892 counts for status
        // 0x92: note 0x28, velocity 0x50.
        count += !received.isLong && (m & 0xFF) == status && (m >> 16 & 0x7F) != 0;
    }
    return count;
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    // "a\nb\n" gives two lines: a final newline adds no empty one, and text left after the last
    // newline still counts.
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

inline QString PathOf(const TempFile& file) {
    return QString::fromUtf8(file.path());
}

class HeadlessTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::virtual_midi::useOnlyVirtualDevices();
        platform::virtual_midi::removeAll();
    }
    void TearDown() override { platform::virtual_midi::removeAll(); }

    void AddDevices(const std::vector<std::string>& outputs,
                    const std::vector<std::string>& inputs) {
        for (const auto& name : outputs)
            outputs_.push_back(platform::virtual_midi::createOutput(name));
        for (const auto& name : inputs)
            inputs_.push_back(platform::virtual_midi::createInput(name));
    }

    std::vector<uint32_t> outputs_;
    std::vector<uint32_t> inputs_;
};
