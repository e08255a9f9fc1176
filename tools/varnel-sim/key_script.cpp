/*
 * Turns a key script into a map from step to packed messages. The file is read whole, then split
 * into lines, stripped of comments and parsed one line at a time. The first failure ends the work
 * with an error text and no partial script.
 */
#include "key_script.h"

#include "platform/file/file.h"

#include <charconv>
#include <sstream>
#include <sys/stat.h>

namespace {

// from_chars stops at the first character that is no digit, so "12x" is refused by the check
// against end; a number too large for 32 bits sets error.
[[nodiscard]] bool ParseNumber(const std::string& text, int base, uint32_t& value) {
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, base);
    return error == std::errc() && stop == end;
}

// A step takes decimal digits only: no sign, so "-1" is refused rather than
// read as 4294967295.
[[nodiscard]] bool ParseLine(const std::string& text, uint32_t& step, uint32_t& message) {
    std::istringstream line(text);
    std::string fields[4];
    for (std::string& field : fields) {
        if (!(line >> field)) return false;
    }
    std::string rest;
    // A fifth field makes the line invalid, as a missing one does.
    if (line >> rest || !ParseNumber(fields[0], 10, step)) return false;
    message = 0;
    for (int i = 0; i < 3; ++i) {
        uint32_t byte = 0;
        if (!ParseNumber(fields[i + 1], 16, byte) || byte > 0xFF) return false;
        // Packs the first byte lowest: "90 3c 64" becomes 0x643C90.
        message |= byte << 8 * i;
    }
    return true;
}

// Through the file service, which opens regular files only and never waits:
// a FIFO or a device such as /dev/zero is refused instead of read without end.
[[nodiscard]] bool ReadWholeFile(const std::string& path, std::string& text, std::string& error) {
    const platform::HANDLE file =
        platform::CreateFileA(path.c_str(), platform::GENERIC_READ, platform::FILE_SHARE_READ,
                              platform::OPEN_EXISTING, 0);
    if (file == platform::INVALID_HANDLE_VALUE) {
        struct stat info {};
        // Asked only after the open has failed, to give a clearer reason.
        const bool other = ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
        error = "cannot read " + path + (other ? ": not a regular file" : "");
        return false;
    }
    char block[8192];
    uint32_t done = 0;
    bool ok = true;
    // The end of the file is a successful read of zero bytes, so ok stays true there and turns
    // false only on a failed read.
    while ((ok = platform::ReadFile(file, block, sizeof block, &done)) && done != 0)
        text.append(block, done);
    (void)platform::CloseHandle(file);
    if (!ok) error = "cannot read " + path;
    return ok;
}

} // namespace

std::optional<KeyScript> ReadKeyScript(const std::string& path, std::string& error) {
    std::string whole;
    if (!ReadWholeFile(path, whole, error)) return std::nullopt;
    std::istringstream file(whole);
    KeyScript script;
    std::string text;
    for (unsigned number = 1; std::getline(file, text); ++number) {
        // Without a "#", find returns npos and substr keeps the whole line.
        text = text.substr(0, text.find('#'));
        // Counting "\r" as blank accepts empty lines with CRLF endings. Skipped lines still
        // advance number, so errors name the true line.
        if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
        uint32_t step = 0;
        uint32_t message = 0;
        if (!ParseLine(text, step, message)) {
            error = path + ":" + std::to_string(number) + ": expected \"STEP STATUS DATA1 DATA2\"";
            return std::nullopt;
        }
        script[step].push_back(message);
    }
    return script;
}
