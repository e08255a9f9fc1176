#pragma once

#include "midi/in/in_port.h"

// Runs on the service's callback thread with the port as instance value:
// filters, stamps and queues short messages, keeps returned buffers, and passes
// the close notice on to the notification window. Never allocates or waits.
void InPortInputCallback(platform::HMIDIIN device, uint32_t message, uintptr_t instance,
                         uintptr_t param1, uintptr_t param2);
