#include "key_script.h"

#include <fstream>
#include <sstream>

namespace {

[[nodiscard]] bool ParseLine(const std::string& text, uint32_t& step, uint32_t& message) {
    std::istringstream line(text);
    unsigned bytes[3] = {};
    if (!(line >> std::dec >> step)) return false;
    for (unsigned& byte : bytes) {
        if (!(line >> std::hex >> byte) || byte > 0xFF) return false;
    }
    std::string rest;
    if (line >> rest) return false;
    message = bytes[0] | bytes[1] << 8 | bytes[2] << 16;
    return true;
}

} // namespace

std::optional<KeyScript> ReadKeyScript(const std::string& path, std::string& error) {
    std::ifstream file(path);
    if (!file) {
        error = "cannot read " + path;
        return std::nullopt;
    }
    KeyScript script;
    std::string text;
    for (unsigned number = 1; std::getline(file, text); ++number) {
        text = text.substr(0, text.find('#'));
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
