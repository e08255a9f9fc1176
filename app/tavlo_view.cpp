/*
 * Runs the player's form: it turns commands, typed values and timer ticks into calls on the
 * player, the document and the roll, then shows the outcome in the status bar. OnCreate must come
 * first, since it sets the clock, player, roll and device menus that the handlers use. State
 * changes go through ShowState, which builds the text and remembers what it showed; ShowMessage
 * then lets FollowPlaying start or stop the refresh timer. Poll, run by the timer, on idle and
 * before a take is dropped, compares the player with those remembered values, so the message is
 * rewritten only when something changed.
 */
#include "app/tavlo_view.h"

#include "app/discard_setting.h"
#include "app/hand_settings.h"
#include "app/main_frame.h"
#include "app/notes_ahead_roll.h"
#include "app/practice_texts.h"
#include "app/resources.h"
#include "app/solo_channels_dlg.h"
#include "app/status_texts.h"
#include "app/take_review_dlg.h"
#include "app/tavlo_doc.h"
#include "app/window_settings.h"
#include "midi/sync/solo_state.h"
#include "midi/sync/sync_summary.h"
#include "platform/framework/file_name.h"
#include "platform/framework/spin_button_ctrl.h"
#include "platform/framework/status_bar.h"
#include "platform/framework/win_app.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QResizeEvent>
#include <QStringList>

using namespace framework;

namespace {

// Three digits are just enough to type kHighestShift, 100.
constexpr int kShiftDigits = 3;
// Percent bounds given to the spin button; everything between them fits the uint16_t in which the
// document keeps the shift.
constexpr int kLowestShift = 0;
constexpr int kHighestShift = 100;

} // namespace

// Only wires handlers: the form's controls, the clock and the roll are not touched before
// OnCreate. Each lambda holds this, so the maps must not outlive the view.
CTavloView::CTavloView(const StartSettings& start)
    : CFormView(PlayerFormTemplate()), start_(start) {
    MapCommand(ID_PLAY_START, [this] { OnPlayStart(); });
    MapCommand(ID_PLAY_STOP, [this] { OnPlayStop(); });
    // This command gets no update handler here, so OnPlayStartStop checks for itself whether Start
    // is allowed.
    MapCommand(ID_PLAY_START_STOP, [this] { OnPlayStartStop(); });
    MapCommand(ID_PLAY_SOLO_CHANNELS, [this] { OnPlaySoloChannels(); });
    MapCommand(ID_PLAY_SLOWER, [this] { OnPlaySlower(); });
    MapCommand(ID_PLAY_FASTER, [this] { OnPlayFaster(); });
    MapCommand(ID_PLAY_NORMAL_TEMPO, [this] { OnPlayNormalTempo(); });
    MapCommand(ID_FILE_SAVE_PERFORMANCE, [this] { OnFileSavePerformance(); });
    MapCommand(ID_FILE_ASK_BEFORE_DISCARDING, [this] { OnFileAskBeforeDiscarding(); });
    MapUpdateCommandUI(ID_PLAY_START, [this](CCmdUI* cmdUI) { OnUpdatePlayStart(cmdUI); });
    MapUpdateCommandUI(ID_PLAY_STOP, [this](CCmdUI* cmdUI) { OnUpdatePlayStop(cmdUI); });
    MapUpdateCommandUI(ID_PLAY_SOLO_CHANNELS,
                       [this](CCmdUI* cmdUI) { OnUpdatePlaySoloChannels(cmdUI); });
    MapUpdateCommandUI(ID_PLAY_SLOWER, [this](CCmdUI* cmdUI) { OnUpdatePlaySlower(cmdUI); });
    MapUpdateCommandUI(ID_PLAY_FASTER, [this](CCmdUI* cmdUI) { OnUpdatePlayFaster(cmdUI); });
    MapUpdateCommandUI(ID_PLAY_NORMAL_TEMPO,
                       [this](CCmdUI* cmdUI) { OnUpdatePlayNormalTempo(cmdUI); });
    MapUpdateCommandUI(ID_FILE_SAVE_PERFORMANCE,
                       [this](CCmdUI* cmdUI) { OnUpdateFileSavePerformance(cmdUI); });
    MapCommand(ID_PLAY_TAKE_REVIEW, [this] { OnPlayTakeReview(); });
    MapUpdateCommandUI(ID_PLAY_TAKE_REVIEW,
                       [this](CCmdUI* cmdUI) { OnUpdatePlayTakeReview(cmdUI); });
    MapCommand(ID_VIEW_NOTES_AHEAD, [this] { OnViewNotesAhead(); });
    MapCommand(ID_VIEW_ZOOM_IN, [this] { OnViewZoomIn(); });
    MapCommand(ID_VIEW_ZOOM_OUT, [this] { OnViewZoomOut(); });
    MapUpdateCommandUI(ID_VIEW_NOTES_AHEAD,
                       [this](CCmdUI* cmdUI) { OnUpdateViewNotesAhead(cmdUI); });
    MapUpdateCommandUI(ID_VIEW_ZOOM_IN, [this](CCmdUI* cmdUI) { OnUpdateViewZoomIn(cmdUI); });
    MapUpdateCommandUI(ID_VIEW_ZOOM_OUT, [this](CCmdUI* cmdUI) { OnUpdateViewZoomOut(cmdUI); });
    MapUpdateCommandUI(ID_FILE_ASK_BEFORE_DISCARDING,
                       [this](CCmdUI* cmdUI) { OnUpdateFileAskBeforeDiscarding(cmdUI); });
    MapPracticeCommands();
    MapNotify(IDC_SHIFT_EDIT, EN_EDITDONE, [this] { TakeTypedShift(); });
    // The interval is set but the timer stays idle; FollowPlaying starts it once a song plays.
    playingTimer_.setInterval(kPlayingRefreshMs);
    QObject::connect(&playingTimer_, &QTimer::timeout, this, [this] { OnPlayingTimer(); });
}

