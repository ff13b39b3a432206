// Counts the page's font look-ups: preloaded into the program by bench/desktop_startup.sh, it
// passes each fontconfig match the engine asks for on to fontconfig and appends a line to the
// file FONT_LOOKUPS_LOG names ("<epoch µs> <call> <µs taken>"): FcFontMatch once per font family
// the engine looks up for one size and weight, FcFontSetMatch and FcConfigSubstitute the work each
// look-up makes. Lines are written as they happen, as the program is ended by a signal.
#include <dlfcn.h>
#include <fontconfig/fontconfig.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

std::FILE* Log() {
  static std::FILE* log = [] {
    const char* path = std::getenv("FONT_LOOKUPS_LOG");
    return path ? std::fopen(path, "a") : nullptr;
  }();
  return log;
}

long long EpochMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Fontconfig's own function of that name.
template <typename Function>
Function* Next(const char* name) {
  return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

// Calls REAL with the arguments and notes the call under NAME.
template <typename Function, typename... Args>
auto Noted(const char* name, Function* real, Args... args) {
  const long long start = EpochMicros();
  auto result = real(args...);
  if (std::FILE* log = Log()) {
    static std::mutex mu;
    std::lock_guard lock(mu);
    std::fprintf(log, "%lld %s %lld\n", start, name, EpochMicros() - start);
    std::fflush(log);
  }
  return result;
}

}  // namespace

extern "C" {

FcPattern* FcFontMatch(FcConfig* config, FcPattern* pattern, FcResult* result) {
  static auto* real = Next<decltype(FcFontMatch)>("FcFontMatch");
  return Noted("FcFontMatch", real, config, pattern, result);
}

FcPattern* FcFontSetMatch(FcConfig* config, FcFontSet** sets, int count, FcPattern* pattern,
                          FcResult* result) {
  static auto* real = Next<decltype(FcFontSetMatch)>("FcFontSetMatch");
  return Noted("FcFontSetMatch", real, config, sets, count, pattern, result);
}

FcBool FcConfigSubstitute(FcConfig* config, FcPattern* pattern, FcMatchKind kind) {
  static auto* real = Next<decltype(FcConfigSubstitute)>("FcConfigSubstitute");
  return Noted("FcConfigSubstitute", real, config, pattern, kind);
}
}
