// libjack is not built with ThreadSanitizer. It hands memory from one thread
// to another through barriers and semaphores the sanitizer cannot see: the
// rings of our output ports (to their process threads), and the MIDI buffer
// of a port (written by its client in one process callback, read by the
// clients connected to it in theirs, later in the same cycle). Our side of
// those hand-overs runs under the sanitizer in the virtual-device tests.
extern "C" const char* __tsan_default_suppressions() {
    return "race:jack_ringbuffer_\n"
           "race:jack_midi_event_write\n";
}
