// Preloaded (LD_PRELOAD) into the program under test by
// scripts/startup_bench.sh. At the first SDL_RenderPresent that shows a
// picture it writes to the file STARTUP_REPORT
//   total_ms   time since STARTUP_T0_NS (set by startup_launch before exec)
//   loaded_ms  time until this library's constructor ran (program and
//              libraries loaded)
//   loaded_kb  resident set then
//   hwm_kb     peak resident set so far (VmHWM)
//   rss_kb     resident set now
// and ends the process at once. "Shows a picture" is the first present
// after an SDL_RenderCopy when STARTUP_WAIT_FOR_COPY is set (the game's
// frame ends by copying its logical screen to the window; a present before
// that, such as a vsync probe, is not its first frame), else the first
// present at all. A program's own SDL_UpdateWindowSurface (the game's frame
// on the software renderer) is a presented picture too.
//
// With STARTUP_PROFILE set it also times the calls that make up a start-up
// (video, window, audio, fonts, pictures, sounds, text) and the resident
// memory each adds, one line per call name:
//   call <name> <calls> <ms> <rss_kb_added>
// Only the outermost of nested wrapped calls counts.
#include <SDL.h>
#include <SDL_image.h>
#include <SDL_mixer.h>
#include <SDL_ttf.h>
#include <dlfcn.h>
#include <fontconfig/fontconfig.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

