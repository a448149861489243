// The yardstick for the game's start-up: the least a program must do to put
// the game's window on the screen. SDL's video, the same full-screen window
// and renderer with the same 640×480 logical screen, one clear and one
// present, then it quits. scripts/startup_bench.sh times the game's first
// presented frame and its peak memory against this program's.
#include <SDL.h>

int main(int, char**) {
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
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
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