// The roll may be missing if OnCreate failed early. Its height is read only while it is shown and
// has one; otherwise the height noted when it was last hidden is what gets saved.
CTavloView::~CTavloView() {
    if (roll_) {
        rollSettings_.bars = roll_->Bars();
        if (rollSettings_.shown && roll_->height() > 0) rollSettings_.height = roll_->height();
    }
    SaveRollSettings(rollSettings_);
}

CTavloDoc* CTavloView::GetDocument() const {
    return static_cast<CTavloDoc*>(CFormView::GetDocument());
}

CSpinButtonCtrl* CTavloView::Spin() const {
    return static_cast<CSpinButtonCtrl*>(GetDlgItem(IDC_SHIFT_SPIN));
}

// The order matters: the player needs the clock, the roll needs the player, and choosing a device
// ends in ShowState, which uses the roll. The hands are set before the menus because the keyboard
// line depends on which hands have a channel.
int CTavloView::OnCreate() {
    if (CFormView::OnCreate() == -1) return -1;
    if (auto* edit = GetDlgItemAs<QLineEdit>(IDC_SHIFT_EDIT)) edit->setMaxLength(kShiftDigits);
    auto* frame = static_cast<CMainFrame*>(GetParentFrame());
    clock_ = &frame->GetClock();
    player_.Create(*clock_, GetSafeHwnd());
    rollSettings_ = SavedRollSettings();
    roll_ = new CNotesAheadRoll(this, player_);
    roll_->setAccessibleName(QStringLiteral("Notes ahead"));
    roll_->SetBars(rollSettings_.bars);
    roll_->setVisible(rollSettings_.shown);
    // Every performance is kept until the next Start, for Save Performance.
    player_.SetRecording(true);
    // The command line's hands hold for this run only; the saved choice
    // changes when the performer chooses again.
    const HandChannels saved = SavedHandChannels();
    // Each hand falls back on its own: with only a right channel of 3 on the command line and a
    // saved left of 2, the pair tried is 3 and 2. If the player refuses that mix, the saved pair
    // is set whole.
    if (!player_.SetHands(start_.rightChannel.value_or(saved.right),
                          start_.leftChannel.value_or(saved.left))) {
        (void)player_.SetHands(saved.right, saved.left);
    }
    if (start_.tempoPercent) (void)player_.SetTempoPercent(*start_.tempoPercent);
    TakePracticeSettings();
    ShowHands();
    CMenu bar = frame->GetMenu();
    // The index passed is that of the bar's last item, 4 on a bar of five. It is counted again for
    // the output menu, since the bar may have grown by then.
    inputMenu_.Build(bar, bar.GetMenuItemCount() - 1, kInputMenuText, ID_FIRST_INPUT_DEVICE);
    // The player is bound before OnCommand picks the starting device, because that choice has to
    // reach it.
    inputMenu_.Bind(&player_);
    AddKeysChannelItem();
    const UINT inputItem = ID_FIRST_INPUT_DEVICE + start_.inputDevice;
    // The device is chosen as if its menu item had been clicked, so a failure at startup is
    // reported in the same way as a later one.
    if (inputMenu_.OnCommand(inputItem)) InputChosen(inputItem);
    outputMenu_.Build(bar, bar.GetMenuItemCount() - 1, kOutputMenuText, ID_FIRST_OUTPUT_DEVICE,
                      CDeviceMenu::Mapper::With);
    outputMenu_.Bind(&player_);
    const UINT outputItem = ID_FIRST_OUTPUT_DEVICE + start_.outputDevice;
    if (outputMenu_.OnCommand(outputItem)) OutputChosen(outputItem);
    return 0;
}

