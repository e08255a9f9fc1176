#pragma once

#include "midi/in/in_port.h"

// The port's system-exclusive buffers: lent to the device one by one, kept in
// the returned ring once the device hands them back.

// Allocates the returned ring and lends the port's buffers to the device;
// clears the in-use bit when there are no buffers or no ring.
void InPortLendSysexBuffers(InPort* port);

// Releases every returned buffer and the ring. The device must hold none any
// more (after midiInReset).
void InPortFreeSysexBuffers(InPort* port);
