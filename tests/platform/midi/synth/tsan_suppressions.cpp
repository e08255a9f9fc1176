// FluidSynth loads a SoundFont's samples on OpenMP's threads. libgomp is not
// built with ThreadSanitizer and hands memory between its threads through
// futexes the sanitizer cannot see.
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libgomp.so\n";
}