// May run again for a later song: the window is sized the first time only, while the roll, the
// shift and the status text are refreshed each time.
void CTavloView::OnInitialUpdate() {
    CFormView::OnInitialUpdate();
    // Once: later songs leave the window as the performer sized it.
    if (!sized_) {
        sized_ = true;
        setMinimumSize(sizeHint());
        GetParentFrame()->RecalcLayout();
        // Exactly: the desktop's fonts are wider than the one the form was
        // drawn with, and a frame that only shrinks would cut the form off.
        ResizeParentToFit(false);
        // The fit above covers the form alone, so a shown roll needs its own height added: a frame
        // of 300 with a roll of 150 becomes 450.
        if (rollSettings_.shown)
            GetParentFrame()->SetFrameSize(GetParentFrame()->size() +
                                           QSize(0, rollSettings_.height));
        // Comes last so that a geometry kept from an earlier run wins over the size just worked
        // out.
        RestoreWindowGeometry(*GetParentFrame());
    }
    roll_->ShowSong(GetDocument());
    ShowShift();
    CSpinButtonCtrl* spin = Spin();
    // The range and the buddy box are set before the position, so that the document's percentage
    // is placed within the right bounds and has a box to appear in.
    spin->SetRange(kLowestShift, kHighestShift);
    spin->SetBuddy(GetDlgItemAs<QLineEdit>(IDC_SHIFT_EDIT));
    (void)spin->SetPos(GetDocument()->GetShiftPercent());
    ShowState();
}

// Only the shift's spin button is handled here; the base class still gets every scroll, this one
// included.
void CTavloView::OnVScroll(unsigned code, int position, QWidget* control) {
    if (control == Spin()) {
        // The mask keeps the low 16 bits, all that the document's shift can hold.
        GetDocument()->SetShiftPercent(uint16_t(Spin()->GetPos() & 0xFFFF));
        ShowShift();
    }
    CFormView::OnVScroll(code, position, control);
}

// The typed text is taken into the spin first and the position read back after it, so the document
// gets the spin's value rather than the raw text. OnPlayStart calls this too, so a number still
// being typed counts for that Start.
void CTavloView::TakeTypedShift() {
    (void)Spin()->TakeBuddyValue();
    GetDocument()->SetShiftPercent(uint16_t(Spin()->GetPos() & 0xFFFF));
    ShowShift();
}

