#pragma once

// What plays the song, with no window of its own: the two ports, the frame's
// clock, the solo engine, Start and Stop in their order and the switching of
// devices. The player view drives it.

#include "midi/in/in_port_wnd.h"
#include "midi/out/out_port_wnd.h"
#include "platform/window/window.h"

#include <cstdint>

class CFrameSync;

class CPlayer {
public:
    static constexpr uint32_t kInputFlags = 0x13320;
    static constexpr uint32_t kOutputFlags = 0x33320;
    // Timing clocks from the keyboard are dropped.
    static constexpr uint32_t kDropTimingClock = 0x4000;
    static constexpr uint16_t kMapperDevice = 0xFFFF;

    enum class StartResult { Started, AlreadyStarted, NoClock, NoOutput, NoInput, NoMemory };
    // With no input port open: no start, or the song's accompaniment alone
    // (the solo notes wait for keys that cannot come).
    enum class WithoutInput { Refuse, PlayAccompaniment };

    CPlayer() = default;
    // Stops a song still playing (MIDI stop, every sounding note off) before
    // the input and then the output close.
    ~CPlayer();
    CPlayer(const CPlayer&) = delete;
    CPlayer& operator=(const CPlayer&) = delete;

    // Makes both wrappers under parent and links every output opened from now
    // on to the clock.
    void Create(CFrameSync& clock, platform::HWND parent);

    // The input wrapper on another device (or the same again), started and
    // dropping timing clocks; a playing solo engine reads the new port.
    bool OpenInput(uint16_t device);
    // The output wrapper on another device (or the same again); a playing
    // song stops first.
    bool OpenOutput(uint16_t device);

    [[nodiscard]] StartResult Start(uint16_t shiftPercent,
                                    WithoutInput withoutInput = WithoutInput::Refuse);
    void Stop();

    bool IsStarted() const;
    // The output's device has gone for good: what plays reaches nobody.
    bool OutputLost() const;
    bool HasClock() const;
    // Whether the clock took a loaded song's ticks per quarter note: it keeps
    // its last resolution when it refuses one.
    bool TookDivision(uint16_t division) const;
    static uint16_t ShiftFor(uint16_t resolution, uint16_t shiftPercent);

    COutPortWnd& Output() { return output_; }
    const COutPortWnd& Output() const { return output_; }
    CInPortWnd& Input() { return input_; }
    const CInPortWnd& Input() const { return input_; }

private:
    CFrameSync* clock_ = nullptr;
    COutPortWnd output_;
    CInPortWnd input_;
};
