#include "app/tavlo_view.h"

#include "app/main_frame.h"
#include "app/resources.h"
#include "app/status_texts.h"
#include "app/tavlo_doc.h"
#include "platform/framework/spin_button_ctrl.h"
#include "platform/framework/status_bar.h"

#include <QFileInfo>
#include <QLineEdit>

using namespace framework;

namespace {

constexpr int kShiftDigits = 3;
constexpr int kLowestShift = 0;
constexpr int kHighestShift = 100;

} // namespace

CTavloView::CTavloView(uint16_t firstInput, uint16_t firstOutput)
    : CFormView(PlayerFormTemplate()), firstInput_(firstInput), firstOutput_(firstOutput) {
    MapCommand(ID_PLAY_START, [this] { OnPlayStart(); });
    MapCommand(ID_PLAY_STOP, [this] { OnPlayStop(); });
    MapUpdateCommandUI(ID_PLAY_START, [this](CCmdUI* cmdUI) { OnUpdatePlayStart(cmdUI); });
    MapUpdateCommandUI(ID_PLAY_STOP, [this](CCmdUI* cmdUI) { OnUpdatePlayStop(cmdUI); });
    MapNotify(IDC_SHIFT_EDIT, EN_EDITDONE, [this] { TakeTypedShift(); });
}

CTavloDoc* CTavloView::GetDocument() const {
    return static_cast<CTavloDoc*>(CFormView::GetDocument());
}

CSpinButtonCtrl* CTavloView::Spin() const {
    return static_cast<CSpinButtonCtrl*>(GetDlgItem(IDC_SHIFT_SPIN));
}

int CTavloView::OnCreate() {
    if (CFormView::OnCreate() == -1) return -1;
    if (auto* edit = GetDlgItemAs<QLineEdit>(IDC_SHIFT_EDIT)) edit->setMaxLength(kShiftDigits);
    auto* frame = static_cast<CMainFrame*>(GetParentFrame());
    clock_ = &frame->GetClock();
    player_.Create(*clock_, GetSafeHwnd());
    CMenu bar = frame->GetMenu();
    inputMenu_.Build(bar, bar.GetMenuItemCount() - 1, kInputMenuText, ID_FIRST_INPUT_DEVICE);
    inputMenu_.Bind(&player_);
    const UINT inputItem = ID_FIRST_INPUT_DEVICE + firstInput_;
    if (inputMenu_.OnCommand(inputItem)) InputChosen(inputItem);
    outputMenu_.Build(bar, bar.GetMenuItemCount() - 1, kOutputMenuText, ID_FIRST_OUTPUT_DEVICE);
    outputMenu_.Bind(&player_);
    const UINT outputItem = ID_FIRST_OUTPUT_DEVICE + firstOutput_;
    if (outputMenu_.OnCommand(outputItem)) OutputChosen(outputItem);
    return 0;
}

void CTavloView::OnInitialUpdate() {
    CFormView::OnInitialUpdate();
    GetParentFrame()->RecalcLayout();
    // Exactly: the desktop's fonts are wider than the one the form was drawn
    // with, and a frame that only shrinks would cut the form off.
    ResizeParentToFit(false);
    CSpinButtonCtrl* spin = Spin();
    spin->SetRange(kLowestShift, kHighestShift);
    spin->SetBuddy(GetDlgItemAs<QLineEdit>(IDC_SHIFT_EDIT));
    (void)spin->SetPos(GetDocument()->GetShiftPercent());
    ShowState();
}

void CTavloView::OnVScroll(unsigned code, int position, QWidget* control) {
    if (control == Spin()) GetDocument()->SetShiftPercent(uint16_t(Spin()->GetPos() & 0xFFFF));
    CFormView::OnVScroll(code, position, control);
}

void CTavloView::TakeTypedShift() {
    (void)Spin()->TakeBuddyValue();
    GetDocument()->SetShiftPercent(uint16_t(Spin()->GetPos() & 0xFFFF));
}

bool CTavloView::OnCmdMsg(UINT id, int code, CCmdUI* cmdUI) {
    if (code == CN_COMMAND) {
        if (inputMenu_.OnCommand(id)) InputChosen(id);
        if (outputMenu_.OnCommand(id)) OutputChosen(id);
    }
    return CFormView::OnCmdMsg(id, code, cmdUI);
}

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

void CTavloView::ShowKeys(bool shown) {
    auto* frame = static_cast<CMainFrame*>(GetParentFrame());
    frame->GetMessageBar()->SetPaneText(CMainFrame::kKeysPane,
                                        shown ? status::KeyMapping() : QString());
}

void CTavloView::OnPlayStart() {
    TakeTypedShift();
    switch (player_.Start(GetDocument()->GetShiftPercent())) {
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

void CTavloView::OnPlayStop() {
    player_.Stop();
    ShowState();
}

void CTavloView::OnUpdatePlayStart(CCmdUI* cmdUI) {
    const CTavloDoc* document = GetDocument();
    cmdUI->Enable(document && document->HasEvents() && !player_.IsStarted() &&
                  player_.TookDivision(document->GetDivision()));
}

void CTavloView::OnUpdatePlayStop(CCmdUI* cmdUI) {
    cmdUI->Enable(player_.IsStarted());
}

void CTavloView::OnIdle() {
    if (shownStarted_ != player_.IsStarted()) ShowState();
}

void CTavloView::ShowMessage(const QString& text) {
    shownStarted_ = player_.IsStarted();
    GetParentFrame()->SetMessageText(text);
}

void CTavloView::ShowState() {
    ShowMessage(StateText());
}

QString CTavloView::StateText() const {
    if (!player_.HasClock()) return status::NoClock();
    if (!outputProblem_.isEmpty()) return outputProblem_;
    if (!inputProblem_.isEmpty()) return inputProblem_;
    return SongText();
}

QString CTavloView::SongText() const {
    const CTavloDoc* document = GetDocument();
    if (!document || document->GetPathName().isEmpty()) return QString();
    const QString name = QFileInfo(document->GetPathName()).fileName();
    switch (document->GetSongState()) {
    case CTavloDoc::SongState::Empty:
        return QString();
    case CTavloDoc::SongState::NotMidi:
        return status::NotMidiFile(name);
    case CTavloDoc::SongState::Loaded:
        break;
    }
    if (!document->HasEvents()) return status::NoEvents(name);
    if (!player_.TookDivision(document->GetDivision())) {
        return status::DivisionRefused(name, document->GetDivision());
    }
    if (player_.IsStarted()) return status::Playing(name);
    return status::SongLoaded(name, document->GetTrackCount(), document->GetEventCount());
}