// The roll works in ticks, so the percentage is converted with the song's division. It must be
// called again whenever the song or the percentage changes.
void CTavloView::ShowShift() {
    const CTavloDoc* document = GetDocument();
    if (roll_ && document)
        roll_->SetShift(CPlayer::ShiftFor(document->GetDivision(), document->GetShiftPercent()));
}

void CTavloView::resizeEvent(QResizeEvent* event) {
    CFormView::resizeEvent(event);
    // The form keeps its place at the top; the roll takes the rest.
    const int top = sizeHint().height();
    // A resize can arrive before OnCreate has made the roll. The height is held at 0 when the view
    // is shorter than the form: a view of 180 under a form of 200 would otherwise give -20.
    if (roll_) roll_->setGeometry(0, top, width(), std::max(0, height() - top));
}

// The take is reviewed against the tempo map of the song now loaded; with no song the review is
// empty.
TakeReview CTavloView::LastTakeReview() const {
    const SongTempoMap* times = GetDocument() ? GetDocument()->GetTempoMap() : nullptr;
    return times ? player_.ReviewTake(*times) : TakeReview{};
}

void CTavloView::OnPlayTakeReview() {
    CTakeReviewDlg review(GetParentFrame(), LastTakeReview());
    (void)review.exec();
}

void CTavloView::OnUpdatePlayTakeReview(CCmdUI* cmdUI) {
    // A take still being played has not ended yet.
    cmdUI->Enable(!player_.IsStarted() && !player_.TakeResults().empty());
}

void CTavloView::OnViewNotesAhead() {
    const bool show = !rollSettings_.shown;
    CFrameWnd* frame = GetParentFrame();
    // The height must be noted before the frame shrinks, because resizeEvent then leaves the roll
    // with little or none.
    if (!show && roll_->height() > 0) rollSettings_.height = roll_->height();
    roll_->setVisible(show);
    rollSettings_.shown = show;
    // The form stays as it is: the window grows or shrinks by the roll.
    if (!frame->isMaximized()) {
        // Hiding takes away whatever lies below the form, not the remembered height: a view of 350
        // with a form of 200 shrinks by 150. A maximized frame keeps its size.
        frame->SetFrameSize(frame->size() + QSize(0, show ? rollSettings_.height
                                                          : -(height() - sizeHint().height())));
    }
    SaveRollSettings(rollSettings_);
}

void CTavloView::OnUpdateViewNotesAhead(CCmdUI* cmdUI) {
    cmdUI->SetCheck(rollSettings_.shown);
}

void CTavloView::OnViewZoomIn() {
    roll_->ZoomIn();
}

void CTavloView::OnViewZoomOut() {
    roll_->ZoomOut();
}

// Zooming in shows fewer bars, so it ends at kFewestBars and zooming out at kMostBars. Both are
// off while the roll is hidden.
void CTavloView::OnUpdateViewZoomIn(CCmdUI* cmdUI) {
    cmdUI->Enable(rollSettings_.shown && roll_->Bars() > CNotesAheadRoll::kFewestBars);
}

void CTavloView::OnUpdateViewZoomOut(CCmdUI* cmdUI) {
    cmdUI->Enable(rollSettings_.shown && roll_->Bars() < CNotesAheadRoll::kMostBars);
}

// Only real commands reach the menus; a query for an item's state must not open a device. The base
// class gets the message in either case.
bool CTavloView::OnCmdMsg(UINT id, int code, CCmdUI* cmdUI) {
    if (code == CN_COMMAND) {
        if (inputMenu_.OnCommand(id)) InputChosen(id);
        if (outputMenu_.OnCommand(id)) OutputChosen(id);
    }
    return CFormView::OnCmdMsg(id, code, cmdUI);
}

