#pragma once

// The channels the two hands play, as the performer last chose them: kept in
// the user's settings beside the recent-file list.

#include "app/player.h"

#include <cstdint>

struct HandChannels {
    uint16_t right = CPlayer::kDefaultRightChannel; // 1..16, or kSoloNoChannel
    uint16_t left = CPlayer::kDefaultLeftChannel;

    bool operator==(const HandChannels&) const = default;
};

// The saved choice; a hand whose stored value is missing or no channel at
// all (a settings file edited by hand) keeps its default channel.
[[nodiscard]] HandChannels SavedHandChannels();
void SaveHandChannels(const HandChannels& hands);
