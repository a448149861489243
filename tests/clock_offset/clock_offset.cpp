// Preloaded into the real game (LD_PRELOAD) by the clock wrap test: SDL's
// millisecond clock, as the game reads it, runs MYUPO_CLOCK_OFFSET_MS ahead,
// so a test can start the game a few seconds before the clock's 31 bits
// wrap instead of waiting 24.8 days. SDL's own internal reads are untouched.
#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>

namespace {

std::uint64_t Offset() {
  static const std::uint64_t offset = [] {
    const char* text = std::getenv("MYUPO_CLOCK_OFFSET_MS");
    return text == nullptr ? std::uint64_t{0} : static_cast<std::uint64_t>(std::strtoull(text, nullptr, 10));
  }();
  return offset;
}

template <typename Fn>
Fn Next(const char* name) {
  void* symbol = dlsym(RTLD_NEXT, name);
  if (symbol == nullptr) {
    std::abort();  // not an SDL program: nothing to shift
  }
  return reinterpret_cast<Fn>(symbol);
}

}  // namespace

extern "C" std::uint64_t SDL_GetTicks64() {
  static const auto real = Next<std::uint64_t (*)()>("SDL_GetTicks64");
  return real() + Offset();
}

extern "C" std::uint32_t SDL_GetTicks() {
  static const auto real = Next<std::uint32_t (*)()>("SDL_GetTicks");
  return static_cast<std::uint32_t>(real() + Offset());
}