// Runs when the item belonged to the menu, whether or not the device opened. A success clears the
// earlier problem; a failure keeps its text for the status line and for a later Start that finds
// no input.
void CTavloView::InputChosen(UINT item) {
    const bool opened = inputMenu_.LastOpened();
    inputProblem_ =
        opened ? QString()
               : status::InputDeviceFailed(inputMenu_.GetPopup(), item, inputMenu_.LastFailure());
    ShowKeys(opened && status::IsComputerKeyboard(inputMenu_.GetPopup(), item));
    ShowState();
}

void CTavloView::OutputChosen(UINT item) {
    outputProblem_ =
        outputMenu_.LastOpened()
            ? QString()
            : status::OutputDeviceFailed(outputMenu_.GetPopup(), item, outputMenu_.LastFailure());
    ShowState();
}

// The choice is remembered so that OnPlaySoloChannels can redraw the line with new hands; the text
// depends on which hands have a channel. Hiding writes an empty pane.
void CTavloView::ShowKeys(bool shown) {
    keysShown_ = shown;
    const QString keys =
        shown ? status::KeyMapping(player_.RightChannel() != kSoloNoChannel,
                                   player_.LeftChannel() != kSoloNoChannel)
              : QString();
    auto* frame = static_cast<CMainFrame*>(GetParentFrame());
    frame->GetMessageBar()->SetPaneText(CMainFrame::kKeysPane, keys);
}

void CTavloView::OnPlayStart() {
    TakeTypedShift();
    // A new Start begins a new take.
    if (!MayDropTake()) return;
    TakeCountIn();
    // The song's path and the unsaved mark change only when a take has really begun; any other
    // result leaves them describing the earlier take. The path is copied because another song may
    // be loaded before the take is saved.
    const CPlayer::StartResult started = player_.Start(GetDocument()->GetShiftPercent());
    if (started == CPlayer::StartResult::Started) {
        takeSong_ = GetDocument()->GetPathName();
        takeSaved_ = false;
    }
    switch (started) {
    // Why the device did not open says more than that it is missing.
    case CPlayer::StartResult::NoOutput:
        ShowMessage(outputProblem_.isEmpty() ? status::NoOutputDevice() : outputProblem_);
        return;
    case CPlayer::StartResult::NoInput:
        ShowMessage(inputProblem_.isEmpty() ? status::NoInputDevice() : inputProblem_);
        return;
    case CPlayer::StartResult::NoMemory:
        ShowMessage(status::NoMemoryToStart());
        return;
    case CPlayer::StartResult::Started:
    case CPlayer::StartResult::AlreadyStarted:
    case CPlayer::StartResult::NoClock:
        ShowState();
        return;
    }
}

void CTavloView::OnPlayStartStop() {
    if (player_.IsStarted()) {
        OnPlayStop();
        return;
    }
    // Asks the menu item's own update handler, so the toggle starts a song under exactly the
    // conditions that enable Start.
    CCmdUI start(ID_PLAY_START);
    OnUpdatePlayStart(&start);
    if (start.enabled) OnPlayStart();
}

void CTavloView::OnPlayStop() {
    player_.Stop();
    ShowState();
}

// Besides a song with events and a stopped player, the player must have accepted the song's
// division.
void CTavloView::OnUpdatePlayStart(CCmdUI* cmdUI) {
    const CTavloDoc* document = GetDocument();
    cmdUI->Enable(document && document->HasEvents() && !player_.IsStarted() &&
                  player_.TookDivision(document->GetDivision()));
}

void CTavloView::OnUpdatePlayStop(CCmdUI* cmdUI) {
    cmdUI->Enable(player_.IsStarted());
}

void CTavloView::OnPlaySoloChannels() {
    const HandChannels hands{player_.RightChannel(), player_.LeftChannel()};
    CSoloChannelsDlg dialog(GetParentFrame(), hands, GetDocument()->GetChannels());
    if (dialog.DoModal() != IDOK) return;
    const HandChannels chosen = dialog.GetHands();
    // A pair the player refuses is neither saved nor shown. After an accepted one, everything that
    // depends on the hands is redrawn: labels, roll, keyboard line and status.
    if (!player_.SetHands(chosen.right, chosen.left)) return;
    SaveHandChannels(chosen);
    ShowHands();
    roll_->ShowSong(GetDocument());
    ShowKeys(keysShown_);
    ShowState();
}

