// libjack and librtmidi are not built with ThreadSanitizer. They hand memory
// to their own threads (the JACK process thread, the rings of output ports) through
// barriers and semaphores the sanitizer cannot see. Our side of that hand-over
// runs under the sanitizer in the virtual-device tests.
extern "C" const char* __tsan_default_suppressions() {
    return "race:jack_ringbuffer_\n"
           "race:librtmidi.so\n";
}
