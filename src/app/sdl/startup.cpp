// Start-up and shutdown of the SDL platform: every service started in
// turn, and everything released and forgotten at the end.
#include <csignal>
#include <cstdio>
#include <utility>

#include "app/sdl/seams.h"
#include "app/sdl/state.h"

namespace platsdl {

State plat;

namespace {

void TearDown() {
  EndInput();
  EndText();
  EndImages();
  EndAudio();
  EndVideo();
  SDL_Quit();
  // The seeds' supply is the entry routine's, and stays for a page that
  // starts the platform afresh.
  std::function<bool(std::uint64_t&)> supply = std::move(plat.seedSupply);
  plat = State{};
  plat.seedSupply = std::move(supply);
}

// A hang-up (the terminal closed, the session ended) ends the game as
// SIGTERM does, which SDL turns into a quit: the game returns from its loop
// and the ranking is saved at exit.
void HangUp(int) {
  std::raise(SIGTERM);
}

bool Ignored(int signal) {
  struct sigaction current {};
  return sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

// SDL catches SIGINT and SIGTERM only where they are left at their default.
// A game started in the background inherits SIGINT ignored, and Ctrl+C
// would then do nothing: ignored ones are put back first. SIGHUP stays
// ignored where it is (nohup asks for exactly that).
void CatchSignals() {
  for (const int signal : {SIGINT, SIGTERM}) {
    if (Ignored(signal)) {
      std::signal(signal, SIG_DFL);
    }
  }
  if (!Ignored(SIGHUP)) {
    std::signal(SIGHUP, HangUp);
  }
}

int Fail(const char* cause, const char* detail) {
  std::fprintf(stderr, "myupo: %s: %s\n", cause, detail);
  TearDown();
  return 1;
}

}  // namespace
}  // namespace platsdl

using namespace platsdl;

int PlatInit(int width, int height, int /*colourBits*/, int refreshHz, bool fullScreen, bool /*logFile*/) {
  if (plat.running) {
    return 0;
  }
  if (width <= 0 || height <= 0) {
    std::fprintf(stderr, "myupo: bad screen size %dx%d\n", width, height);
    return 1;
  }
  plat.width = width;
  plat.height = height;
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  // Draw calls queue up and run together at the present (or whenever the
  // screen is read or changed): SDL does this by itself unless a renderer is
  // picked by name, as the headless software runs do, and then each call
  // pays the renderer's whole round trip.
  SDL_SetHint(SDL_HINT_RENDER_BATCHING, "1");
  PrepareRenderer();
  CatchSignals();
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    return Fail("cannot open the display", SDL_GetError());
  }
  if (const char* failed = StartVideo(fullScreen, refreshHz)) {
    return Fail(failed, SDL_GetError());
  }
  if (!StartImages()) {
    return Fail("cannot load PNG images", SDL_GetError());
  }
  if (!StartText()) {
    return Fail("cannot start the font renderer", SDL_GetError());
  }
  StartInput();
  StartAudio();
  PlatSeed();
  plat.dataRoot = FindDataRoot();
  plat.running = true;
  PlatClear();
  return 0;
}

void PlatEnd() {
  if (plat.running) {
    TearDown();
  }
}