void CTavloView::OnUpdatePlaySoloChannels(CCmdUI* cmdUI) {
    // The solo engine takes its channels at Start.
    cmdUI->Enable(!player_.IsStarted());
}

// The sum is made in int and checked for a negative value before narrowing, since -5 as a uint16_t
// would be 65531. While a song plays only its lines are refreshed; otherwise the whole status text
// is, as it names a tempo other than normal.
void CTavloView::ChangeTempo(int steps) {
    const int percent = player_.TempoPercent() + steps * int(kSyncTempoPercentStep);
    // The player refuses a tempo past the limits.
    if (percent < 0 || !player_.SetTempoPercent(uint16_t(percent))) return;
    if (player_.IsStarted()) {
        ShowPlaying();
    } else {
        ShowState();
    }
}

void CTavloView::OnPlaySlower() {
    ChangeTempo(-1);
}

void CTavloView::OnPlayFaster() {
    ChangeTempo(1);
}

// The distance to normal is turned into steps, negative when the tempo is above it, and goes
// through ChangeTempo like the other tempo commands.
void CTavloView::OnPlayNormalTempo() {
    ChangeTempo((int(kSyncTempoPercentNormal) - int(player_.TempoPercent())) /
                int(kSyncTempoPercentStep));
}

void CTavloView::OnUpdatePlaySlower(CCmdUI* cmdUI) {
    cmdUI->Enable(player_.TempoPercent() > kSyncTempoPercentMin);
}

void CTavloView::OnUpdatePlayFaster(CCmdUI* cmdUI) {
    cmdUI->Enable(player_.TempoPercent() < kSyncTempoPercentMax);
}

void CTavloView::OnUpdatePlayNormalTempo(CCmdUI* cmdUI) {
    cmdUI->Enable(player_.TempoPercent() != kSyncTempoPercentNormal);
}

void CTavloView::OnFileSavePerformance() {
    (void)SavePerformanceAs();
}

// False covers every way of not writing: no finished take, a cancelled prompt, the loaded song's
// own file chosen, or a failed write. MayDropTake relies on this to keep an unsaved take.
bool CTavloView::SavePerformanceAs() {
    CWinApp* app = AfxGetApp();
    if (!app || !player_.HasPerformance()) return false;
    // Beside the song it was played to, named after it.
    const QString& song = takeSong_;
    // completeBaseName drops only the last suffix: "waltz.v2.mid" suggests "waltz.v2
    // performance.mid" in the same folder. Without a song path the home folder is offered.
    const QString suggested =
        song.isEmpty() ? QDir::home().filePath(QStringLiteral("performance.mid"))
                       : QFileInfo(song).dir().filePath(QFileInfo(song).completeBaseName() +
                                                        QStringLiteral(" performance.mid"));
    const QString path = app->DoPromptSaveFileName(QStringLiteral("Save Performance As"),
                                                   QStringLiteral("Midi Files (*.mid *.MID)"),
                                                   suggested, QStringLiteral("mid"));
    if (path.isEmpty()) return false;
    const QString loaded = GetDocument()->GetPathName();
    // Canonical paths see through links and relative parts, so the song is recognised under
    // another spelling. The file must exist first, because Qt returns an empty canonical path for
    // a missing one, and two missing files would compare equal.
    if (!loaded.isEmpty() && QFileInfo(path).exists() &&
        QFileInfo(path).canonicalFilePath() == QFileInfo(loaded).canonicalFilePath()) {
        AfxMessageBox(status::PerformanceOverSong(QFileInfo(path).fileName()));
        return false;
    }
    std::string why;
    if (!player_.SavePerformance(framework::FileNameBytes(path).toStdString(), why)) {
        AfxMessageBox(status::PerformanceNotSaved(why));
        return false;
    }
    // Set only after a successful write; from here on MayDropTake no longer asks about this take.
    takeSaved_ = true;
    ShowMessage(status::PerformanceSaved(QFileInfo(path).fileName()));
    return true;
}

