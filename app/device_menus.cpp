/*
 * Fills two popups with the MIDI service's devices and opens the one that is picked. Build must
 * run first, as it sets the first command number and the count that OnCommand checks against;
 * until Bind gives a player, OnCommand returns 0 and opens nothing. Command numbers run on from
 * first in device order, so subtracting first gives the device again. The result and any failure
 * text stay until the next choice.
 */
#include "app/device_menus.h"

#include "app/player.h"
#include "app/resources.h"
#include "midi/in/in_port.h"
#include "midi/out/out_port.h"
#include "platform/midi/midi_service.h"

#include <algorithm>

using namespace framework;

namespace {

// An empty text when the name cannot be had.
QString NameOf(uint32_t found, const char (&name)[32]) {
    // A device without a name still gets its item, so the items after it keep their numbers.
    return found ? QString::fromUtf8(name) : QString();
}

void MakePopup(CMenu& popup, CMenu& bar, int position, const QString& text) {
    (void)popup.CreatePopupMenu();
    (void)bar.InsertMenu(position, MF_BYPOSITION | MF_POPUP, popup, text);
}

// A device position stands for the item of that device.
UINT ItemNumber(UINT n, UINT first, int32_t count) {
    // With first 100 and 3 items, 1 becomes 101 and 101 stays 101. This needs first to be at least
    // count, or low command numbers would be read as positions.
    return n < UINT(count) ? first + n : n;
}

// Walks all the items, as a new choice must clear the old check; with checked false none stays
// checked.
void CheckOnly(CMenu& popup, UINT first, int32_t count, UINT chosen, bool checked) {
    for (UINT item = first; item < first + UINT(count); ++item) {
        (void)popup.CheckMenuItem(item, item == chosen && checked ? MF_CHECKED : MF_UNCHECKED);
    }
}

} // namespace

void CInDeviceMenu::Build(CMenu& bar, int position, const QString& text, UINT first) {
    MakePopup(popup_, bar, position, text);
    first_ = first;
    deviceCount_ = int32_t(std::min<uint32_t>(platform::midiInGetNumDevs(), kMaxInputItems));
    for (int32_t k = 0; k < deviceCount_; ++k) {
        char name[32] = {};
        const uint32_t found = InPortDeviceName(uint16_t(k), name);
        (void)popup_.AppendMenu(MF_STRING, first + UINT(k), NameOf(found, name));
    }
}

int CInDeviceMenu::OnCommand(UINT n) {
    if (!player_) return 0;
    n = ItemNumber(n, first_, deviceCount_);
    if (n < first_ || n >= first_ + UINT(deviceCount_)) return 0;
    const uint16_t device = uint16_t(n - first_);
    lastOpened_ = player_->OpenInput(device);
    lastFailure_ =
        lastOpened_ ? QString() : QString::fromStdString(platform::midiInGetOpenFailure(device));
    // Checked whether or not the device opened.
    CheckOnly(popup_, first_, deviceCount_, n, true);
    return 1;
}

void COutDeviceMenu::Build(CMenu& bar, int position, const QString& text, UINT first) {
    MakePopup(popup_, bar, position, text);
    first_ = first;
    itemCount_ = int32_t(platform::midiOutGetNumDevs());
    for (int32_t k = 0; k < itemCount_; ++k) {
        char name[32] = {};
        const uint32_t found = OutPortDeviceName(uint16_t(k), name);
        (void)popup_.AppendMenu(MF_STRING, first + UINT(k), NameOf(found, name));
    }
    mapperCommand_ = 0;
    char mapperName[32] = {};
    if (OutPortDeviceName(CPlayer::kMapperDevice, mapperName)) {
        // The mapper takes the number after the last device: with first 100 and two devices, 102.
        // Counting it afterwards lets position 2 reach it too.
        mapperCommand_ = uint16_t(first + UINT(itemCount_));
        (void)popup_.AppendMenu(MF_STRING, mapperCommand_, QString::fromUtf8(mapperName));
        ++itemCount_;
    }
}

int COutDeviceMenu::OnCommand(UINT n) {
    if (!player_) return 0;
    n = ItemNumber(n, first_, itemCount_);
    if (n < first_ || n >= first_ + UINT(itemCount_)) return 0;
    const uint16_t device = n == mapperCommand_ ? CPlayer::kMapperDevice : uint16_t(n - first_);
    lastOpened_ = player_->OpenOutput(device);
    // The player's mapper number is turned into the service's own before the failure is asked for.
    const uint32_t number = device == CPlayer::kMapperDevice ? platform::MIDI_MAPPER : device;
    lastFailure_ =
        lastOpened_ ? QString() : QString::fromStdString(platform::midiOutGetOpenFailure(number));
    // Checked only when the device opened.
    CheckOnly(popup_, first_, itemCount_, n, lastOpened_);
    return 1;
}
