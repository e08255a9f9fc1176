#pragma once

#include "platform/midi/midi_service.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace platform::midi_device {

inline void copyProductName(const std::string& name, char (&productName)[kMidiNameLength]) {
    size_t length = std::min<size_t>(name.size(), kMidiNameLength - 1);
    // System port names are UTF-8: never cut a character in two.
    if (length < name.size()) {
        while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) --length;
    }
    std::memcpy(productName, name.data(), length);
    productName[length] = '\0';
}

} // namespace platform::midi_device
