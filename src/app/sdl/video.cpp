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

void SetDrawColour(PlatColour colour, PlatBlendMode blend, int alpha) {
  SDL_SetRenderDrawBlendMode(plat.renderer, blend == BlendAlpha ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
  SDL_SetRenderDrawColor(plat.renderer, static_cast<Uint8>(colour >> 16), static_cast<Uint8>(colour >> 8),
                         static_cast<Uint8>(colour), static_cast<Uint8>(alpha));
}

// Whether draws land on the 640×480 screen one to one (the game's own
// screen, or a render target), not scaled into the window by SDL.
bool OneToOne() {
  return plat.ownScreen || plat.screen;
}

// A translucent filled box straight into the game's own screen, the very
// sums SDL's software renderer does for it (each channel: the box's colour
// times alpha over 255, plus what is under it times 255 - alpha over 255,
// both rounded down), as a table a channel.
void BlendBox(SDL_Rect box, PlatColour colour, int alpha) {
  SDL_Surface* screen = plat.ownScreen;
  const SDL_Rect all{0, 0, screen->w, screen->h};
  if (!SDL_IntersectRect(&box, &all, &box)) {
    return;
  }
  const unsigned a = static_cast<unsigned>(alpha);
  const unsigned inva = 255 - a;
  const unsigned channel[4] = {a, (colour >> 16) & 0xffu, (colour >> 8) & 0xffu, colour & 0xffu};
  Uint32 table[4][256];
  for (int c = 0; c < 4; ++c) {
    const unsigned over = c == 0 ? a : channel[c] * a / 255;
    const int shift = 24 - 8 * c;
    for (unsigned d = 0; d < 256; ++d) {
      table[c][d] = (inva * d / 255 + over) << shift;
    }
  }
  for (int y = box.y; y < box.y + box.h; ++y) {
    auto* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(screen->pixels) + y * screen->pitch);
    for (int x = box.x; x < box.x + box.w; ++x) {
      const Uint32 p = row[x];
      row[x] = table[0][p >> 24] | table[1][(p >> 16) & 0xffu] | table[2][(p >> 8) & 0xffu] | table[3][p & 0xffu];
    }
  }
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

void FlushDots() {
  if (plat.dots.empty()) {
    return;
  }
  SetDrawColour(plat.dotColour, plat.dotBlend, plat.dotAlpha);
  SDL_RenderDrawPointsF(plat.renderer, plat.dots.data(), static_cast<int>(plat.dots.size()));
  plat.dots.clear();
}

// Each screen row's span that opaque rows drawn later cover: one span a
// row, grown while the spans touch (a layer's tiles lie side by side), else
// the wider one kept. Less than the exact union at worst, never more, so a
// row is only ever left out when it is hidden.
struct Spans {
  int* from;
  int* to;

  bool Covered(int y, int x0, int x1) const { return from[y] <= x0 && x1 <= to[y]; }

  void Cover(int y, int x0, int x1) const {
    if (from[y] < to[y] && x0 <= to[y] && x1 >= from[y]) {
      from[y] = std::min(from[y], x0);
      to[y] = std::max(to[y], x1);
    } else if (x1 - x0 > to[y] - from[y]) {
      from[y] = x0;
      to[y] = x1;
    }
  }
};

void DrawPart(const QueuedDraw& draw, const QueuedPart& part) {
  if (draw.image < 0) {
    SetDrawColour(draw.colour, BlendNone, 255);
    const SDL_Rect box{draw.dst.x, part.y0, draw.dst.w, part.y1 - part.y0};
    SDL_RenderFillRect(plat.renderer, &box);
    return;
  }
  // Opaque rows overwrite what is under them: a plain copy draws the same
  // pixels as blending at full alpha, without the sums.
  SDL_SetTextureBlendMode(draw.texture, part.opaque ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
  SDL_SetTextureAlphaMod(draw.texture, 255);
  const SDL_Rect src{draw.src.x, draw.src.y + (part.y0 - draw.dst.y), draw.src.w, part.y1 - part.y0};
  const SDL_Rect dst{draw.dst.x, part.y0, draw.dst.w, part.y1 - part.y0};
  SDL_RenderCopy(plat.renderer, draw.texture, &src, &dst);
}

// The queue from the nearest draw back: a row of a draw shows unless it is
// clear or opaque rows drawn after it cover its whole width; then the parts
// that show are drawn in the order the game asked for them.
void FlushQueue() {
  if (plat.queue.empty()) {
    return;
  }
  std::fill(plat.coverFrom.begin(), plat.coverFrom.end(), 0);
  std::fill(plat.coverTo.begin(), plat.coverTo.end(), 0);
  plat.parts.clear();
  const Spans spans{plat.coverFrom.data(), plat.coverTo.data()};
  for (int i = static_cast<int>(plat.queue.size()) - 1; i >= 0; --i) {
    const QueuedDraw& draw = plat.queue[i];
    const int x0 = std::max(draw.dst.x, 0);
    const int x1 = std::min(draw.dst.x + draw.dst.w, plat.width);
    const int y0 = std::max(draw.dst.y, 0);
    const int y1 = std::min(draw.dst.y + draw.dst.h, plat.height);
    if (x0 >= x1 || y0 >= y1) {
      continue;
    }
    // The kinds of the draw's rows, from its top row on screen down; a box
    // and an opaque copy are one opaque row over and over.
    static const std::uint8_t kOpaque = RowOpaque;
    const std::uint8_t* kind = &kOpaque;
    int kindStep = 0;
    if (draw.image >= 0 && !draw.allOpaque) {
      const std::vector<std::uint8_t>& rows = plat.images[draw.image].rowKinds;
      if (static_cast<int>(rows.size()) != draw.dst.h) {
        continue;  // never: a cell's kinds cover its height
      }
      kindStep = draw.rowsUpsideDown ? -1 : 1;
      const int first = y0 - draw.dst.y;
      kind = draw.rowsUpsideDown ? rows.data() + rows.size() - 1 - first : rows.data() + first;
    }
    int runKind = 0;  // 0 nothing shown, 1 blended, 2 opaque
    int runStart = y0;
    for (int y = y0; y < y1; ++y, kind += kindStep) {
      const int row = *kind;
      const bool hidden = spans.Covered(y, x0, x1);
      const int shown = row == RowClear || hidden ? 0 : (row == RowOpaque ? 2 : 1);
      if (row == RowOpaque && !hidden) {
        spans.Cover(y, x0, x1);
      }
      if (shown != runKind) {
        if (runKind != 0) {
          plat.parts.push_back(QueuedPart{i, runStart, y, runKind == 2});
        }
        runKind = shown;
        runStart = y;
      }
    }
    if (runKind != 0) {
      plat.parts.push_back(QueuedPart{i, runStart, y1, runKind == 2});
    }
  }
  for (auto part = plat.parts.rbegin(); part != plat.parts.rend(); ++part) {
    DrawPart(plat.queue[part->draw], *part);
  }
  plat.queue.clear();
}

void QueueBox(const SDL_Rect& box, PlatColour colour) {
  QueuedDraw draw;
  draw.dst = box;
  draw.colour = colour;
  plat.queue.push_back(draw);
}

}  // namespace

void FlushPending() {
  FlushQueue();
  FlushDots();
}

bool QueueCopy(int image, SDL_Texture* texture, const SDL_Rect& src, const SDL_Rect& dst, bool upsideDown,
               bool allOpaque) {
  if (!OneToOne() || DrawAlpha() != 255) {
    return false;
  }
  FlushDots();
  QueuedDraw draw;
  draw.image = image;
  draw.texture = texture;
  draw.src = src;
  draw.dst = dst;
  draw.rowsUpsideDown = upsideDown;
  draw.allOpaque = allOpaque;
  plat.queue.push_back(draw);
  return true;
}

namespace {

// One screen row, each pixel `scale` times across.
void ScaleRow(const Uint32* from, Uint32* to, int scale) {
  if (scale == 1) {
    std::memcpy(to, from, static_cast<std::size_t>(plat.width) * 4);
  } else if (scale == 2) {
    // Full screen at 1920×1080 and 1280×960: two pixels a store.
    for (int x = 0; x < plat.width; ++x) {
      const std::uint64_t pair = std::uint64_t{from[x]} * 0x100000001ull;
      std::memcpy(to + 2 * x, &pair, sizeof pair);
    }
  } else {
    for (int x = 0; x < plat.width; ++x) {
      for (int k = 0; k < scale; ++k) {
        *to++ = from[x];
      }
    }
  }
}

// The game's own screen into the window: by whole pixels by hand, at a
// fractional scale through SDL's nearest-neighbour blit.
void ShowOwnScreen() {
  SDL_RenderFlush(plat.renderer);
  SDL_Surface* window = SDL_GetWindowSurface(plat.window);
  if (!window) {
    return;
  }
  if (window->w != plat.barsW || window->h != plat.barsH) {
    SDL_FillRect(window, nullptr, 0);
    plat.barsW = window->w;
    plat.barsH = window->h;
  }
  const PlatRect fit = PlatFitScreen(window->w, window->h, plat.width, plat.height);
  const int scale = fit.w / plat.width;
  const bool whole = scale >= 1 && fit.w == plat.width * scale && fit.h == plat.height * scale;
  const bool sameLayout =
      window->format->format == SDL_PIXELFORMAT_RGB888 || window->format->format == SDL_PIXELFORMAT_ARGB8888;
  if (!whole || !sameLayout || SDL_MUSTLOCK(window)) {
    SDL_Rect target{fit.x, fit.y, fit.w, fit.h};
    SDL_BlitScaled(plat.ownScreen, nullptr, window, &target);
    SDL_UpdateWindowSurface(plat.window);
    return;
  }
  const SDL_Surface* screen = plat.ownScreen;
  auto* pixels = static_cast<Uint8*>(window->pixels);
  for (int y = 0; y < plat.height; ++y) {
    const auto* from = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(screen->pixels) + y * screen->pitch);
    Uint8* first =
        pixels + static_cast<std::size_t>(fit.y + y * scale) * window->pitch + static_cast<std::size_t>(fit.x) * 4;
    ScaleRow(from, reinterpret_cast<Uint32*>(first), scale);
    for (int k = 1; k < scale; ++k) {
      std::memcpy(first + static_cast<std::size_t>(k) * window->pitch, first, static_cast<std::size_t>(fit.w) * 4);
    }
  }
  SDL_UpdateWindowSurface(plat.window);
}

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
  if (!plat.running) {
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
  FlushPending();
  if (plat.ownScreen) {
    ShowOwnScreen();
    return;
  }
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

// Deadlines advance by whole periods so small oversleeps do not add up;
// after a stall of more than two frames the schedule restarts from now
// instead of rushing to catch up.
long long PlatNextDeadlineNs(long long nowNs, long long deadlineNs, long long periodNs) {
  const long long next = deadlineNs + periodNs;
  return nowNs - next > 2 * periodNs ? nowNs : next;
}

// Vsync paces the game only on a display near the wanted rate where a
// present really waited about one refresh.
bool PlatVsyncUsable(int displayHz, double presentMs, int wantHz) {
  if (wantHz <= 0 || std::abs(displayHz - wantHz) > 2) {
    return false;
  }
  const double frameMs = 1000.0 / wantHz;
  return presentMs >= frameMs * 0.75 && presentMs <= frameMs * 1.3;
}

PlatRect PlatFitScreen(int outW, int outH, int w, int h) {
  if (outW <= 0 || outH <= 0 || w <= 0 || h <= 0) {
    return PlatRect{};
  }
  // Widths and heights multiplied out in 64 bits: no division rounds.
  const bool widthLimits = static_cast<long long>(outW) * h <= static_cast<long long>(outH) * w;
  const int whole = std::min(outW / w, outH / h);
  const long long covered = widthLimits ? static_cast<long long>(whole) * w : static_cast<long long>(whole) * h;
  const long long limit = widthLimits ? outW : outH;
  PlatRect fit;
  if (whole >= 1 && covered * 100 >= limit * 85) {
    fit.w = w * whole;
    fit.h = h * whole;
  } else if (widthLimits) {
    fit.w = outW;
    fit.h = static_cast<int>((static_cast<long long>(h) * outW * 2 + w) / (2 * w));
  } else {
    fit.h = outH;
    fit.w = static_cast<int>((static_cast<long long>(w) * outH * 2 + h) / (2 * h));
  }
  fit.x = (outW - fit.w) / 2;
  fit.y = (outH - fit.h) / 2;
  return fit;
}

PlatCounters PlatGetCounters() {
  return plat.counters;
}
