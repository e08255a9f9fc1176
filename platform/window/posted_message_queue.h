#pragma once

#include "platform/mpsc_ring.h"
#include "platform/window/window.h"

namespace platform {

struct PostedMessage {
    HWND window = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

// Between every posting thread and the user-interface thread, which alone
// takes from it. Room for far more than the clock and the ports post between
// two pumps; a full queue is reported to the poster, never waited on.
using PostedMessageQueue = MpscRing<PostedMessage, 4096>;

} // namespace platform
