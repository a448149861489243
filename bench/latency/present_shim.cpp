// Preloaded (LD_PRELOAD) into the game by bench/latency/key_latency.py. At
// every present (SDL_RenderPresent, or SDL_UpdateWindowSurface where the
// game fills the window's pixels itself) it notes the time (CLOCK_MONOTONIC)
// and a digest of the window's top-left corner, where the debug lines show,
// and appends "time_ns digest" to the file LATENCY_REPORT: the time the
// first frame showing a key's effect reached the display. The corner is read
// before the present, from what the present is about to show.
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

std::uint64_t Digest(const std::uint32_t* rows, int pitchPixels) {
  std::uint64_t digest = 1469598103934665603ull;
  for (int y = 0; y < kCornerH; ++y) {
    for (int x = 0; x < kCornerW; ++x) {
      digest = (digest ^ rows[y * pitchPixels + x]) * 1099511628211ull;
    }
  }
  return digest;
}

void Note(std::uint64_t digest) {
  if (FILE* report = Report()) {
    fprintf(report, "%lld %llu\n", NowNs(), static_cast<unsigned long long>(digest));
  }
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
  return Digest(pixels.data(), kCornerW);
}

}  // namespace

extern "C" int SDL_UpdateWindowSurface(SDL_Window* window) {
  using Update = int (*)(SDL_Window*);
  static const auto real = reinterpret_cast<Update>(dlsym(RTLD_NEXT, "SDL_UpdateWindowSurface"));
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  const bool readable = surface && surface->format->BytesPerPixel == 4 && surface->w >= kCornerW &&
                        surface->h >= kCornerH && !SDL_MUSTLOCK(surface);
  const std::uint64_t digest =
      readable ? Digest(static_cast<const std::uint32_t*>(surface->pixels), surface->pitch / 4) : 0;
  const int result = real(window);
  Note(digest);
  return result;
}

extern "C" void SDL_RenderPresent(SDL_Renderer* renderer) {
  using Present = void (*)(SDL_Renderer*);
  static const auto real = reinterpret_cast<Present>(dlsym(RTLD_NEXT, "SDL_RenderPresent"));
  const std::uint64_t digest = CornerDigest(renderer);
  real(renderer);
  Note(digest);
}
