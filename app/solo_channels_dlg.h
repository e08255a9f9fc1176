#pragma once

// Play > Solo Channels...: which channel each hand plays, or none, with what
// the loaded song plays on each channel.

#include "app/hand_settings.h"
#include "platform/framework/dialog.h"

struct SongChannels;
class QComboBox;

class CSoloChannelsDlg : public framework::CDialog {
public:
    // song: the loaded song's channels, or null with none.
    CSoloChannelsDlg(QWidget* parent, const HandChannels& hands, const SongChannels* song);

    // The choice, once the dialog ended with OK.
    const HandChannels& GetHands() const { return hands_; }
    QComboBox* RightChoice() const;
    QComboBox* LeftChoice() const;

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    void Fill(QComboBox* choice, uint16_t channel) const;

    HandChannels hands_;
    const SongChannels* song_;
};
