#pragma once

// Numbered MIDI devices with callbacks, in the shape the MIDI layer was written
// against. Devices of every enabled backend are numbered from 0 in one list:
// outputs: built-in synthesizer, ALSA sequencer ports, JACK ports, virtual;
// inputs: ALSA sequencer ports, JACK ports, computer keyboard, virtual.
// VARNEL_MIDI_BACKENDS (comma list of synth, alsa, jack, keyboard, virtual)
// limits the backends; unset means all but virtual.

#include <cstdint>
#include <string>

namespace platform {

using MMRESULT = uint32_t;
inline constexpr MMRESULT MMSYSERR_NOERROR = 0;
inline constexpr MMRESULT MMSYSERR_ERROR = 1;
inline constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
inline constexpr MMRESULT MMSYSERR_ALLOCATED = 4;
inline constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
inline constexpr MMRESULT MMSYSERR_NOMEM = 7;
inline constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
inline constexpr MMRESULT MIDIERR_UNPREPARED = 64;
inline constexpr MMRESULT MIDIERR_STILLPLAYING = 65;

// Device number of the output mapper (device -1 in 32 bits): the first output
// device, since Linux has no mapper of its own.
inline constexpr uint32_t MIDI_MAPPER = 0xFFFFFFFFu;

// Callback notices.
inline constexpr uint32_t MIM_OPEN = 0x3C1;
inline constexpr uint32_t MIM_CLOSE = 0x3C2;
inline constexpr uint32_t MIM_DATA = 0x3C3;
inline constexpr uint32_t MIM_LONGDATA = 0x3C4;
inline constexpr uint32_t MIM_ERROR = 0x3C5;
inline constexpr uint32_t MIM_LONGERROR = 0x3C6;
inline constexpr uint32_t MOM_OPEN = 0x3C7;
inline constexpr uint32_t MOM_CLOSE = 0x3C8;
inline constexpr uint32_t MOM_DONE = 0x3C9;

// The same notices as window messages (what the MIDI layer posts onwards).
inline constexpr uint32_t MM_MIM_CLOSE = 0x3C2;
inline constexpr uint32_t MM_MIM_DATA = 0x3C3;
inline constexpr uint32_t MM_MOM_CLOSE = 0x3C8;
inline constexpr uint32_t MM_MOM_DONE = 0x3C9;

inline constexpr uint32_t CALLBACK_FUNCTION = 0x30000;

// Header flags.
inline constexpr uint32_t MHDR_DONE = 0x1;
inline constexpr uint32_t MHDR_PREPARED = 0x2;
inline constexpr uint32_t MHDR_INQUEUE = 0x4;

// A long-message header. The owner sets data, bufferLength, bytesRecorded and
// user; the service owns flags and next while the header is prepared.
struct MIDIHDR {
    uint8_t* data = nullptr;
    uint32_t bufferLength = 0;
    uint32_t bytesRecorded = 0;
    uintptr_t user = 0;
    uint32_t flags = 0;
    MIDIHDR* next = nullptr;
};

inline constexpr unsigned kMidiNameLength = 32; // 31 characters and the terminator

struct MIDIOUTCAPS {
    char productName[kMidiNameLength];
};

struct MIDIINCAPS {
    char productName[kMidiNameLength];
};

struct MidiOutDevice;
struct MidiInDevice;
using HMIDIOUT = MidiOutDevice*;
using HMIDIIN = MidiInDevice*;

// Runs on a thread of the service, never under a lock the caller may hold.
// Output: MOM_DONE (param1 = MIDIHDR*), MOM_CLOSE.
// Input: MIM_DATA (param1 = packed message, param2 = ms since midiInStart;
//        midiInArrivalNs tells when it arrived),
//        MIM_LONGDATA / MIM_LONGERROR (param1 = MIDIHDR*), MIM_CLOSE.
using MidiOutCallback = void (*)(HMIDIOUT device, uint32_t message, uintptr_t instance,
                                 uintptr_t param1, uintptr_t param2);
using MidiInCallback = void (*)(HMIDIIN device, uint32_t message, uintptr_t instance,
                                uintptr_t param1, uintptr_t param2);

uint32_t midiOutGetNumDevs();
MMRESULT midiOutGetDevCapsA(uint32_t device, MIDIOUTCAPS* caps);
// The device's whole name as the system gives it (a JACK port's is
// client:port), which the caps cut to 31 characters; empty when there is no
// such device. The mapper's is that of device 0.
[[nodiscard]] std::string midiOutGetDeviceName(uint32_t device);
MMRESULT midiOutOpen(HMIDIOUT* device, uint32_t deviceNumber, MidiOutCallback callback,
                     uintptr_t instance, uint32_t flags = CALLBACK_FUNCTION);
// Sendable at once from any thread; two threads may send to one device.
MMRESULT midiOutShortMsg(HMIDIOUT device, uint32_t message);
// Sent to leave at dueNs (platform::timeGetTimeNs' clock) plus the output's
// own constant latency: JACK places it at its frame a JACK period later, the
// built-in synthesizer at its 64-frame block an audio buffer later, and other
// outputs get it from a sender thread of their own at its time. Messages to
// one device leave in the order of their times, and in the order sent when
// the times are equal; a time already past sends as soon as it can. While
// manual timing is on (platform/timer/manual_timer.h) every message is sent
// at once, with its time. Any thread; never blocks.
MMRESULT midiOutShortMsgAt(HMIDIOUT device, uint32_t message, int64_t dueNs);
// What still waits for its time on the device: note-offs leave at once, the
// rest is dropped. Any thread but the real-time ones.
MMRESULT midiOutCancelScheduled(HMIDIOUT device);
// True while a message sent for a later time still waits on the device.
[[nodiscard]] bool midiOutHasScheduled(HMIDIOUT device);
// Messages that left before their time because the device's sender queue was
// full (they are never dropped for it).
[[nodiscard]] uint64_t midiOutSentEarly(HMIDIOUT device);
// Messages the device lost on the way since it opened (a full queue, a
// system-exclusive message too long for it, note-ons fallen due while its
// JACK server stalled): the notes among them (note-ons and note-offs), and
// the rest.
struct MidiOutDropped {
    uint64_t notes = 0;
    uint64_t others = 0;
};
[[nodiscard]] MidiOutDropped midiOutDropped(HMIDIOUT device);
MMRESULT midiOutPrepareHeader(HMIDIOUT device, MIDIHDR* header);
MMRESULT midiOutUnprepareHeader(HMIDIOUT device, MIDIHDR* header);
// Asynchronous: MOM_DONE hands the header back.
MMRESULT midiOutLongMsg(HMIDIOUT device, MIDIHDR* header);
// Silences the device; every long message comes back (MOM_DONE) before it returns.
MMRESULT midiOutReset(HMIDIOUT device);
// True once an open output has gone for good and what is sent to it reaches
// nobody: its JACK server stopped, the JACK port it sends to went away, or it
// was unplugged. An output whose backend cannot tell (the ALSA sequencer, the
// built-in synthesizer) is never lost; a handle that is not open is not
// either. Any thread but the real-time ones.
[[nodiscard]] bool midiOutIsLost(HMIDIOUT device);
// Why the output is lost, in the user's words, when its backend can tell;
// empty otherwise.
[[nodiscard]] std::string midiOutGetLossReason(HMIDIOUT device);
// True while an open output takes nothing and is not lost: its JACK server
// has run no cycle for two seconds (stopped, or hung). It may go on, or
// never; closing it does not wait for it. Any thread but the real-time ones.
[[nodiscard]] bool midiOutIsStalled(HMIDIOUT device);
// True while the close of a device is still held up by its system (a stopped
// JACK server keeps it waiting for as long as it is stopped): a process that
// ends meanwhile leaves at once (_exit), since its exit would wait too.
[[nodiscard]] bool midiClosesHeldUp();
// Returns at once; MOM_CLOSE follows through the callback.
MMRESULT midiOutClose(HMIDIOUT device);

uint32_t midiInGetNumDevs();
MMRESULT midiInGetDevCapsA(uint32_t device, MIDIINCAPS* caps);
[[nodiscard]] std::string midiInGetDeviceName(uint32_t device);
MMRESULT midiInOpen(HMIDIIN* device, uint32_t deviceNumber, MidiInCallback callback,
                    uintptr_t instance, uint32_t flags = CALLBACK_FUNCTION);
// Inside a MIM_DATA callback: when its message arrived, on
// platform::timeGetTimeNs' clock (a JACK event's own frame, a key event's own
// timestamp); elsewhere the time of the call.
[[nodiscard]] int64_t midiInArrivalNs();
MMRESULT midiInStart(HMIDIIN device);
MMRESULT midiInStop(HMIDIIN device);
// Stops input and hands every lent buffer back (MIM_LONGDATA) before it returns.
MMRESULT midiInReset(HMIDIIN device);
MMRESULT midiInPrepareHeader(HMIDIIN device, MIDIHDR* header);
MMRESULT midiInUnprepareHeader(HMIDIIN device, MIDIHDR* header);
MMRESULT midiInAddBuffer(HMIDIIN device, MIDIHDR* header);
// Returns at once; MIM_CLOSE follows through the callback.
MMRESULT midiInClose(HMIDIIN device);

// Returns once every callback that the calls so far have caused has run, the
// close notices of closed devices among them.
void midiWaitForCallbacks();

// Why the last midiOutOpen or midiInOpen of a device failed, in words for the
// user ("No SoundFont found: install timgm6mb-soundfont or set VARNEL_SOUNDFONT",
// "No audio output could be opened (tried: PulseAudio, ALSA)"); every failed
// open leaves one. Empty when the device's last open succeeded or it was not
// opened yet. The mapper's failure is that of device 0. Any thread.
[[nodiscard]] std::string midiOutGetOpenFailure(uint32_t deviceNumber);
[[nodiscard]] std::string midiInGetOpenFailure(uint32_t deviceNumber);

// Re-reads the device lists (devices plugged in or out since the last call).
// Numbers stay stable between calls.
void midiRefreshDevices();

} // namespace platform
