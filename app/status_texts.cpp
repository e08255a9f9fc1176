/*
 * Builds the sentences and clauses the program shows its user, from the names, counts and reasons
 * a caller passes in. The functions keep no state; several look a device's name up in the menu
 * they are given. Texts that open with a comma or a semicolon are tails to hang on another text,
 * and SentEarly and OutputDropped come back empty when there is nothing to tell, so they can be
 * appended without a test. The longer reports add the practice and note texts they receive just as
 * they are.
 */
#include "app/status_texts.h"

#include "midi/sync/solo_state.h"
#include "platform/midi/computer_keyboard.h"

#include <QStringList>

using framework::CMenu;
using framework::UINT;

namespace status {

namespace {

const QString kClauseEnd = QStringLiteral(", ");
// Has no width and forbids a line break at its place.
constexpr QChar kWordJoiner(0x2060);

// A time-code division counts frames per second in its high byte.
constexpr uint16_t kTimeCodeDivision = 0x8000;

// An item's text as shown, a doubled & as one.
QString ItemName(const CMenu& popup, UINT item) {
    // Goes through the positions because the text is fetched by position while callers know the
    // item's ID. An ID not in the menu gives an empty name.
    for (int position = 0; position < popup.GetMenuItemCount(); ++position) {
        if (popup.GetMenuItemID(position) == item) {
            return popup.GetMenuString(position).replace(QStringLiteral("&&"),
                                                         QStringLiteral("&"));
        }
    }
    return QString();
}

// One decimal, with a point in every locale: 12.34 becomes 12.3.
QString Seconds(double seconds) {
    return QString::number(seconds, 'f', 1);
}

// Takes a hand's channel as it is shown, from 1, unlike the keys' channels further down, which
// count from 0.
QString ChannelText(uint16_t channel) {
    return channel == kSoloNoChannel ? QStringLiteral("none")
                                     : QStringLiteral("channel %1").arg(channel);
}

// A word of the device's text that names a file (it holds a /) is never
// broken across lines: a word joiner between each two of its characters.
QString PathsUnbroken(const QString& text) {
    // Split and joined on the same single space, so runs of spaces come out as they went in.
    QStringList words = text.split(QLatin1Char(' '));
    for (QString& word : words) {
        if (!word.contains(QLatin1Char('/'))) continue;
        QString joined;
        for (qsizetype i = 0; i < word.size(); ++i) {
            if (i > 0) joined += kWordJoiner;
            joined += word[i];
        }
        word = joined;
    }
    return words.join(QLatin1Char(' '));
}

// A reason replaces the general sentence altogether, with its paths kept whole; kind and the
// item's name are used only when the reason is empty.
QString DeviceFailed(const QString& kind, const CMenu& popup, UINT item, const QString& reason) {
    if (!reason.isEmpty()) return PathsUnbroken(reason);
    return QStringLiteral("The %1 device \"%2\" could not be opened")
        .arg(kind, ItemName(popup, item));
}

} // namespace

QString NoClock() {
    return QStringLiteral("Playback is unavailable: the timer could not be started");
}

QString NoOutputDevice() {
    return QStringLiteral("No output device is open: choose one in the Output Device menu");
}

QString NoInputDevice() {
    return QStringLiteral("No input device is open: choose one in the Input Device menu");
}

QString NoMemoryToStart() {
    return QStringLiteral("Playback could not start: out of memory");
}

QString InputDeviceFailed(const CMenu& popup, UINT item, const QString& reason) {
    return DeviceFailed(QStringLiteral("input"), popup, item, reason);
}

QString OutputDeviceFailed(const CMenu& popup, UINT item, const QString& reason) {
    return DeviceFailed(QStringLiteral("output"), popup, item, reason);
}

QString OutputDeviceLost(const CMenu& popup, UINT item, const QString& reason) {
    // Brings its own space and brackets, so an empty reason leaves no trace in the sentence.
    const QString why = reason.isEmpty() ? QString() : QStringLiteral(" (") + reason + ')';
    return QStringLiteral("The output device \"%1\" was lost%2, and the song stopped: choose a "
                          "device in the Output Device menu")
        .arg(ItemName(popup, item), why);
}

// Compares the name as shown, so the device is recognised by its exact menu text and not by its
// position or ID.
bool IsComputerKeyboard(const CMenu& popup, UINT item) {
    return ItemName(popup, item) == QLatin1String(platform::computer_keyboard::kDeviceName);
}

// Cuts the keyboard's mapping text into clauses, rewrites the hands' clauses if just one hand
// plays, and joins them again. With no hand playing there is nothing to show.
QString KeyMapping(bool rightPlays, bool leftPlays) {
    if (!rightPlays && !leftPlays) return QString();
    // "Keys: right hand H J ..., left hand A S ..., Shift for accents": a
    // hand left out gives its keys to the other, which then plays them all.
    const QString keysPrefix = QStringLiteral("Keys: ");
    const QString rightPrefix = QStringLiteral("right hand ");
    const QString leftPrefix = QStringLiteral("left hand ");
    QString text = QString::fromStdString(platform::computer_keyboard::mappingText());
    // Taken off so that the first clause begins with its hand's prefix, as the search below needs;
    // it is put back at the end.
    if (text.startsWith(keysPrefix)) text.remove(0, keysPrefix.size());
    QStringList clauses = text.split(kClauseEnd);
    // The index of the clause that begins with the prefix, or -1.
    const auto hand = [&](const QString& prefix) {
        for (qsizetype i = 0; i < clauses.size(); ++i) {
            if (clauses[i].startsWith(prefix)) return i;
        }
        return qsizetype(-1);
    };
    const qsizetype right = hand(rightPrefix);
    const qsizetype left = hand(leftPrefix);
    // With both hands playing, or if either clause is not found, the clauses stay as they came.
    if (right >= 0 && left >= 0 && rightPlays != leftPlays) {
        // The right hand's keys come first whichever hand plays. With only the left, "right hand H
        // J, left hand A S" becomes "left hand H J A S".
        const QString allKeys = clauses[right].mid(rightPrefix.size()) + QLatin1Char(' ') +
                                clauses[left].mid(leftPrefix.size());
        clauses[rightPlays ? right : left] = (rightPlays ? rightPrefix : leftPrefix) + allKeys;
        // Removed after the rewrite, since taking a clause out moves the indexes of those behind
        // it.
        clauses.removeAt(rightPlays ? left : right);
    }
    // A line breaks between the clauses only, so a hand's keys stay together.
    for (QString& clause : clauses) clause.replace(QLatin1Char(' '), QChar::Nbsp);
    // The prefix gets a no-break space as well, which ties it to the first clause; the plain space
    // in kClauseEnd is where a line may break.
    return QString(keysPrefix).replace(QLatin1Char(' '), QChar::Nbsp) + clauses.join(kClauseEnd);
}

QString NotMidiFile(const QString& name) {
    return QStringLiteral("%1 is not a Standard MIDI File").arg(name);
}

QString NoEvents(const QString& name) {
    return QStringLiteral("%1 holds no events to play").arg(name);
}

QString DivisionRefused(const QString& name, uint16_t division) {
    // The top bit tells the two kinds apart: 480 has it clear and counts ticks per quarter note,
    // 0xE250 has it set and counts frames.
    if (division & kTimeCodeDivision) {
        return QStringLiteral("%1 cannot be played: its time is counted in frames, not beats")
            .arg(name);
    }
    return QStringLiteral("%1 cannot be played: the clock takes no %2 ticks per quarter note")
        .arg(name)
        .arg(division);
}

QString Playing(const QString& name) {
    return QStringLiteral("Playing %1").arg(name);
}

QString SongLoaded(const QString& name, int32_t tracks, uint64_t events) {
    return QStringLiteral("%1: %2 tracks, %3 events").arg(name).arg(tracks).arg(events);
}

QString AtTempo(uint16_t percent) {
    return QStringLiteral(", at %1 % tempo").arg(percent);
}

// A suggested channel of 0 means there is none to offer; others are shown as they are, counted
// from 1.
QString HandsWithoutNotes(const QString& name, const std::string& what, uint8_t suggested) {
    const QString where = suggested == 0 ? QStringLiteral("choose others")
                                         : QStringLiteral("choose channel %1").arg(suggested);
    return QStringLiteral("%1: %2: %3 in Play > Solo Channels")
        .arg(name, QString::fromStdString(what), where);
}

QString RecordingLost(uint32_t events) {
    return QStringLiteral("; the recording lost %1 events").arg(events);
}

// The singular has its own wording, so the verb phrase is chosen together with the number before
// it goes into the sentence.
QString SentEarly(uint64_t messages) {
    if (messages == 0) return QString();
    const QString what = messages == 1 ? QStringLiteral("1 message went")
                                       : QStringLiteral("%1 messages went").arg(messages);
    return QStringLiteral("; %1 out early: the output could not keep up").arg(what);
}

QString OutputDropped(platform::MidiOutDropped dropped) {
    // Notes are part of the total and are then named again in brackets: 3 notes and 2 others read
    // "lost 5 messages (3 notes)". Without lost notes there are no brackets.
    const uint64_t messages = dropped.notes + dropped.others;
    if (messages == 0) return QString();
    QString text = messages == 1 ? QStringLiteral("; the output lost 1 message")
                                 : QStringLiteral("; the output lost %1 messages").arg(messages);
    if (dropped.notes == 1) text += QStringLiteral(" (1 note)");
    if (dropped.notes > 1) text += QStringLiteral(" (%1 notes)").arg(dropped.notes);
    return text;
}

QString PerformanceSaved(const QString& name) {
    return QStringLiteral("Performance saved as %1").arg(name);
}

QString PerformanceOverSong(const QString& name) {
    return QStringLiteral("The performance was not saved: %1 is the song that is loaded. "
                          "Choose another name.")
        .arg(name);
}

QString TakeNotSaved(const QString& song) {
    // Carries its own leading space, so a take without a song's name reads "The performance has
    // not been saved".
    const QString of = song.isEmpty() ? QString() : QStringLiteral(" of %1").arg(song);
    return QStringLiteral("The performance%1 has not been saved. Save it before it is "
                          "discarded?")
        .arg(of);
}

// The sentence adds the full stop, so the reason should come without one.
QString PerformanceNotSaved(const std::string& why) {
    return QStringLiteral("The performance could not be saved: %1.")
        .arg(QString::fromStdString(why));
}

QString NoDisplay() {
    return QStringLiteral("no display was found for the window (varnel --headless SONG.mid plays "
                          "without one)");
}

QString NoOutputToPlayOn() {
    return QStringLiteral("there is no MIDI output device to play on");
}

QString KeyboardOnlyInWindow() {
    return QStringLiteral("the computer keyboard plays only in the window: "
                          "give a MIDI keyboard with --input");
}

QString DeviceNotOpened(bool input, const QString& device, const std::string& why) {
    QString message = QStringLiteral("the %1 device %2 could not be opened")
                          .arg(input ? QStringLiteral("input") : QStringLiteral("output"), device);
    // The colon belongs to the reason and is left out with it.
    if (!why.empty()) message += QStringLiteral(": ") + QString::fromStdString(why);
    return message;
}

QString CannotOpen(const QString& name, const QString& reason) {
    return QStringLiteral("cannot open %1: %2").arg(name, reason);
}

QString CannotRead(const QString& name) {
    return QStringLiteral("cannot read %1 (4 GiB or larger, or another program is writing it)")
        .arg(name);
}

// The command-line counterpart of HandsWithoutNotes: it names the option to try, --right or
// --left, instead of the menu, and stops after the fact when suggested is 0.
QString HandsWithoutNotesTry(const QString& name, const std::string& what, bool rightHand,
                             uint8_t suggested) {
    const QString text = QStringLiteral("%1: %2").arg(name, QString::fromStdString(what));
    if (suggested == 0) return text;
    return text + QStringLiteral("; try --%1 %2")
                      .arg(rightHand ? QStringLiteral("right") : QStringLiteral("left"))
                      .arg(suggested);
}

QString HandChannelRange() {
    return QStringLiteral("a hand's channel is 1 to 16, or none");
}

// The limits are written out as words, so a change to the accepted tempos has to be made here too.
QString TempoRange() {
    return QStringLiteral("the tempo is 25 to 200 %, in steps of 5");
}

QString RecordOverSong(const QString& path) {
    return QStringLiteral("--record %1 would write over the song it plays").arg(path);
}

QString RecordIntoFolder(const QString& path) {
    return QStringLiteral("cannot record into %1: it is a folder").arg(path);
}

QString CannotRecordInto(const QString& path, const QString& why) {
    return QStringLiteral("cannot record into %1: %2").arg(path, why);
}

// This and the next text are worded to follow the colon in CannotRecordInto: "cannot record into
// x: it is not a regular file".
QString LinkToNothing() {
    return QStringLiteral("it is a symbolic link to nothing");
}

QString NotARegularFile() {
    return QStringLiteral("it is not a regular file");
}

QString TakeOutOfRoom(uint32_t events) {
    return QStringLiteral("; %1 events found no room in the recording").arg(events);
}

QString NothingPlayed(const QString& path) {
    return QStringLiteral("; nothing was played, so %1 was not written").arg(path);
}

QString TakeWrittenTo(const QString& path) {
    return QStringLiteral("; the performance is in %1").arg(path);
}

// Here the reason leads and the outcome follows it, so the reason must be able to open the
// message.
QString TakeNotWritten(const QString& why) {
    return why + QStringLiteral(": the performance was not saved");
}

QString HandsClause(uint16_t right, uint16_t left) {
    return QStringLiteral(", right hand %1, left hand %2")
        .arg(ChannelText(right), ChannelText(left));
}

// The second % has no digit after it, so arg leaves it as a percent sign.
QString TempoClause(uint16_t percent) {
    return QStringLiteral(", tempo %1%").arg(percent);
}

// Counts channels from 0 and adds 1 for the reader: 0 is shown as channel 1. The value for any
// channel is tested first, so it is not shown as a number.
QString KeysChannelClause(uint8_t channel) {
    return channel == kSoloAnyChannel ? QStringLiteral(", keys from any channel")
                                      : QStringLiteral(", keys from channel %1").arg(channel + 1);
}

// The bars are shown as passed, so the caller gives them as the reader counts them. The escape is
// an en dash.
QString LoopClause(uint32_t firstBar, uint32_t lastBar) {
    return QStringLiteral(", loop %1\u2013%2").arg(firstBar).arg(lastBar);
}

QString CountInClause() {
    return QStringLiteral(", a count-in");
}

QString LoopNeedsMarks() {
    return QStringLiteral("No loop: choose Play > Set Loop Start, then Set Loop End after it");
}

namespace {

// The part shared by the window's and the headless text, which differ only in the remedy. Both
// channels count from 0: 9 arriving and 0 read gives "channel 10" and "channel 1".
QString StrayKeysFact(uint8_t arrived, uint8_t read) {
    return QStringLiteral("Keys arrive on channel %1; Varnel reads channel %2")
        .arg(arrived + 1)
        .arg(read + 1);
}

} // namespace

QString StrayKeys(uint8_t arrived, uint8_t read) {
    return StrayKeysFact(arrived, read) +
           QStringLiteral(": choose Input Device > Keys From Any Channel");
}

QString StrayKeysHeadless(uint8_t arrived, uint8_t read) {
    // The arg call belongs to this literal alone; the fact before it already has its numbers
    // filled in.
    return StrayKeysFact(arrived, read) +
           QStringLiteral(": use --keys-channel any (or --keys-channel %1)").arg(arrived + 1);
}

// Puts the line together from left to right, and each piece fills its own numbers before it is
// added, so a % in a file or device name already in the line is not taken for a place marker.
QString HeadlessStart(const QString& name, const QString& output, const QString& input,
                      uint16_t shiftPercent, uint16_t periodMs, const QString& practice,
                      const QString& recordPath) {
    QString line = QStringLiteral("Playing %1: output %2, ").arg(name, output);
    line += input.isEmpty() ? QStringLiteral("no input device (the accompaniment only)")
                            : QStringLiteral("input ") + input;
    line += QStringLiteral(", shift %1%, period %2 ms").arg(shiftPercent).arg(periodMs);
    // Added without a separator, so practice must bring its own leading comma, as HandsClause and
    // the other clauses do.
    line += practice;
    if (!recordPath.isEmpty()) line += QStringLiteral(", recording into ") + recordPath;
    return line;
}

QString PlayedToEnd(const QString& name, double seconds, const QString& note) {
    // The note is joined on after arg has run, so a % in it stays as it is.
    return QStringLiteral("Played %1 to its end in %2 s").arg(name, Seconds(seconds)) + note;
}

QString StoppedBeforePlaying(const QString& name, const char* signal) {
    return QStringLiteral("Stopped %1 before it played (%2)")
        .arg(name, QString::fromLatin1(signal));
}

// The text states that every note is off, so it belongs after the notes have been silenced.
QString StoppedBy(const QString& name, double seconds, const char* signal, const QString& note) {
    return QStringLiteral("Stopped %1 after %2 s (%3): every note off")
               .arg(name, Seconds(seconds), QString::fromLatin1(signal)) +
           note;
}

// The note comes before the failure: the note brings its own separator, while the failure is given
// a semicolon here and is left out when empty.
QString OutputLostAfter(const QString& output, double seconds, const QString& name,
                        const QString& note, const QString& failure) {
    QString message = QStringLiteral("the output device %1 was lost after %2 s: %3 stopped")
                          .arg(output, Seconds(seconds), name) +
                      note;
    if (!failure.isEmpty()) message += QStringLiteral("; ") + failure;
    return message;
}

QString ServerStoppedAnswering(const QString& output, double seconds, const QString& name,
                               const QString& note, const QString& failure) {
    // The 2 s is fixed text, to be kept in step with the wait it describes. The order also differs
    // from OutputLostAfter: %2 is the song and %3 the time.
    QString message = QStringLiteral("the JACK server stopped answering: the output device %1 "
                                     "took nothing for 2 s; %2 stopped after %3 s")
                          .arg(output, name, Seconds(seconds)) +
                      note;
    if (!failure.isEmpty()) message += QStringLiteral("; ") + failure;
    return message;
}

// A message of its own, with no leading semicolon, unlike OutputDropped, which is a tail.
QString NotesLost(uint64_t notes, const QString& name) {
    return notes == 1 ? QStringLiteral("the output lost 1 note of %1").arg(name)
                      : QStringLiteral("the output lost %1 notes of %2").arg(notes).arg(name);
}

} // namespace status