namespace {

long long NowNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

long long StartNs() {
  const char* text = getenv("STARTUP_T0_NS");
  return text ? atoll(text) : 0;
}

long ResidentKb() {
  FILE* statm = fopen("/proc/self/statm", "r");
  long size = 0;
  long resident = 0;
  if (statm) {
    if (fscanf(statm, "%ld %ld", &size, &resident) != 2) {
      resident = 0;
    }
    fclose(statm);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

long PeakKb() {
  FILE* status = fopen("/proc/self/status", "r");
  long kb = 0;
  if (status) {
    char line[256];
    while (fgets(line, sizeof line, status)) {
      if (strncmp(line, "VmHWM:", 6) == 0) {
        kb = atol(line + 6);
        break;
      }
    }
    fclose(status);
  }
  return kb;
}

struct Tally {
  const char* name;
  long calls;
  long long ns;
  long rssKb;
};

constexpr int kMaxTallies = 32;
Tally tallies[kMaxTallies];
int tallyCount = 0;
int depth = 0;
bool profiling = false;
bool waitForCopy = false;
bool copied = false;
long long loadedNs = 0;
long loadedKb = 0;

Tally& TallyOf(const char* name) {
  for (int i = 0; i < tallyCount; ++i) {
    if (tallies[i].name == name) {
      return tallies[i];
    }
  }
  if (tallyCount == kMaxTallies) {
    return tallies[kMaxTallies - 1];
  }
  tallies[tallyCount] = Tally{name, 0, 0, 0};
  return tallies[tallyCount++];
}

// Times one wrapped call when profiling; the outermost one only.
template <typename Call>
auto Timed(const char* name, Call call) {
  if (!profiling || depth > 0) {
    ++depth;
    auto result = call();
    --depth;
    return result;
  }
  const long rss0 = ResidentKb();
  const long long t0 = NowNs();
  ++depth;
  auto result = call();
  --depth;
  Tally& tally = TallyOf(name);
  tally.ns += NowNs() - t0;
  tally.rssKb += ResidentKb() - rss0;
  ++tally.calls;
  return result;
}

template <typename Fn>
Fn Real(Fn, const char* name) {
  void* symbol = dlsym(RTLD_NEXT, name);
  if (!symbol) {
    fprintf(stderr, "first_frame_shim: no %s\n", name);
    _exit(126);
  }
  return reinterpret_cast<Fn>(symbol);
}

#define REAL(fn) static const auto real = Real(&fn, #fn)

__attribute__((constructor)) void Loaded() {
  loadedNs = NowNs();
  loadedKb = ResidentKb();
  profiling = getenv("STARTUP_PROFILE") != nullptr;
  waitForCopy = getenv("STARTUP_WAIT_FOR_COPY") != nullptr;
}

[[noreturn]] void ReportAndExit() {
  const long long now = NowNs();
  const long long start = StartNs();
  const char* path = getenv("STARTUP_REPORT");
  FILE* out = path ? fopen(path, "w") : stderr;
  if (!out) {
    out = stderr;
  }
  fprintf(out, "total_ms %.3f\n", start ? (now - start) / 1e6 : -1.0);
  fprintf(out, "loaded_ms %.3f\n", start ? (loadedNs - start) / 1e6 : -1.0);
  fprintf(out, "loaded_kb %ld\n", loadedKb);
  fprintf(out, "hwm_kb %ld\n", PeakKb());
  fprintf(out, "rss_kb %ld\n", ResidentKb());
  for (int i = 0; i < tallyCount; ++i) {
    fprintf(out, "call %s %ld %.3f %ld\n", tallies[i].name, tallies[i].calls, tallies[i].ns / 1e6, tallies[i].rssKb);
  }
  fflush(out);
  _exit(0);
}

}  // namespace

extern "C" {

void SDL_RenderPresent(SDL_Renderer* renderer) {
  REAL(SDL_RenderPresent);
  Timed("SDL_RenderPresent", [&] {
    real(renderer);
    return 0;
  });
  if (!waitForCopy || copied) {
    ReportAndExit();
  }
}

// With the software renderer the game scales its screen into the window's
// pixels itself and shows them this way: that is its frame.
int SDL_UpdateWindowSurface(SDL_Window* window) {
  REAL(SDL_UpdateWindowSurface);
  Timed("SDL_UpdateWindowSurface", [&] { return real(window); });
  ReportAndExit();
}

int SDL_RenderCopy(SDL_Renderer* renderer, SDL_Texture* texture, const SDL_Rect* from, const SDL_Rect* to) {
  REAL(SDL_RenderCopy);
  copied = true;
  return real(renderer, texture, from, to);
}

int SDL_Init(Uint32 flags) {
  REAL(SDL_Init);
  return Timed("SDL_Init", [&] { return real(flags); });
}

int SDL_InitSubSystem(Uint32 flags) {
  REAL(SDL_InitSubSystem);
  return Timed("SDL_InitSubSystem", [&] { return real(flags); });
}

SDL_Window* SDL_CreateWindow(const char* title, int x, int y, int w, int h, Uint32 flags) {
  REAL(SDL_CreateWindow);
  return Timed("SDL_CreateWindow", [&] { return real(title, x, y, w, h, flags); });
}

SDL_Renderer* SDL_CreateRenderer(SDL_Window* window, int index, Uint32 flags) {
  REAL(SDL_CreateRenderer);
  return Timed("SDL_CreateRenderer", [&] { return real(window, index, flags); });
}

SDL_Texture* SDL_CreateTextureFromSurface(SDL_Renderer* renderer, SDL_Surface* surface) {
  REAL(SDL_CreateTextureFromSurface);
  return Timed("SDL_CreateTextureFromSurface", [&] { return real(renderer, surface); });
}

SDL_Surface* SDL_ConvertSurfaceFormat(SDL_Surface* surface, Uint32 format, Uint32 flags) {
  REAL(SDL_ConvertSurfaceFormat);
  return Timed("SDL_ConvertSurfaceFormat", [&] { return real(surface, format, flags); });
}

int IMG_Init(int flags) {
  REAL(IMG_Init);
  return Timed("IMG_Init", [&] { return real(flags); });
}

SDL_Surface* IMG_Load(const char* file) {
  REAL(IMG_Load);
  return Timed("IMG_Load", [&] { return real(file); });
}

int TTF_Init(void) {
  REAL(TTF_Init);
  return Timed("TTF_Init", [&] { return real(); });
}

TTF_Font* TTF_OpenFontIndex(const char* file, int size, long index) {
  REAL(TTF_OpenFontIndex);
  return Timed("TTF_OpenFontIndex", [&] { return real(file, size, index); });
}

SDL_Surface* TTF_RenderUTF8_Blended(TTF_Font* font, const char* text, SDL_Color colour) {
  REAL(TTF_RenderUTF8_Blended);
  return Timed("TTF_RenderUTF8_Blended", [&] { return real(font, text, colour); });
}

int TTF_SizeUTF8(TTF_Font* font, const char* text, int* w, int* h) {
  REAL(TTF_SizeUTF8);
  return Timed("TTF_SizeUTF8", [&] { return real(font, text, w, h); });
}

int Mix_OpenAudio(int frequency, Uint16 format, int channels, int chunkSize) {
  REAL(Mix_OpenAudio);
  return Timed("Mix_OpenAudio", [&] { return real(frequency, format, channels, chunkSize); });
}

Mix_Chunk* Mix_LoadWAV_RW(SDL_RWops* source, int freeSource) {
  REAL(Mix_LoadWAV_RW);
  return Timed("Mix_LoadWAV_RW", [&] { return real(source, freeSource); });
}

FcBool FcInit(void) {
  REAL(FcInit);
  return Timed("FcInit", [&] { return real(); });
}

FcPattern* FcFontMatch(FcConfig* config, FcPattern* pattern, FcResult* result) {
  REAL(FcFontMatch);
  return Timed("FcFontMatch", [&] { return real(config, pattern, result); });
}

}  // extern "C"
