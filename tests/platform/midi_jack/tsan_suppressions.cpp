// libjack is not built with ThreadSanitizer. It hands the MIDI buffer of a
// port from one thread to another through barriers and semaphores the
// sanitizer cannot see: written by its client in one process callback, read
// by the clients connected to it in theirs, later in the same cycle. Our side
// of that hand-over runs under the sanitizer in the virtual-device tests.
extern "C" const char* __tsan_default_suppressions() {
    return "race:jack_midi_event_write\n";
}
