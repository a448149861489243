// Preloaded (LD_PRELOAD) into the game by bench/latency/key_latency.py. At
// every SDL_RenderPresent it notes the time (CLOCK_MONOTONIC) and a digest
// of the window's top-left corner, where the debug lines show, and appends
// "time_ns digest" to the file LATENCY_REPORT: the time the first frame
// showing a key's effect reached the display. The corner is read before
// the present, from what the present is about to show.
#include <SDL.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <cstdint>
#include <vector>

namespace {

constexpr int kCornerW = 320;
constexpr int kCornerH = 100;

long long NowNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

FILE* Report() {
  static FILE* report = [] {
    const char* path = getenv("LATENCY_REPORT");
    FILE* file = path ? fopen(path, "w") : nullptr;
    if (file) {
      setvbuf(file, nullptr, _IOLBF, 0);
    }
    return file;
  }();
  return report;
}

std::uint64_t CornerDigest(SDL_Renderer* renderer) {
  static std::vector<std::uint32_t> pixels(kCornerW * kCornerH);
  SDL_Texture* target = SDL_GetRenderTarget(renderer);
  if (target) {
    return 0;  // not the window's frame
  }
  const SDL_Rect corner{0, 0, kCornerW, kCornerH};
  if (SDL_RenderReadPixels(renderer, &corner, SDL_PIXELFORMAT_ARGB8888, pixels.data(), kCornerW * 4) != 0) {
    return 0;
  }
  std::uint64_t digest = 1469598103934665603ull;
  for (const std::uint32_t p : pixels) {
    digest = (digest ^ p) * 1099511628211ull;
  }
  return digest;
}

}  // namespace

extern "C" void SDL_RenderPresent(SDL_Renderer* renderer) {
  using Present = void (*)(SDL_Renderer*);
  static const auto real = reinterpret_cast<Present>(dlsym(RTLD_NEXT, "SDL_RenderPresent"));
  const std::uint64_t digest = CornerDigest(renderer);
  real(renderer);
  if (FILE* report = Report()) {
    fprintf(report, "%lld %llu\n", NowNs(), static_cast<unsigned long long>(digest));
  }
}
