/*
 * Turns the practice commands into changes of the player and of the saved settings. Loop marks
 * stay in loopMarks_ and pass through ChooseLoop, so they outlive a loop that is switched off. The
 * count-in switch lives in practice_ and reaches the player when TakeCountIn runs, while the keys
 * channel is set on the player at once. The ticks for loop and channel are read back from the
 * player.
 */
#include "app/resources.h"
#include "app/status_texts.h"
#include "app/tavlo_doc.h"
#include "app/tavlo_view.h"
#include "midi/song/song_meters.h"
#include "midi/sync/solo_state.h"

#include <string>

using namespace framework;

void CTavloView::MapPracticeCommands() {
    MapCommand(ID_PLAY_SET_LOOP_START, [this] { OnPlaySetLoopStart(); });
    MapCommand(ID_PLAY_SET_LOOP_END, [this] { OnPlaySetLoopEnd(); });
    MapCommand(ID_PLAY_LOOP, [this] { OnPlayLoop(); });
    MapCommand(ID_PLAY_CLEAR_LOOP, [this] { OnPlayClearLoop(); });
    MapCommand(ID_PLAY_COUNT_IN, [this] { OnPlayCountIn(); });
    MapCommand(ID_INPUT_KEYS_ANY_CHANNEL, [this] { OnInputKeysAnyChannel(); });
    MapUpdateCommandUI(ID_PLAY_LOOP, [this](CCmdUI* cmdUI) { OnUpdatePlayLoop(cmdUI); });
    MapUpdateCommandUI(ID_PLAY_CLEAR_LOOP, [this](CCmdUI* cmdUI) { OnUpdatePlayClearLoop(cmdUI); });
    MapUpdateCommandUI(ID_PLAY_COUNT_IN, [this](CCmdUI* cmdUI) { OnUpdatePlayCountIn(cmdUI); });
    MapUpdateCommandUI(ID_INPUT_KEYS_ANY_CHANNEL,
                       [this](CCmdUI* cmdUI) { OnUpdateInputKeysAnyChannel(cmdUI); });
}

// The saved switches, unless the command line set them for this run.
void CTavloView::TakePracticeSettings() {
    practice_ = SavedPracticeSettings();
    // A channel from the start options wins over the saved switch and is not copied into
    // practice_. With neither, the player gets 0.
    const uint8_t keys =
        start_.keysChannel.value_or(practice_.keysFromAnyChannel ? kSoloAnyChannel : uint8_t(0));
    player_.SetKeysChannel(keys);
    if (start_.countIn) practice_.countIn = true;
}

void CTavloView::AddKeysChannelItem() {
    CMenu popup = inputMenu_.GetPopup();
    (void)popup.AppendMenu(MF_SEPARATOR);
    (void)popup.AppendMenu(MF_STRING, ID_INPUT_KEYS_ANY_CHANNEL, kKeysAnyChannelText);
}

void CTavloView::TakeCountIn() {
    const SongMeters* meters = GetDocument() ? GetDocument()->GetMeters() : nullptr;
    if (!practice_.countIn || !meters) {
        player_.SetCountIn(0, 0);
        return;
    }
    // The song's first meter is counted wherever play begins: an opening 6/8 gives a count of 6.
    const SongMeter& opening = meters->At(0);
    player_.SetCountIn(opening.numerator, meters->BeatTicks(opening));
}

void CTavloView::TellStrayKeys() {
    // Zero means no stray key; otherwise the channel is passed on one lower, 1 as 0.
    if (const uint8_t stray = player_.TakeStrayChannel())
        ShowMessage(status::StrayKeys(stray - 1, player_.KeysChannel()));
}

std::string CTavloView::LoopText() const {
    const SongMeters* meters = GetDocument() ? GetDocument()->GetMeters() : nullptr;
    const SongLoop& loop = player_.Loop();
    if (!meters || !loop.IsOn()) return {};
    // The end is exclusive: in 4/4 at 480 ticks a quarter, a loop from 0 to 1920 ends on the
    // second bar's first tick, and 1919 keeps that bar out of the text.
    return " \u00b7 loop " + std::to_string(SongBarOf(*meters, loop.start)) + "\u2013" +
           std::to_string(SongBarOf(*meters, loop.end - 1));
}

// The marks go to the player only while the loop is on; one that is not
// after the other leaves it off and says so.
void CTavloView::ChooseLoop(bool on) {
    if (on && !loopMarks_.IsOn()) {
        // A loop already running is dropped too, as when its start is moved past its end; the
        // marks stay.
        player_.SetLoop({});
        ShowMessage(status::LoopNeedsMarks());
        return;
    }
    player_.SetLoop(on ? loopMarks_ : SongLoop{});
    // A song queued past the loop's end would never come to it: the
    // performer asked for the passage now.
    if (player_.LoopWaitsForNextStart()) player_.JumpToLoop();
    if (player_.IsStarted()) ShowPlaying();
}

void CTavloView::OnPlaySetLoopStart() {
    const SongMeters* meters = GetDocument() ? GetDocument()->GetMeters() : nullptr;
    loopMarks_.start = meters ? SongNearestBeat(*meters, shownSongTime_) : 0;
    // With the loop off the start is only stored; a running loop is set again to take it.
    if (player_.Loop().IsOn()) ChooseLoop(true);
}

void CTavloView::OnPlaySetLoopEnd() {
    const SongMeters* meters = GetDocument() ? GetDocument()->GetMeters() : nullptr;
    loopMarks_.end = meters ? SongNearestBeat(*meters, shownSongTime_) : 0;
    // Setting the end is asking for the loop.
    ChooseLoop(true);
}

void CTavloView::OnPlayLoop() {
    ChooseLoop(!player_.Loop().IsOn());
}

void CTavloView::OnPlayClearLoop() {
    loopMarks_ = {};
    ChooseLoop(false);
}

void CTavloView::OnPlayCountIn() {
    practice_.countIn = !practice_.countIn;
    SavePracticeSettings(practice_);
}

void CTavloView::OnInputKeysAnyChannel() {
    // Turned from the player's channel, since a start option may have set one that practice_ does
    // not show: from 5 the first choice gives any channel, the next 0.
    practice_.keysFromAnyChannel = player_.KeysChannel() != kSoloAnyChannel;
    player_.SetKeysChannel(practice_.keysFromAnyChannel ? kSoloAnyChannel : uint8_t(0));
    SavePracticeSettings(practice_);
}

void CTavloView::OnUpdatePlayLoop(CCmdUI* cmdUI) {
    cmdUI->SetCheck(player_.Loop().IsOn());
}

void CTavloView::OnUpdatePlayClearLoop(CCmdUI* cmdUI) {
    // A mark at 0 counts as unset, so a lone start there does not enable the item.
    cmdUI->Enable(player_.Loop().IsOn() || loopMarks_.start != 0 || loopMarks_.end != 0);
}

void CTavloView::OnUpdatePlayCountIn(CCmdUI* cmdUI) {
    cmdUI->SetCheck(practice_.countIn);
}

void CTavloView::OnUpdateInputKeysAnyChannel(CCmdUI* cmdUI) {
    cmdUI->SetCheck(player_.KeysChannel() == kSoloAnyChannel);
}
