#pragma once

// What the status line says.

#include "platform/framework/menu.h"
#include "platform/midi/midi_service.h"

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
// The output device of that item has gone while a song played, and why
// when the device could tell.
[[nodiscard]] QString OutputDeviceLost(const framework::CMenu& popup, framework::UINT item,
                                       const QString& reason);
// Whether the item is the computer's keyboard, and which keys it plays.
[[nodiscard]] bool IsComputerKeyboard(const framework::CMenu& popup, framework::UINT item);
// The keys' line for the hands that play (a hand set to None plays
// nothing: the other takes its keys); empty when neither does.
[[nodiscard]] QString KeyMapping(bool rightPlays, bool leftPlays);
[[nodiscard]] QString NotMidiFile(const QString& name);
[[nodiscard]] QString NoEvents(const QString& name);
[[nodiscard]] QString DivisionRefused(const QString& name, uint16_t division);
[[nodiscard]] QString Playing(const QString& name);
[[nodiscard]] QString SongLoaded(const QString& name, int32_t tracks, uint64_t events);
// After a loaded song's text: the practice tempo, when it is not the song's.
[[nodiscard]] QString AtTempo(uint16_t percent);
// The hands' channels hold no notes (`what`, from HandsWithoutNotes), and
// where to choose others: the channel suggested, unless it is 0.
[[nodiscard]] QString HandsWithoutNotes(const QString& name, const std::string& what,
                                        uint8_t suggested);
// After the song's text: events of the take the recording had no room for.
[[nodiscard]] QString RecordingLost(uint32_t events);
// After the song's text: messages the output sent before their time, having
// had no room to keep them; empty when none did.
[[nodiscard]] QString SentEarly(uint64_t messages);
// After the song's text: messages the output lost on the way, and how many of
// them were notes; empty when it lost none.
[[nodiscard]] QString OutputDropped(platform::MidiOutDropped dropped);
[[nodiscard]] QString PerformanceSaved(const QString& name);
[[nodiscard]] QString PerformanceNotSaved(const std::string& why);
// A save over the song that is loaded is refused.
[[nodiscard]] QString PerformanceOverSong(const QString& name);
// The question before a take the hands played in is dropped, naming the
// song it was played to.
[[nodiscard]] QString TakeNotSaved(const QString& song);

// The window without a display to open, after "varnel: ".
[[nodiscard]] QString NoDisplay();

// The headless player's lines: on err after "varnel: ", or on out.
[[nodiscard]] QString NoOutputToPlayOn();
[[nodiscard]] QString KeyboardOnlyInWindow();
// `why` in the device's own words, or empty.
[[nodiscard]] QString DeviceNotOpened(bool input, const QString& device, const std::string& why);
[[nodiscard]] QString CannotOpen(const QString& name, const QString& reason);
[[nodiscard]] QString CannotRead(const QString& name);
// The hands' channels hold no notes (`what`), and the option that would give
// the hand that has a channel (`rightHand`) the `suggested` one; 0: none.
[[nodiscard]] QString HandsWithoutNotesTry(const QString& name, const std::string& what,
                                           bool rightHand, uint8_t suggested);
[[nodiscard]] QString HandChannelRange();
[[nodiscard]] QString TempoRange();
[[nodiscard]] QString RecordOverSong(const QString& path);
[[nodiscard]] QString RecordIntoFolder(const QString& path);
[[nodiscard]] QString CannotRecordInto(const QString& path, const QString& why);
// Why a path cannot take a recording, after CannotRecordInto.
[[nodiscard]] QString LinkToNothing();
[[nodiscard]] QString NotARegularFile();
// After the end line: the take's events the recording had no room for, what
// was written where, or why it was not.
[[nodiscard]] QString TakeOutOfRoom(uint32_t events);
[[nodiscard]] QString NothingPlayed(const QString& path);
[[nodiscard]] QString TakeWrittenTo(const QString& path);
[[nodiscard]] QString TakeNotWritten(const QString& why);
// The start line's hands (a channel or kSoloNoChannel) and tempo clauses.
[[nodiscard]] QString HandsClause(uint16_t right, uint16_t left);
[[nodiscard]] QString TempoClause(uint16_t percent);
// ", keys from channel 3", ", keys from any channel" (kSoloAnyChannel).
[[nodiscard]] QString KeysChannelClause(uint8_t channel);
// ", loop 5–8" (bars from 1), ", a count-in".
[[nodiscard]] QString LoopClause(uint32_t firstBar, uint32_t lastBar);
[[nodiscard]] QString CountInClause();
// Play > Loop with no passage marked.
[[nodiscard]] QString LoopNeedsMarks();
// Notes came on a channel the keys are not read from (both 0..15), and how
// to read them: the window's menu item, or headless the option.
[[nodiscard]] QString StrayKeys(uint8_t arrived, uint8_t read);
[[nodiscard]] QString StrayKeysHeadless(uint8_t arrived, uint8_t read);
// `input` empty: none, the accompaniment plays alone; `recordPath` empty:
// no recording.
[[nodiscard]] QString HeadlessStart(const QString& name, const QString& output,
                                    const QString& input, uint16_t shiftPercent, uint16_t periodMs,
                                    const QString& practice, const QString& recordPath);
[[nodiscard]] QString PlayedToEnd(const QString& name, double seconds, const QString& note);
[[nodiscard]] QString StoppedBeforePlaying(const QString& name, const char* signal);
[[nodiscard]] QString StoppedBy(const QString& name, double seconds, const char* signal,
                                const QString& note);
// `failure`: why the take was not written, or empty.
[[nodiscard]] QString OutputLostAfter(const QString& output, double seconds, const QString& name,
                                      const QString& note, const QString& failure);
// The output's JACK server ran no cycle for 2 s (stopped, or hung); as
// OutputLostAfter.
[[nodiscard]] QString ServerStoppedAnswering(const QString& output, double seconds,
                                             const QString& name, const QString& note,
                                             const QString& failure);
// Why a headless run that played to its end failed: notes the output lost.
[[nodiscard]] QString NotesLost(uint64_t notes, const QString& name);

} // namespace status
