#include "app/device_menus.h"

#include "app/player.h"
#include "app/resources.h"
#include "midi/in/in_port.h"
#include "midi/out/out_port.h"
#include "platform/midi/midi_service.h"

#include <algorithm>

using namespace framework;

namespace {

// An empty text when the name cannot be had; an & in it is shown as one, not
// taken as an access letter.
QString ItemText(uint32_t found, const char (&name)[32]) {
    return found ? QString::fromUtf8(name).replace(QLatin1Char('&'), QStringLiteral("&&"))
                 : QString();
}

} // namespace

void CDeviceMenu::Build(CMenu& bar, int position, const QString& text, UINT first,
                        Mapper mapper) {
    (void)popup_.CreatePopupMenu();
    (void)bar.InsertMenu(position, MF_BYPOSITION | MF_POPUP, popup_, text);
    first_ = first;
    const bool input = direction_ == Direction::Input;
    // Input items end where the output's numbers begin.
    itemCount_ = input ? int32_t(std::min<uint32_t>(platform::midiInGetNumDevs(), kMaxInputItems))
                       : int32_t(platform::midiOutGetNumDevs());
    for (int32_t k = 0; k < itemCount_; ++k) {
        char name[32] = {};
        const uint32_t found = input ? InPortDeviceName(uint16_t(k), name)
                                     : OutPortDeviceName(uint16_t(k), name);
        (void)popup_.AppendMenu(MF_STRING, first + UINT(k), ItemText(found, name));
    }
    mapperCommand_ = 0;
    char mapperName[32] = {};
    if (mapper == Mapper::With && OutPortDeviceName(CPlayer::kMapperDevice, mapperName)) {
        mapperCommand_ = uint16_t(first + UINT(itemCount_));
        (void)popup_.AppendMenu(MF_STRING, mapperCommand_, ItemText(1, mapperName));
        ++itemCount_;
    }
}

bool CDeviceMenu::Open(uint16_t device) {
    if (direction_ == Direction::Input) {
        lastOpened_ = player_->OpenInput(device);
        lastFailure_ = lastOpened_ ? QString()
                                   : QString::fromStdString(platform::midiInGetOpenFailure(device));
        return lastOpened_;
    }
    lastOpened_ = player_->OpenOutput(device);
    const uint32_t number = device == CPlayer::kMapperDevice ? platform::MIDI_MAPPER : device;
    lastFailure_ =
        lastOpened_ ? QString() : QString::fromStdString(platform::midiOutGetOpenFailure(number));
    return lastOpened_;
}

int CDeviceMenu::OnCommand(UINT n) {
    if (!player_) return 0;
    // A device position stands for the item of that device.
    if (n < UINT(itemCount_)) n += first_;
    if (n < first_ || n >= first_ + UINT(itemCount_)) return 0;
    const uint16_t device = n == mapperCommand_ ? CPlayer::kMapperDevice : uint16_t(n - first_);
    chosen_ = n;
    const bool opened = Open(device);
    // An input's item is checked whether or not it opened, an output's only
    // when it did.
    const bool checked = direction_ == Direction::Input || opened;
    for (UINT item = first_; item < first_ + UINT(itemCount_); ++item) {
        (void)popup_.CheckMenuItem(item, item == n && checked ? MF_CHECKED : MF_UNCHECKED);
    }
    return 1;
}
