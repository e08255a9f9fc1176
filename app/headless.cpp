#include "app/headless.h"

#include "app/device_choice.h"
#include "app/main_frame.h"
#include "app/player.h"
#include "app/port_closes.h"
#include "app/practice_texts.h"
#include "app/record_target.h"
#include "app/status_texts.h"
#include "app/stop_signals.h"
#include "app/tavlo_doc.h"
#include "midi/in/in_port.h"
#include "midi/out/out_port.h"
#include "midi/song/song_channels.h"
#include "midi/song/song_loop.h"
#include "midi/sync/frame_sync.h"
#include "midi/sync/solo_state.h"
#include "platform/framework/document.h"
#include "platform/framework/file_name.h"
#include "platform/midi/client_name.h"
#include "platform/midi/computer_keyboard.h"
#include "platform/midi/midi_service.h"
#include "platform/window/window.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <poll.h>

namespace {

// How often a playing song looks whether its output is still there.
constexpr int kLossCheckMs = 100;

// Why the run cannot go on: a line for err, and the exit status.
struct Refusal {
    QString message;
    int status = kExitFailure;
};

struct Devices {
    uint32_t output = 0;
    std::optional<uint32_t> input; // none: the accompaniment alone
};

bool IsComputerKeyboard(uint32_t input) {
    return platform::midiInGetDeviceName(input) == platform::computer_keyboard::kDeviceName;
}

// As the window: the named devices, else device 0 of each kind. There is no
// window to take the computer's keys, and a Varnel's own ports (listed last)
// are no default.
std::optional<Devices> ChooseDevices(const CommandLine& line, Refusal& refusal) {
    Devices devices;
    if (!line.output.isEmpty()) {
        const auto output = FindDevice(DeviceKind::Output, line.output, refusal.message);
        if (!output) {
            refusal.status = kExitUsage;
            return std::nullopt;
        }
        devices.output = *output;
    } else if (platform::midiOutGetNumDevs() == 0 ||
               platform::midi_backend::isOwnPortName(platform::midiOutGetDeviceName(0))) {
        refusal.message = status::NoOutputToPlayOn();
        return std::nullopt;
    }
    if (!line.input.isEmpty()) {
        devices.input = FindDevice(DeviceKind::Input, line.input, refusal.message);
        if (devices.input && IsComputerKeyboard(*devices.input)) {
            refusal.message = status::KeyboardOnlyInWindow();
            devices.input.reset();
        }
        if (!devices.input) {
            refusal.status = kExitUsage;
            return std::nullopt;
        }
    } else if (platform::midiInGetNumDevs() > 0 && !IsComputerKeyboard(0) &&
               !platform::midi_backend::isOwnPortName(platform::midiInGetDeviceName(0))) {
        devices.input = 0;
    }
    return devices;
}

QString OpenFailure(DeviceKind kind, uint32_t device) {
    const std::string why = kind == DeviceKind::Input ? platform::midiInGetOpenFailure(device)
                                                      : platform::midiOutGetOpenFailure(device);
    return status::DeviceNotOpened(kind == DeviceKind::Input, DeviceLabel(kind, device), why);
}

// The song loaded and playable, as the view's Start wants it.
bool LoadSong(CTavloDoc& document, CPlayer& player, const QString& song, Refusal& refusal) {
    if (const QString reason = framework::OpenFailureReason(song); !reason.isEmpty()) {
        refusal.message = status::CannotOpen(song, reason);
        return false;
    }
    switch (document.Load(framework::FileNameBytes(song).constData(), player)) {
    case SongLoadResult::cannotOpen:
        refusal.message = status::CannotRead(song);
        return false;
    case SongLoadResult::notASong:
        refusal.message = status::NotMidiFile(song);
        return false;
    case SongLoadResult::loaded:
        break;
    }
    refusal.message = document.WhyUnplayable(player, song);
    return refusal.message.isEmpty();
}

// What the start line adds when the hands or the tempo are not the usual.
QString PracticeText(const CPlayer& player, const CommandLine& line) {
    QString text;
    if (player.RightChannel() != CPlayer::kDefaultRightChannel ||
        player.LeftChannel() != CPlayer::kDefaultLeftChannel) {
        text += status::HandsClause(player.RightChannel(), player.LeftChannel());
    }
    if (player.TempoPercent() != kSyncTempoPercentNormal) {
        text += status::TempoClause(player.TempoPercent());
    }
    if (player.KeysChannel() != 0) text += status::KeysChannelClause(player.KeysChannel());
    if (line.loopLastBar != 0) text += status::LoopClause(line.loopFirstBar, line.loopLastBar);
    if (line.countIn) text += status::CountInClause();
    return text;
}

// When no channel of the hands holds a note, nothing waits for the keys: the
// window's words for it, and the option that chooses the busiest channel.
// Empty when a hand has notes to play, or neither hand has a channel.
QString HandsWithoutNotes(const CTavloDoc& document, const CPlayer& player, const QString& song) {
    const SongChannels* channels = document.GetChannels();
    if (!channels) return {};
    const uint16_t right = player.RightChannel();
    const std::string what = practice::HandsWithoutNotes(*channels, right, player.LeftChannel());
    if (what.empty()) return {};
    const uint8_t suggested = practice::SuggestedChannel(*channels);
    return status::HandsWithoutNotesTry(song, what, right != kSoloNoChannel, suggested);
}

// The take written once the song has stopped: what the end line adds, or
// why it could not be written.
struct Saved {
    QString note;
    QString failure;
};

Saved SaveTake(const CPlayer& player, const QString& path) {
    Saved saved;
    if (path.isEmpty()) return saved;
    if (const uint32_t dropped = player.PerformanceDropped(); dropped != 0) {
        saved.note = status::TakeOutOfRoom(dropped);
    }
    if (!player.HasPerformance()) {
        saved.note += status::NothingPlayed(path);
        return saved;
    }
    std::string message;
    if (player.SavePerformance(framework::FileNameBytes(path).toStdString(), message)) {
        saved.note += status::TakeWrittenTo(path);
    } else {
        saved.failure = status::TakeNotWritten(framework::FileNameFromBytes(message.c_str()));
    }
    return saved;
}

// The hands, the tempo and the recording of the command line. It has checked
// them; a caller's own values may be wrong.
bool TakePractice(const CommandLine& line, CPlayer& player, Refusal& refusal) {
    if (!player.SetHands(line.rightChannel.value_or(CPlayer::kDefaultRightChannel),
                         line.leftChannel.value_or(CPlayer::kDefaultLeftChannel))) {
        refusal.message = status::HandChannelRange();
    } else if (!player.SetTempoPercent(line.tempoPercent.value_or(kSyncTempoPercentNormal))) {
        refusal.message = status::TempoRange();
    } else {
        player.SetRecording(!line.recordPath.isEmpty());
        player.SetKeysChannel(line.keysChannel.value_or(0));
        return true;
    }
    refusal.status = kExitUsage;
    return false;
}

// A line as the system's bytes: a file name in it comes out as it was given.
void PrintLine(std::FILE* stream, const char* prefix, const QString& line) {
    std::fprintf(stream, "%s%s\n", prefix, framework::FileNameBytes(line).constData());
}

// The bars of the loop and the count-in's meter, from the loaded song's.
void TakeLoopAndCountIn(const CommandLine& line, const CTavloDoc& document, CPlayer& player) {
    const SongMeters* meters = document.GetMeters();
    if (!meters) return;
    if (line.loopLastBar != 0)
        player.SetLoop(SongLoopOfBars(*meters, line.loopFirstBar, line.loopLastBar));
    if (line.countIn) {
        const SongMeter& opening = meters->At(0);
        player.SetCountIn(opening.numerator, meters->BeatTicks(opening));
    }
}

enum class Ending { SongEnded, Stopped, OutputLost, OutputStalled };

// The platform's pump serves the ports' and the clock's windows; the clock's
// song-end notice stops it. The recording is collected at every turn, at
// least ten times a second.
Ending PlayUntilDone(CPlayer& player, StopSignals& stopSignals, std::FILE* err) {
    pollfd waits[2] = {{platform::MessageEventFd(), POLLIN, 0}, {stopSignals.Fd(), POLLIN, 0}};
    for (;;) {
        (void)platform::PumpMessages();
        if (const uint8_t stray = player.TakeStrayChannel()) {
            PrintLine(err, "varnel: ", status::StrayKeysHeadless(stray - 1, player.KeysChannel()));
            std::fflush(err);
        }
        if (stopSignals.Raised() != 0) {
            player.Stop();
            return Ending::Stopped;
        }
        switch (player.Poll()) {
        case CPlayer::PollResult::Idle:
        case CPlayer::PollResult::SongEnded:
            return Ending::SongEnded;
        case CPlayer::PollResult::OutputLost:
            return Ending::OutputLost;
        case CPlayer::PollResult::Playing:
            break;
        }
        // A server that stopped may go on, or never: on a stage the song
        // ends rather than wait for it.
        if (player.OutputStalled()) {
            player.Stop();
            return Ending::OutputStalled;
        }
        (void)poll(waits, 2, kLossCheckMs);
    }
}

// How the performer played the take, when a key played anything.
void PrintReview(std::FILE* out, const CPlayer& player, const CTavloDoc& document) {
    if (const SongTempoMap* times = document.GetTempoMap())
        PrintTakeReview(out, player.ReviewTake(*times));
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// What the window makes, the song loaded and Start at once; true when the
// song ended or was stopped and its recording, if any, was written. A stop
// signal that comes before Start ends the run with nothing played.
bool Play(const CommandLine& line, const Devices& devices, StopSignals& stopSignals, std::FILE* out,
          std::FILE* err, Refusal& refusal) {
    if (!line.recordPath.isEmpty()) {
        const RecordTargetFault fault = CheckRecordTarget(line.recordPath, line.song);
        if (!fault.message.isEmpty()) {
            refusal.message = fault.message;
            if (fault.overTheSong) refusal.status = kExitUsage;
            return false;
        }
    }
    const auto stoppedBeforePlaying = [&] {
        if (stopSignals.Raised() == 0) return false;
        PrintLine(out, "",
                  status::StoppedBeforePlaying(line.song, SignalName(stopSignals.Raised())));
        return true;
    };
    if (stoppedBeforePlaying()) return true;
    CFrameSync clock;
    CTavloDoc document(line.shiftPercent.value_or(CTavloDoc::kDefaultShiftPercent));
    CPlayer player;
    const uint16_t periodMs = line.periodMs.value_or(CMainFrame::kClockPeriodMs);
    (void)clock.Create(nullptr);
    if (!clock.Open(CMainFrame::kClockMode, periodMs)) {
        refusal.message = status::NoClock();
        return false;
    }
    player.Create(clock, nullptr);
    if (!TakePractice(line, player, refusal)) return false;
    // A song that cannot play touches no device.
    if (!LoadSong(document, player, line.song, refusal)) return false;
    TakeLoopAndCountIn(line, document, player);
    if (stoppedBeforePlaying()) return true;
    if (const QString notice = HandsWithoutNotes(document, player, line.song); !notice.isEmpty()) {
        PrintLine(err, "varnel: ", notice);
    }
    if (!player.OpenOutput(uint16_t(devices.output))) {
        refusal.message = OpenFailure(DeviceKind::Output, devices.output);
        return false;
    }
    if (devices.input && !player.OpenInput(uint16_t(*devices.input))) {
        refusal.message = OpenFailure(DeviceKind::Input, *devices.input);
        return false;
    }
    if (stoppedBeforePlaying()) return true;
    // The clock and the output are open and the clock stopped: only memory
    // for the solo state can be missing.
    if (player.Start(document.GetShiftPercent(), CPlayer::WithoutInput::PlayAccompaniment) !=
        CPlayer::StartResult::Started) {
        refusal.message = status::NoMemoryToStart();
        return false;
    }
    const auto started = std::chrono::steady_clock::now();
    const QString input =
        devices.input ? DeviceLabel(DeviceKind::Input, *devices.input) : QString();
    PrintLine(out, "",
              status::HeadlessStart(line.song, DeviceLabel(DeviceKind::Output, devices.output),
                                    input, document.GetShiftPercent(), periodMs,
                                    PracticeText(player, line), line.recordPath));
    std::fflush(out);

    const Ending ending = PlayUntilDone(player, stopSignals, err);
    const double seconds = SecondsSince(started);
    const QString lossReason = player.OutputLossReason();
    // A song that ended on its own ends its take here.
    player.Stop();
    const Saved saved = SaveTake(player, line.recordPath);
    const platform::MidiOutDropped dropped = player.OutputDropped();
    const QString note =
        status::SentEarly(player.OutputSentEarly()) + status::OutputDropped(dropped) + saved.note;
    switch (ending) {
    case Ending::SongEnded:
        PrintLine(out, "", status::PlayedToEnd(line.song, seconds, note));
        break;
    case Ending::Stopped:
        PrintLine(out, "",
                  status::StoppedBy(line.song, seconds, SignalName(stopSignals.Raised()), note));
        break;
    case Ending::OutputLost:
        PrintReview(out, player, document);
        refusal.message = status::OutputLostAfter(
            DeviceLabel(DeviceKind::Output, devices.output) +
                (lossReason.isEmpty() ? QString() : QStringLiteral(" (") + lossReason + ')'),
            seconds, line.song, note, saved.failure);
        return false;
    case Ending::OutputStalled:
        refusal.message =
            status::ServerStoppedAnswering(DeviceLabel(DeviceKind::Output, devices.output), seconds,
                                           line.song, note, saved.failure);
        return false;
    }
    PrintReview(out, player, document);
    refusal.message = saved.failure;
    if (dropped.notes != 0) {
        // A performance with notes missing did not go as the song has it.
        if (!refusal.message.isEmpty()) refusal.message += QStringLiteral("; ");
        refusal.message += status::NotesLost(dropped.notes, line.song);
        return false;
    }
    return saved.failure.isEmpty();
}

} // namespace

HeadlessEnd PlayHeadless(const CommandLine& commandLine, std::FILE* out, std::FILE* err) {
    // From here on a stop signal waits to be read, whatever the run is doing.
    StopSignals stopSignals;
    // A second registration in one process fails and changes nothing.
    (void)InPortRegisterClass();
    (void)OutPortRegisterClass();
    Refusal refusal;
    const auto devices = ChooseDevices(commandLine, refusal);
    // The ports and the clock are closed here; their records go with the
    // close notices.
    const bool played = devices && Play(commandLine, *devices, stopSignals, out, err, refusal);
    AwaitPortCloses();
    std::fflush(out);
    HeadlessEnd end;
    end.signal = stopSignals.Raised();
    if (!played) {
        PrintLine(err, "varnel: ", refusal.message);
        end.status = refusal.status;
    }
    // A stopped JACK server still holds a close up: the exit's own handlers
    // would wait on libjack as well. A signal raised again ends the process
    // without them.
    if (end.signal == 0 && platform::midiClosesHeldUp()) {
        std::fflush(out);
        std::fflush(err);
        std::_Exit(end.status);
    }
    return end;
}
