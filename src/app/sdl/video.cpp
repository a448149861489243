// The display: a window showing the 640×480 logical screen letterboxed with
// black bars and nearest-neighbour pixels (the video mode never changes),
// boxes, dots and blending, and the frame's pacing at 60 Hz.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "app/sdl/seams.h"
#include "app/sdl/state.h"

namespace platsdl {
namespace {

long long SteadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Vsync paces the game only where the display runs near the wanted rate and
// a few presents really wait about one refresh each: the software renderer
// and virtual displays accept the request and then do not wait at all.
bool SetUpVsync(int wantHz) {
  if (SDL_RenderSetVSync(plat.renderer, 1) != 0) {
    return false;
  }
  SDL_DisplayMode mode{};
  const int display = SDL_GetWindowDisplayIndex(plat.window);
  if (display < 0 || SDL_GetCurrentDisplayMode(display, &mode) != 0) {
    mode.refresh_rate = 0;
  }
  bool usable = false;
  // The display's rate alone first: no probe frames where it cannot pass.
  if (PlatVsyncUsable(mode.refresh_rate, 1000.0 / wantHz, wantHz)) {
    constexpr int kProbeFrames = 6;
    SDL_SetRenderDrawColor(plat.renderer, 0, 0, 0, 255);
    SDL_RenderClear(plat.renderer);
    SDL_RenderPresent(plat.renderer);  // the first may return at once
    const long long start = SteadyNowNs();
    for (int i = 0; i < kProbeFrames; ++i) {
      SDL_RenderClear(plat.renderer);
      SDL_RenderPresent(plat.renderer);
    }
    const double meanMs = static_cast<double>(SteadyNowNs() - start) / 1e6 / kProbeFrames;
    usable = PlatVsyncUsable(mode.refresh_rate, meanMs, wantHz);
  }
  if (!usable) {
    SDL_RenderSetVSync(plat.renderer, 0);
  }
  return usable;
}

}  // namespace

// The frame's input is read a short lead before its deadline; the frame is
// then updated, drawn and shown at once, so a key reaches the screen within
// about half a frame plus the frame's own work. The reads keep the fixed
// schedule, so the game's clock steps as it always has.
void WaitForInputTime() {
  const long long now = SteadyNowNs();
  plat.deadlineNs = plat.deadlineNs == 0 ? now + kInputLeadNs : PlatNextDeadlineNs(now, plat.deadlineNs, plat.periodNs);
  const long long wake = plat.deadlineNs - kInputLeadNs;
  if (wake > now) {
    std::this_thread::sleep_until(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(wake)));
  }
}

SDL_Texture* MakeTexture(SDL_Surface* surface) {
  SDL_Texture* texture = SDL_CreateTextureFromSurface(plat.renderer, surface);
  if (texture) {
    ++plat.counters.texturesCreated;
  }
  return texture;
}

int DrawAlpha() {
  return plat.blend == BlendAlpha ? plat.alpha : 255;
}

namespace {

bool SoftwareRenderer() {
  SDL_RendererInfo info{};
  return SDL_GetRendererInfo(plat.renderer, &info) == 0 && info.name && std::strcmp(info.name, "software") == 0;
}

}  // namespace

