#pragma once

// The test executable links with --wrap=jack_activate: while refusal is on,
// every client's activation fails as it does when the server goes away
// between a client's open and its activation.

namespace varnel_test {

void refuseJackActivation(bool refuse);

} // namespace varnel_test
