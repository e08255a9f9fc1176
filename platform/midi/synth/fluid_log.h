#pragma once

namespace platform::synth_backend {

// Sends FluidSynth's errors to stderr and drops its warnings and notes: most
// come from the audio thread (a voice stolen from a full polyphony), which must
// not wait for a terminal. Called before the first synthesizer is made.
void routeFluidLog();

} // namespace platform::synth_backend