const char* StartVideo(bool fullScreen, int refreshHz) {
  // With no X11 or Wayland display SDL quietly falls back to its invisible
  // offscreen driver; that is only wanted when asked for by name.
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* requested = SDL_GetHint(SDL_HINT_VIDEODRIVER);
  const bool invisible = driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
  if (invisible && !(requested && std::strstr(requested, driver))) {
    SDL_SetError("no X11 or Wayland display found");
    return "cannot open the display";
  }
  // Full screen on the desktop's own mode, so the monitor never switches
  // modes. The window is also made the display's size at its corner: with
  // no window manager to honour the full-screen request, that is what fills
  // the screen.
  if (HostOwnsFullScreen()) {
    fullScreen = false;
  }
  plat.fullScreen = fullScreen;
  SDL_Rect bounds{SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, plat.width, plat.height};
  if (fullScreen && SDL_GetDisplayBounds(0, &bounds) != 0) {
    bounds = SDL_Rect{SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, plat.width, plat.height};
  }
  const Uint32 windowFlags = fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_BORDERLESS : 0;
  plat.window = SDL_CreateWindow("ミュポ", bounds.x, bounds.y, bounds.w, bounds.h, windowFlags);
  if (!plat.window) {
    return "cannot open the window";
  }
  plat.renderer = SDL_CreateRenderer(plat.window, -1, 0);
  if (!plat.renderer) {
    return "cannot create the renderer";
  }
  // SDL's software renderer draws in memory anyway: it then draws into a
  // screen of the game's own, which the game scales into the window's pixels
  // itself and blends translucent boxes into directly.
  if (SoftwareRenderer()) {
    SDL_Surface* own = SDL_CreateRGBSurfaceWithFormat(0, plat.width, plat.height, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_Renderer* drawer = own ? SDL_CreateSoftwareRenderer(own) : nullptr;
    if (drawer) {
      // The window's own renderer stays, unused: the window keeps the
      // renderer SDL gave it.
      plat.windowRenderer = plat.renderer;
      plat.renderer = drawer;
      plat.ownScreen = own;
    } else {
      SDL_FreeSurface(own);
    }
  }
  if (!plat.ownScreen) {
    plat.screen =
        SDL_CreateTexture(plat.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, plat.width, plat.height);
  }
  if (plat.ownScreen) {
  } else if (plat.screen) {
    ++plat.counters.texturesCreated;
    SDL_SetTextureBlendMode(plat.screen, SDL_BLENDMODE_NONE);
  } else if (SDL_RenderSetLogicalSize(plat.renderer, plat.width, plat.height) != 0) {
    // Without render targets SDL scales each draw through the logical size.
    return "cannot set the logical screen size";
  }
  SDL_ShowCursor(SDL_DISABLE);
  const int hz = refreshHz > 0 ? refreshHz : 60;
  plat.periodNs = 1'000'000'000LL / hz;
  plat.vsync = plat.ownScreen ? false : SetUpVsync(hz);
  if (plat.screen && SDL_SetRenderTarget(plat.renderer, plat.screen) != 0) {
    SDL_DestroyTexture(plat.screen);
    plat.screen = nullptr;
    if (SDL_RenderSetLogicalSize(plat.renderer, plat.width, plat.height) != 0) {
      return "cannot set the logical screen size";
    }
  }
  // A trail's worth many times over: no frame grows it.
  plat.dots.reserve(4096);
  // As for the dots: more copies and boxes than any frame of the game waits
  // with, so no frame grows them.
  plat.queue.reserve(1024);
  plat.parts.reserve(4096);
  plat.coverFrom.assign(static_cast<std::size_t>(plat.height), 0);
  plat.coverTo.assign(static_cast<std::size_t>(plat.height), 0);
  plat.windowKeepsPixels = SoftwareRenderer();
  return nullptr;
}

void ToggleFullScreen() {
  if (!plat.running || HostOwnsFullScreen()) {
    return;
  }
  const int display = std::max(SDL_GetWindowDisplayIndex(plat.window), 0);
  if (plat.fullScreen) {
    SDL_Rect usable{0, 0, plat.width, plat.height};
    SDL_GetDisplayUsableBounds(display, &usable);
    const int scale = std::max(1, std::min(usable.w / plat.width, usable.h / plat.height));
    SDL_SetWindowFullscreen(plat.window, 0);
    SDL_SetWindowBordered(plat.window, SDL_TRUE);
    SDL_SetWindowSize(plat.window, plat.width * scale, plat.height * scale);
    SDL_SetWindowPosition(plat.window, SDL_WINDOWPOS_CENTERED_DISPLAY(display),
                          SDL_WINDOWPOS_CENTERED_DISPLAY(display));
  } else {
    SDL_Rect bounds{};
    if (SDL_GetDisplayBounds(display, &bounds) == 0) {
      SDL_SetWindowBordered(plat.window, SDL_FALSE);
      SDL_SetWindowPosition(plat.window, bounds.x, bounds.y);
      SDL_SetWindowSize(plat.window, bounds.w, bounds.h);
    }
    SDL_SetWindowFullscreen(plat.window, SDL_WINDOW_FULLSCREEN_DESKTOP);
  }
  plat.fullScreen = !plat.fullScreen;
  plat.windowStale = true;
}

void EndVideo() {
  if (plat.screen) {
    SDL_DestroyTexture(plat.screen);
  }
  if (plat.renderer) {
    SDL_DestroyRenderer(plat.renderer);
  }
  SDL_FreeSurface(plat.ownScreen);  // after its renderer
  if (plat.windowRenderer) {
    SDL_DestroyRenderer(plat.windowRenderer);
  }
  if (plat.window) {
    SDL_DestroyWindow(plat.window);
  }
}

}  // namespace platsdl

using namespace platsdl;

void PlatUseBackBuffer() {}

void PlatClear() {
  if (!plat.running || Record(RecordedDraw::Clear)) {
    return;
  }
  plat.dots.clear();  // cleared away before they were ever seen
  if (OneToOne()) {
    // Queued like a box: where the frame's pictures cover the whole screen,
    // as the play field's sky does, nothing is cleared at all.
    plat.queue.clear();
    QueueBox(SDL_Rect{0, 0, plat.width, plat.height}, 0);
    return;
  }
  SDL_SetRenderDrawColor(plat.renderer, 0, 0, 0, 255);
  SDL_RenderClear(plat.renderer);
}

