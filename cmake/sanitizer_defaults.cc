// The sanitizer build's defaults for undefined-behaviour reports, read by the runtime at start.
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1"; }

#ifdef QUORVEX_SYMBOLIZER
// An ASAN_OPTIONS of the environment still overrides it, key by key.
extern "C" const char* __asan_default_options() {
  return "external_symbolizer_path=" QUORVEX_SYMBOLIZER;
}
#endif
