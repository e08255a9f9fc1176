#pragma once

// What the status line says.

#include "platform/framework/menu.h"

#include <QString>
#include <cstdint>
#include <string>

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
// After a loaded song's text: the practice tempo, when it is not the song's.
[[nodiscard]] QString AtTempo(uint16_t percent);
// The hands' channels hold no notes (`what`, from HandsWithoutNotes), and
// where to choose others.
[[nodiscard]] QString HandsWithoutNotes(const QString& name, const std::string& what);
// After the song's text: events of the take the recording had no room for.
[[nodiscard]] QString RecordingLost(uint32_t events);
// After the song's text: messages the output sent before their time, having
// had no room to keep them; empty when none did.
[[nodiscard]] QString SentEarly(uint64_t messages);
[[nodiscard]] QString PerformanceSaved(const QString& name);
[[nodiscard]] QString PerformanceNotSaved(const std::string& why);

} // namespace status
