#pragma once

// MIDI devices as the command line names them: by number, or by a part of
// the device's whole name in any case (a JACK port's name is client:port, so
// any JACK client is found by its own name).

#include <QString>
#include <cstdint>
#include <cstdio>
#include <optional>

enum class DeviceKind { Input, Output };

// The device that wanted names: a number of a listed device, else the one
// device whose whole name it is, else the one whose name holds it. Nullopt
// with a one-line message naming wanted and the devices there are when it
// names none, or more than one.
[[nodiscard]] std::optional<uint32_t> FindDevice(DeviceKind kind, const QString& wanted,
                                                 QString& error);
[[nodiscard]] QString DeviceName(DeviceKind kind, uint32_t device);
// The device as the start and end lines show it: 2 "synth:midi_in".
[[nodiscard]] QString DeviceLabel(DeviceKind kind, uint32_t device);
// "in N NAME" for every input, then "out N NAME" for every output.
void ListDevices(std::FILE* out);