bool CTavloView::MayDropTake() {
    // What the steps sent since the last collect belongs to the take too.
    Poll();
    // The question is skipped when the take is saved, when the hands played nothing in it, or when
    // the setting is off.
    if (takeSaved_ || !player_.TakeHasHandNotes() || !AskBeforeDiscardingTake()) return true;
    CWinApp* app = AfxGetApp();
    if (!app) return true;
    switch (app->DoSaveQuestion(status::TakeNotSaved(QFileInfo(takeSong_).fileName()))) {
    case SaveAnswer::Discard:
        return true;
    case SaveAnswer::Cancel:
        return false;
    case SaveAnswer::Save:
        break;
    }
    // A take still being recorded ends with the song.
    OnPlayStop();
    // Cancelling the file prompt counts as not saved, so the take is kept and the caller must not
    // go on.
    return SavePerformanceAs();
}

void CTavloView::OnFileAskBeforeDiscarding() {
    SetAskBeforeDiscardingTake(!AskBeforeDiscardingTake());
}

void CTavloView::OnUpdateFileAskBeforeDiscarding(CCmdUI* cmdUI) {
    cmdUI->SetCheck(AskBeforeDiscardingTake());
}

void CTavloView::OnUpdateFileSavePerformance(CCmdUI* cmdUI) {
    // A take still being recorded is not whole yet.
    cmdUI->Enable(player_.HasPerformance());
}

// Collects what the player has done since the last call and shows it if it matters. A lost output
// is noted as a problem before ShowState, which includes it in the text.
void CTavloView::Poll() {
    switch (player_.Poll()) {
    case CPlayer::PollResult::OutputLost:
        outputProblem_ = status::OutputDeviceLost(outputMenu_.GetPopup(), outputMenu_.Chosen(),
                                                  player_.OutputLossReason());
        ShowState();
        return;
    case CPlayer::PollResult::SongEnded:
        ShowState();
        return;
    case CPlayer::PollResult::Playing:
        // Compares with the counts ShowState last stored, so a new loss is shown once and not on
        // every tick.
        if (player_.PerformanceDropped() != shownDropped_ ||
            player_.OutputSentEarly() != shownSentEarly_ ||
            player_.OutputDropped().notes + player_.OutputDropped().others != shownOutputDropped_) {
            ShowState();
        }
        return;
    case CPlayer::PollResult::Idle:
        return;
    }
}

// The poll may find that the song has ended and stop this timer, hence the second check before the
// playing lines are drawn.
void CTavloView::OnPlayingTimer() {
    Poll();
    TellStrayKeys();
    if (player_.IsStarted()) ShowPlaying();
}

void CTavloView::OnIdle() {
    Poll();
    // Catches a start or stop that has not been shown yet. With no change, a one-off message such
    // as a saved performance stays in place.
    if (shownStarted_ != player_.IsStarted()) ShowState();
}

void CTavloView::ShowMessage(const QString& text) {
    // Noted along with any message, so that OnIdle does not replace it with the state text
    // straight away.
    shownStarted_ = player_.IsStarted();
    GetParentFrame()->SetMessageText(text);
    FollowPlaying();
}

// Called with every message, so it must bear repetition: the active timer marks a song already
// being followed, and the roll is told of the start only once.
void CTavloView::FollowPlaying() {
    if (player_.IsStarted()) {
        if (!playingTimer_.isActive()) {
            playingTimer_.start();
            roll_->Started(clock_->GetClock());
        }
        ShowPlaying();
        return;
    }
    playingTimer_.stop();
    roll_->Stopped();
    GetParentFrame()->GetMessageBar()->SetPaneText(CMainFrame::kPlayingPane, QString());
}

