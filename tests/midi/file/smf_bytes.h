/*
 * Builds Standard MIDI Files byte by byte and puts them on disk, so that a test can give a loader
 * a real path. Integers go into chunks, chunks join into a whole file, and TempFile writes the
 * result out and deletes it at the end of its scope. A test that needs a malformed file can step
 * in at a lower level and declare a length that its data doesn't match.
 */
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <unistd.h>
#include <vector>

using Bytes = std::vector<uint8_t>;

// Takes the highest of the width low bytes first: 480 with width 2 shifts by 8, then 0, and
// appends 01 E0.
inline void AppendBigEndian(Bytes& out, uint32_t value, int width) {
    for (int shift = 8 * (width - 1); shift >= 0; shift -= 8)
        out.push_back(uint8_t(value >> shift));
}

// A chunk whose header declares length, whatever data holds.
inline Bytes ChunkDeclaring(const char tag[4], uint32_t length, const Bytes& data) {
    // Stops after four characters, so a string literal's terminating null stays out of the chunk.
    Bytes out(tag, tag + 4);
    AppendBigEndian(out, length, 4);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

inline Bytes Chunk(const char tag[4], const Bytes& data) {
    return ChunkDeclaring(tag, uint32_t(data.size()), data);
}

inline Bytes Header(uint16_t format, uint16_t tracks, uint16_t division) {
    Bytes data;
    AppendBigEndian(data, format, 2);
    AppendBigEndian(data, tracks, 2);
    AppendBigEndian(data, division, 2);
    return Chunk("MThd", data);
}

// A whole file: a header declaring as many tracks as given, then one chunk each.
inline Bytes Smf(std::initializer_list<Bytes> tracks, uint16_t format = 1,
                 uint16_t division = 480) {
    Bytes out = Header(format, uint16_t(tracks.size()), division);
    for (const Bytes& track : tracks) {
        const Bytes chunk = Chunk("MTrk", track);
        out.insert(out.end(), chunk.begin(), chunk.end());
    }
    return out;
}

// The left operand is a copy, so a shared constant can stand on either side unchanged.
inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A file in the test's temporary folder, removed with the object.
class TempFile {
public:
    explicit TempFile(const Bytes& bytes) {
        // Keeps paths apart within one process, as the process id does between processes running
        // at once.
        static int serial = 0;
        path_ = (std::filesystem::temp_directory_path() /
                 ("varnel-" + std::to_string(::getpid()) + "-" + std::to_string(serial++) + ".mid"))
                    .string();
        std::FILE* out = std::fopen(path_.c_str(), "wb");
        if (out != nullptr) {
            if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), out);
            std::fclose(out);
        }
    }
    ~TempFile() { std::remove(path_.c_str()); }
    // A copy would remove the same path a second time, or while the other object still needs it.
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const char* path() const { return path_.c_str(); }

private:
    std::string path_;
};
