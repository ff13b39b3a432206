// The sanitizer build's defaults for undefined-behaviour reports, read by the runtime at start.
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1"; }
