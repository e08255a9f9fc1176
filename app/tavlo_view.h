#pragma once

// The player's form: the time-shift control, Start and Stop, the hands'
// channels, the practice tempo, the recorded performance and the two device
// menus; the status line says what the player is doing or why it cannot,
// and while a song plays, where it is and what it waits for.

#include "app/device_menus.h"
#include "app/player.h"
#include "app/practice_settings.h"
#include "app/start_settings.h"
#include "app/window_settings.h"
#include "midi/song/song_loop.h"
#include "platform/framework/view.h"

#include <QTimer>

class CFrameSync;
class CNotesAheadRoll;
class CTavloDoc;

namespace framework {
class CSpinButtonCtrl;
}

class CTavloView : public framework::CFormView {
public:
    // How often the status line follows a playing song.
    static constexpr int kPlayingRefreshMs = 100;

    // The devices the menus choose at creation, the hands (else the saved
    // choice) and the practice tempo.
    explicit CTavloView(const StartSettings& start = {});
    // Keeps how the roll was left for the next run.
    ~CTavloView() override;

    int OnCreate() override;
    void OnInitialUpdate() override;
    // Every command goes to both device menus first.
    bool OnCmdMsg(framework::UINT id, int code, framework::CCmdUI* cmdUI) override;

    void OnPlayStart();
    void OnPlayStop();
    // Stop while a song plays, else Start when it may.
    void OnPlayStartStop();
    void OnUpdatePlayStart(framework::CCmdUI* cmdUI);
    void OnUpdatePlayStop(framework::CCmdUI* cmdUI);
    // The hands' channels, for the next Start; not while playing.
    void OnPlaySoloChannels();
    void OnUpdatePlaySoloChannels(framework::CCmdUI* cmdUI);
    // The practice tempo, while playing too.
    void OnPlaySlower();
    void OnPlayFaster();
    void OnPlayNormalTempo();
    void OnUpdatePlaySlower(framework::CCmdUI* cmdUI);
    void OnUpdatePlayFaster(framework::CCmdUI* cmdUI);
    void OnUpdatePlayNormalTempo(framework::CCmdUI* cmdUI);
    // The last take, once the song has stopped, offered beside the song it
    // was played to.
    void OnFileSavePerformance();
    void OnUpdateFileSavePerformance(framework::CCmdUI* cmdUI);
    // The roll of the notes ahead under the form, and its zoom.
    void OnViewNotesAhead();
    void OnUpdateViewNotesAhead(framework::CCmdUI* cmdUI);
    void OnViewZoomIn();
    void OnViewZoomOut();
    void OnUpdateViewZoomIn(framework::CCmdUI* cmdUI);
    void OnUpdateViewZoomOut(framework::CCmdUI* cmdUI);
    CNotesAheadRoll* Roll() const { return roll_; }
    // The last take's review, once the song has stopped.
    // The loop, the count-in and the keys' channel (tavlo_view_practice.cpp).
    void MapPracticeCommands();
    void OnPlaySetLoopStart();
    void OnPlaySetLoopEnd();
    void OnPlayLoop();
    void OnPlayClearLoop();
    void OnPlayCountIn();
    void OnInputKeysAnyChannel();
    void OnUpdatePlayLoop(framework::CCmdUI* cmdUI);
    void OnUpdatePlayClearLoop(framework::CCmdUI* cmdUI);
    void OnUpdatePlayCountIn(framework::CCmdUI* cmdUI);
    void OnUpdateInputKeysAnyChannel(framework::CCmdUI* cmdUI);

    void OnPlayTakeReview();
    void OnUpdatePlayTakeReview(framework::CCmdUI* cmdUI);
    TakeReview LastTakeReview() const;
    // The setting that asks before a take the hands played in is dropped.
    void OnFileAskBeforeDiscarding();
    void OnUpdateFileAskBeforeDiscarding(framework::CCmdUI* cmdUI);
    // About ten times a second while playing: the player polled and the
    // song's place shown.
    void OnPlayingTimer();
    // After posted messages and commands: a song that ended, or whose output
    // was lost, shows it.
    void OnIdle();
    // Whether the last take may be dropped: asks Save, Discard or Cancel
    // when the hands played in it and it has not been saved (unless the
    // setting says not to ask). Save stops a song still playing and saves;
    // false when the performer cancelled or the take was not saved.
    [[nodiscard]] bool MayDropTake();

    CTavloDoc* GetDocument() const;
    CPlayer& Player() { return player_; }
    const CDeviceMenu& InputMenu() const { return inputMenu_; }
    const CDeviceMenu& OutputMenu() const { return outputMenu_; }
    // The status line's text for the present state.
    QString StateText() const;

protected:
    void OnVScroll(unsigned code, int position, QWidget* control) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    framework::CSpinButtonCtrl* Spin() const;
    // What the box shows becomes the spin's position and the document's shift.
    void TakeTypedShift();
    void InputChosen(framework::UINT item);
    void OutputChosen(framework::UINT item);
    // The line of the keys the computer keyboard plays, while it is the input.
    void ShowKeys(bool shown);
    void TakePracticeSettings();
    void AddKeysChannelItem();
    void TakeCountIn();
    void TellStrayKeys();
    // ", loop 5–8" for the position line while a loop is on; empty without.
    std::string LoopText() const;
    void ChooseLoop(bool on);
    void ShowState();
    void ShowMessage(const QString& text);
    QString SongText() const;
    // The playing song's lines under the message, and their timer, start
    // and stop with the song.
    void FollowPlaying();
    void ShowPlaying();
    void ShowHands();
    void ChangeTempo(int steps);
    // The document's shift, in the song's ticks, to the roll.
    void ShowShift();
    // The player's poll, and what it found shown.
    void Poll();
    // Save Performance As; true when the take was written.
    bool SavePerformanceAs();

    const StartSettings start_;
    CFrameSync* clock_ = nullptr;
    CPlayer player_;
    CDeviceMenu inputMenu_{CDeviceMenu::Direction::Input};
    CDeviceMenu outputMenu_{CDeviceMenu::Direction::Output};
    QString inputProblem_;
    QString outputProblem_;
    CNotesAheadRoll* roll_ = nullptr;
    RollSettings rollSettings_;
    bool sized_ = false;
    PracticeSettings practice_;
    // The loop's marks, kept while it is off; the song time last shown.
    SongLoop loopMarks_;
    uint32_t shownSongTime_ = 0;
    bool shownStarted_ = false;
    bool keysShown_ = false;
    uint32_t shownDropped_ = 0;
    uint64_t shownSentEarly_ = 0;
    uint64_t shownOutputDropped_ = 0;
    // The song the last take was played to, and whether it has been saved.
    QString takeSong_;
    bool takeSaved_ = false;
    QTimer playingTimer_;
};
