#pragma once

// The player's form: the time-shift control, Start and Stop, and the two
// device menus; the status line says what the player is doing or why it
// cannot.

#include "app/device_menus.h"
#include "app/player.h"
#include "platform/framework/view.h"

class CFrameSync;
class CTavloDoc;

namespace framework {
class CSpinButtonCtrl;
}

class CTavloView : public framework::CFormView {
public:
    // The devices the menus choose at creation.
    explicit CTavloView(uint16_t firstInput = 0, uint16_t firstOutput = 0);

    int OnCreate() override;
    void OnInitialUpdate() override;
    // Every command goes to both device menus first.
    bool OnCmdMsg(framework::UINT id, int code, framework::CCmdUI* cmdUI) override;

    void OnPlayStart();
    void OnPlayStop();
    void OnUpdatePlayStart(framework::CCmdUI* cmdUI);
    void OnUpdatePlayStop(framework::CCmdUI* cmdUI);
    // After posted messages and commands: a song that ended shows it.
    void OnIdle();

    CTavloDoc* GetDocument() const;
    CPlayer& Player() { return player_; }
    const CInDeviceMenu& InputMenu() const { return inputMenu_; }
    const COutDeviceMenu& OutputMenu() const { return outputMenu_; }
    // The status line's text for the present state.
    QString StateText() const;

protected:
    void OnVScroll(unsigned code, int position, QWidget* control) override;

private:
    framework::CSpinButtonCtrl* Spin() const;
    // What the box shows becomes the spin's position and the document's shift.
    void TakeTypedShift();
    void InputChosen(framework::UINT item);
    void OutputChosen(framework::UINT item);
    // The line of the keys the computer keyboard plays, while it is the input.
    void ShowKeys(bool shown);
    void ShowState();
    void ShowMessage(const QString& text);
    QString SongText() const;

    const uint16_t firstInput_;
    const uint16_t firstOutput_;
    CFrameSync* clock_ = nullptr;
    CPlayer player_;
    CInDeviceMenu inputMenu_;
    COutDeviceMenu outputMenu_;
    QString inputProblem_;
    QString outputProblem_;
    bool shownStarted_ = false;
};
