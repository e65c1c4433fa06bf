// Compiled into every executable that links the stand-in host. Under LeakSanitizer:
// fontconfig (through the GDI+ stand-in's font families and Cairo's text) keeps its
// configuration and pattern caches until the process ends and frees none of them; those
// blocks are not leaks of ours.
#if defined(__SANITIZE_ADDRESS__)
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif
