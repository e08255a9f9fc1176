#pragma once

// What the status line says.

#include "platform/framework/menu.h"

#include <QString>
#include <cstdint>

namespace status {

[[nodiscard]] QString NoClock();
[[nodiscard]] QString NoOutputDevice();
[[nodiscard]] QString NoInputDevice();
[[nodiscard]] QString NoMemoryToStart();
// Why the device of that item did not open, in the device's own words when
// it gave any (`reason`: "No SoundFont found: ...").
[[nodiscard]] QString InputDeviceFailed(const framework::CMenu& popup, framework::UINT item,
                                        const QString& reason);
[[nodiscard]] QString OutputDeviceFailed(const framework::CMenu& popup, framework::UINT item,
                                         const QString& reason);
// Whether the item is the computer's keyboard, and which keys it plays.
[[nodiscard]] bool IsComputerKeyboard(const framework::CMenu& popup, framework::UINT item);
[[nodiscard]] QString KeyMapping();
[[nodiscard]] QString NotMidiFile(const QString& name);
[[nodiscard]] QString NoEvents(const QString& name);
[[nodiscard]] QString DivisionRefused(const QString& name, uint16_t division);
[[nodiscard]] QString Playing(const QString& name);
[[nodiscard]] QString SongLoaded(const QString& name, int32_t tracks, uint64_t events);

} // namespace status