// Draws three lines, position with any loop, right hand and left hand, in the playing pane, apart
// from the message text.
void CTavloView::ShowPlaying() {
    SyncSummary summary;
    const SongTempoMap* times = GetDocument()->GetTempoMap();
    // Without a summary the lines shown before stay.
    if (!times || !SyncReadSummary(clock_->GetClock(), summary)) return;
    using practice::Hand;
    shownSongTime_ = summary.songPosition;
    const std::string lines[] = {
        practice::PositionLine(summary, times->Microseconds(summary.songPosition),
                               times->LengthMicroseconds()) +
            LoopText(),
        practice::HandLine(Hand::Right, player_.RightChannel(), summary.right, summary),
        practice::HandLine(Hand::Left, player_.LeftChannel(), summary.left, summary),
    };
    QStringList text;
    for (const std::string& line : lines) text << QString::fromStdString(line);
    GetParentFrame()->GetMessageBar()->SetPaneText(CMainFrame::kPlayingPane,
                                                   text.join(QLatin1Char('\n')));
}

// Each label takes its own hand's channel first and the other's second, so the arguments swap for
// the left hand.
void CTavloView::ShowHands() {
    using practice::Hand;
    const uint16_t right = player_.RightChannel();
    const uint16_t left = player_.LeftChannel();
    (void)SetDlgItemText(IDC_RIGHT_HAND_TEXT,
                         QString::fromStdString(practice::HandLabel(Hand::Right, right, left)));
    (void)SetDlgItemText(IDC_LEFT_HAND_TEXT,
                         QString::fromStdString(practice::HandLabel(Hand::Left, left, right)));
}

// The counts are stored before the text is shown; Poll measures the next change against them.
void CTavloView::ShowState() {
    shownDropped_ = player_.PerformanceDropped();
    shownSentEarly_ = player_.OutputSentEarly();
    shownOutputDropped_ = player_.OutputDropped().notes + player_.OutputDropped().others;
    ShowMessage(StateText());
}

// Without a clock that single line replaces all others.
QString CTavloView::StateText() const {
    if (!player_.HasClock()) return status::NoClock();
    // Every device's line, then the song's: none hides another.
    QStringList lines;
    for (const QString& line : {outputProblem_, inputProblem_, SongText()}) {
        if (!line.isEmpty()) lines << line;
    }
    return lines.join(QLatin1Char('\n'));
}

// The first case that applies wins: unplayable, playing, hands without notes, then loaded. Loss
// notices follow all but the first.
QString CTavloView::SongText() const {
    const CTavloDoc* document = GetDocument();
    if (!document || !document->HasSong() || document->GetPathName().isEmpty()) return QString();
    const QString name = QFileInfo(document->GetPathName()).fileName();
    if (const QString why = document->WhyUnplayable(player_, name); !why.isEmpty()) return why;
    const uint32_t dropped = player_.PerformanceDropped();
    const QString notices = (dropped > 0 ? status::RecordingLost(dropped) : QString()) +
                            status::SentEarly(player_.OutputSentEarly()) +
                            status::OutputDropped(player_.OutputDropped());
    if (player_.IsStarted()) return status::Playing(name) + notices;
    // Dereferenced without a check: HasSong was tested above, and a loaded song is expected to
    // have its channels.
    const SongChannels& channels = *document->GetChannels();
    const std::string withoutNotes =
        practice::HandsWithoutNotes(channels, player_.RightChannel(), player_.LeftChannel());
    if (!withoutNotes.empty()) {
        return status::HandsWithoutNotes(name, withoutNotes, practice::SuggestedChannel(channels)) +
               notices;
    }
    const uint16_t tempo = player_.TempoPercent();
    const QString atTempo = tempo != kSyncTempoPercentNormal ? status::AtTempo(tempo) : QString();
    return status::SongLoaded(name, document->GetTrackCount(), document->GetEventCount()) +
           atTempo + notices;
}