void PlatFlip() {
  if (!plat.running) {
    return;
  }
  if (plat.ownScreen) {
    SDL_Surface* window = SDL_GetWindowSurface(plat.window);
    if (window && FrameUnchanged(window->w, window->h)) {
      ++plat.counters.framesLeftAsShown;
      ++plat.framesLeftAsShown;
    } else {
      plat.framesLeftAsShown = 0;
      PlayRecorded();
      FlushPending();
      ShowOwnScreen(window);
      plat.windowStale = !window;
    }
    EndRecordedFrame();
    return;
  }
  FlushPending();
  if (plat.screen) {
    // Back to the window, black bars and the screen scaled once.
    SDL_SetRenderTarget(plat.renderer, nullptr);
    int outW = 0;
    int outH = 0;
    const bool sized = SDL_GetRendererOutputSize(plat.renderer, &outW, &outH) == 0;
    if (!plat.windowKeepsPixels || !sized || outW != plat.barsW || outH != plat.barsH) {
      SDL_SetRenderDrawColor(plat.renderer, 0, 0, 0, 255);
      SDL_RenderClear(plat.renderer);
      plat.barsW = sized ? outW : 0;
      plat.barsH = sized ? outH : 0;
    }
    if (sized) {
      const PlatRect fit = PlatFitScreen(outW, outH, plat.width, plat.height);
      const SDL_Rect target{fit.x, fit.y, fit.w, fit.h};
      SDL_RenderCopy(plat.renderer, plat.screen, nullptr, &target);
    }
  }
  SDL_RenderPresent(plat.renderer);
  if (plat.screen) {
    SDL_SetRenderTarget(plat.renderer, plat.screen);
  }
}

PlatColour PlatColor(int r, int g, int b) {
  const auto channel = [](int v) { return static_cast<PlatColour>(std::clamp(v, 0, 255)); };
  return channel(r) << 16 | channel(g) << 8 | channel(b);
}

void PlatDrawBox(int x1, int y1, int x2, int y2, PlatColour colour, bool filled) {
  if (RecordedDraw* draw = Record(RecordedDraw::Box)) {
    *draw =
        RecordedDraw{.kind = RecordedDraw::Box, .flag = filled, .x = x1, .y = y1, .x2 = x2, .y2 = y2, .colour = colour};
    return;
  }
  if (!plat.running || x2 <= x1 || y2 <= y1 || DrawAlpha() == 0) {
    return;
  }
  const SDL_Rect box{x1, y1, x2 - x1, y2 - y1};
  if (filled && plat.ownScreen && plat.blend == BlendAlpha) {
    FlushPending();
    SDL_RenderFlush(plat.renderer);
    BlendBox(box, colour, DrawAlpha());
    return;
  }
  if (filled && OneToOne() && plat.blend == BlendNone) {
    FlushDots();
    QueueBox(box, colour);
    return;
  }
  FlushPending();
  SetDrawColour(colour, plat.blend, DrawAlpha());
  if (filled) {
    SDL_RenderFillRect(plat.renderer, &box);
  } else {
    SDL_RenderDrawRect(plat.renderer, &box);
  }
}

void PlatDrawDot(int x, int y, PlatColour colour) {
  if (RecordedDraw* draw = Record(RecordedDraw::Dot)) {
    *draw = RecordedDraw{.kind = RecordedDraw::Dot, .x = x, .y = y, .colour = colour};
    return;
  }
  const int alpha = DrawAlpha();
  // Off the logical screen SDL would clip it anyway.
  if (!plat.running || alpha == 0 || x < 0 || y < 0 || x >= plat.width || y >= plat.height) {
    return;
  }
  FlushQueue();
  if (!plat.dots.empty() && (colour != plat.dotColour || plat.blend != plat.dotBlend || alpha != plat.dotAlpha)) {
    FlushDots();
  }
  plat.dotColour = colour;
  plat.dotBlend = plat.blend;
  plat.dotAlpha = alpha;
  plat.dots.push_back(SDL_FPoint{static_cast<float>(x), static_cast<float>(y)});
}

void PlatSetBlend(PlatBlendMode mode, int alpha) {
  if (RecordedDraw* draw = Record(RecordedDraw::Blend)) {
    *draw = RecordedDraw{.kind = RecordedDraw::Blend, .flag = mode == BlendAlpha, .handle = alpha};
  }
  plat.blend = mode == BlendAlpha ? BlendAlpha : BlendNone;
  plat.alpha = std::clamp(alpha, 0, 255);
}

void PlatSetFramePacing(bool on) {
  plat.framePacing = on;
  plat.deadlineNs = 0;
  if (plat.running && plat.vsync) {
    SDL_RenderSetVSync(plat.renderer, on ? 1 : 0);
  }
}

// The back buffer as 0x00RRGGBB, row by row: the logical screen itself, or
// without one, the window where it shows the screen one to one.
bool PlatReadScreen(std::uint32_t* pixels) {
  if (!plat.running || !pixels) {
    return false;
  }
  PlayRecorded();
  FlushPending();
  int w = 0;
  int h = 0;
  if (OneToOne()) {
    w = plat.width;
    h = plat.height;
  } else if (SDL_GetRendererOutputSize(plat.renderer, &w, &h) != 0 || w != plat.width || h != plat.height) {
    return false;
  }
  if (SDL_RenderReadPixels(plat.renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels, w * 4) != 0) {
    return false;
  }
  for (int i = 0; i < w * h; ++i) {
    pixels[i] &= 0x00ffffffu;
  }
  return true;
}

PlatCounters PlatGetCounters() {
  PlayRecorded();  // the work asked for so far, counted as done
  return plat.counters;
}
