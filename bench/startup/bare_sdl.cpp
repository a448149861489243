// The yardstick for the game: the least a program must do to put the game's
// window on the screen. SDL's video, the same full-screen window and
// renderer with the same 640×480 logical screen, chosen the same way on a
// machine without a GPU (SDL's software renderer, no OpenGL, as hints so
// the player's own SDL variables still win), one clear and one present,
// then it quits. scripts/startup_bench.sh times the game's first presented
// frame and its peak memory against this program's.
//
//   myupo_bare_sdl --frames    clears and presents at 60 Hz until SIGTERM
//                              or SIGINT: the floor for the game's CPU use
//                              while it runs (bench/sdl/player_load.py)
#include <SDL.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

namespace {

volatile std::sig_atomic_t stop = 0;

void Stop(int) {
  stop = 1;
}

// Clear and present on absolute 60 Hz deadlines, as the game paces its
// frames, polling events as it does.
void RunFrames(SDL_Renderer* renderer) {
  std::signal(SIGTERM, Stop);
  std::signal(SIGINT, Stop);
  using Clock = std::chrono::steady_clock;
  const auto period = std::chrono::nanoseconds(1'000'000'000LL / 60);
  auto next = Clock::now();
  while (!stop) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
      if (event.type == SDL_QUIT) {
        stop = 1;
      }
    }
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    SDL_RenderPresent(renderer);
    next += period;
    const auto now = Clock::now();
    if (now - next > 2 * period) {
      next = now;
    }
    std::this_thread::sleep_until(next);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool frames = argc > 1 && std::strcmp(argv[1], "--frames") == 0;
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    SDL_Log("bare_sdl: %s", SDL_GetError());
    return 1;
  }
  SDL_Window* window = SDL_CreateWindow("ミュポ", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640, 480,
                                        SDL_WINDOW_FULLSCREEN_DESKTOP);
  SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, 0) : nullptr;
  if (!renderer || SDL_RenderSetLogicalSize(renderer, 640, 480) != 0) {
    SDL_Log("bare_sdl: %s", SDL_GetError());
    SDL_Quit();
    return 1;
  }
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
  SDL_RenderClear(renderer);
  SDL_RenderPresent(renderer);
  if (frames) {
    RunFrames(renderer);
  }
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
