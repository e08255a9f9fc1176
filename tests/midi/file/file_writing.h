/*
 * Helpers for tests that write MIDI files, either whole songs through CSongFile or at the lower
 * level through SmfOpen, and then read the bytes back. WriteSong builds its tracks with Fill,
 * registers them all with the file and then writes them in order. FileSizeLimit makes writes fail
 * part way for as long as it is in scope.
 */
#pragma once

#include "midi/file/smf_file.h"
#include "midi/file/song_file.h"
#include "midi/file/song_track.h"
#include "tests/midi/file/smf_bytes.h"

#include <algorithm>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <vector>

inline MidiEvent Event(uint32_t time, uint8_t status, uint8_t data1 = 0, uint8_t data2 = 0,
                       uint8_t data3 = 0) {
    return {time, status, data1, data2, data3};
}

// Room must be reserved before the slots are written, and the count is set last, once they hold
// events. A failed assertion returns from this helper only; the caller goes on.
inline void Fill(CSongTrack& track, const std::vector<MidiEvent>& events) {
    ASSERT_TRUE(track.Reserve(uint32_t(events.size())));
    std::copy(events.begin(), events.end(), track.EventSlots());
    track.SetCount(uint32_t(events.size()));
}

struct SongPart {
    std::string name; // empty: none
    std::vector<MidiEvent> events;
};

// Writes the parts as a file's tracks through CSongFile, names as their
// first events.
inline void WriteSong(const char* path, const std::vector<SongPart>& parts) {
    CSongFile file;
    ASSERT_TRUE(file.Open(path, 'w', 1));
    // The file is handed raw pointers, so this vector must own the tracks until Close. Holding
    // them by unique_ptr keeps their addresses fixed while the vector grows.
    std::vector<std::unique_ptr<CSongTrack>> tracks;
    for (const SongPart& part : parts) {
        tracks.push_back(std::make_unique<CSongTrack>());
        Fill(*tracks.back(), part.events);
        file.AddTrack(tracks.back().get());
    }
    // A second loop, so that every track is added before the first one is written.
    for (size_t i = 0; i < parts.size(); ++i) {
        if (!parts[i].name.empty()) {
            ASSERT_TRUE(file.WriteMeta(tracks[i].get(), 0x03,
                                       reinterpret_cast<const uint8_t*>(parts[i].name.c_str()), 0));
        }
        ASSERT_TRUE(file.WriteTrack(tracks[i].get()));
    }
    ASSERT_TRUE(file.Close());
}

inline SmfFile* OpenForWriting(const char* path, int16_t format) {
    // Starts at -1 so that the 0 checked below can only come from SmfOpen.
    int16_t tracks = -1;
    SmfFile* file = SmfOpen(path, &format, 'w', &tracks);
    if (file != nullptr) {
        EXPECT_EQ(tracks, 0);
    }
    return file;
}

// A file that cannot be opened gives an empty result, the same as an empty file.
inline Bytes FileBytes(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Files of this process cannot grow past the limit while it lasts, as on a
// full disk: writes beyond it fail instead of raising SIGXFSZ.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        // The signal is ignored before the limit is set, so no write can meet the limit while
        // SIGXFSZ would still end the process.
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limit = previous_;
        // Only the soft limit is lowered; the hard limit stays, so the destructor may raise it
        // again without privileges.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};
