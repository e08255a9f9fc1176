/*
 * Both functions check the handle first and the header second, then change only the MHDR_PREPARED
 * bit, so preparing a header twice succeeds.
 */
#pragma once

// Preparing and unpreparing long-message headers, the same for both directions.

#include "platform/midi/midi_service.h"

namespace platform::midi_device {

[[nodiscard]] inline MMRESULT prepareHeader(bool knownHandle, MIDIHDR* header) {
    if (!knownHandle) return MMSYSERR_INVALHANDLE;
    if (header == nullptr || header->data == nullptr) return MMSYSERR_INVALPARAM;
    header->flags |= MHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

[[nodiscard]] inline MMRESULT unprepareHeader(bool knownHandle, MIDIHDR* header) {
    if (!knownHandle) return MMSYSERR_INVALHANDLE;
    if (header == nullptr) return MMSYSERR_INVALPARAM;
    // A header still queued keeps its prepared bit; the caller can try again once MHDR_INQUEUE is
    // clear.
    if ((header->flags & MHDR_INQUEUE) != 0) return MIDIERR_STILLPLAYING;
    header->flags &= ~MHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

} // namespace platform::midi_device
