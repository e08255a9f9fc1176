/*
 * Lets the performer choose a channel for each hand and hands the pair back to the caller. The
 * lists are filled from hands_ when the dialog opens, and OnOK reads them back into hands_, so the
 * position of an item has to equal its channel number at both ends.
 */
#include "app/solo_channels_dlg.h"

#include "app/practice_texts.h"
#include "app/resources.h"
#include "midi/sync/solo_state.h"

#include <QAbstractItemView>
#include <QComboBox>

CSoloChannelsDlg::CSoloChannelsDlg(QWidget* parent, const HandChannels& hands,
                                   const SongChannels* song)
    : CDialog(SoloChannelsTemplate(), parent), hands_(hands), song_(song) {}

QComboBox* CSoloChannelsDlg::RightChoice() const {
    return qobject_cast<QComboBox*>(GetDlgItem(IDC_RIGHT_CHANNEL));
}

QComboBox* CSoloChannelsDlg::LeftChoice() const {
    return qobject_cast<QComboBox*>(GetDlgItem(IDC_LEFT_CHANNEL));
}

bool CSoloChannelsDlg::OnInitDialog() {
    Fill(RightChoice(), hands_.right);
    Fill(LeftChoice(), hands_.left);
    return true;
}

void CSoloChannelsDlg::Fill(QComboBox* choice, uint16_t channel) const {
    // Item k is channel k; item 0 is no channel.
    static_assert(kSoloNoChannel == 0);
    choice->addItem(QStringLiteral("None"));
    for (unsigned c = 1; c <= kMidiChannels; ++c) {
        choice->addItem(QString::fromStdString(practice::ChannelChoice(c, song_)));
    }
    choice->setCurrentIndex(channel);
    // The list shows whole texts even where the box is narrower.
    choice->view()->setMinimumWidth(choice->view()->sizeHintForColumn(0));
}

// The lists are read before the base class ends the dialog. Cancel skips this, leaving the hands
// the caller passed in.
void CSoloChannelsDlg::OnOK() {
    hands_.right = uint16_t(RightChoice()->currentIndex());
    hands_.left = uint16_t(LeftChoice()->currentIndex());
    CDialog::OnOK();
}
