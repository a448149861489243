// The frame's drawing with SDL's software renderer: full-alpha pictures and
// opaque boxes wait in a queue and only their rows that show are drawn,
// translucent boxes blend straight into the game's own screen, and that
// screen goes to the window by whole pixels.
#include <algorithm>
#include <cstring>

#include "app/sdl/state.h"

namespace platsdl {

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
// both rounded down). Two channels at a time in 16-bit lanes, with
// x / 255 == (x + 1 + (x >> 8)) >> 8 for x below 65536, so the compiler can
// vectorise the row; no lane carries into the next (the sums stay ≤ 255).
void BlendBox(SDL_Rect box, PlatColour colour, int alpha) {
  SDL_Surface* screen = plat.ownScreen;
  const SDL_Rect all{0, 0, screen->w, screen->h};
  if (!SDL_IntersectRect(&box, &all, &box)) {
    return;
  }
  const Uint32 a = static_cast<Uint32>(alpha);
  const Uint32 inva = 255 - a;
  const Uint32 red = ((colour >> 16) & 0xffu) * a / 255;
  const Uint32 green = ((colour >> 8) & 0xffu) * a / 255;
  const Uint32 blue = (colour & 0xffu) * a / 255;
  const Uint32 overBlueRed = (red << 16) | blue;
  const Uint32 overGreenAlpha = (a << 16) | green;
  const Uint32 lanes = 0x00ff00ffu;
  const int width = box.w;  // a local the pixel stores cannot alias
  for (int y = box.y; y < box.y + box.h; ++y) {
    auto* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(screen->pixels) + y * screen->pitch) + box.x;
    for (int x = 0; x < width; ++x) {
      const Uint32 p = row[x];
      Uint32 blueRed = (p & lanes) * inva;
      Uint32 greenAlpha = ((p >> 8) & lanes) * inva;
      blueRed = ((blueRed + 0x00010001u + ((blueRed >> 8) & lanes)) >> 8) & lanes;
      greenAlpha = ((greenAlpha + 0x00010001u + ((greenAlpha >> 8) & lanes)) >> 8) & lanes;
      row[x] = (blueRed + overBlueRed) | ((greenAlpha + overGreenAlpha) << 8);
    }
  }
}

void FlushDots() {
  if (plat.dots.empty()) {
    return;
  }
  SetDrawColour(plat.dotColour, plat.dotBlend, plat.dotAlpha);
  SDL_RenderDrawPointsF(plat.renderer, plat.dots.data(), static_cast<int>(plat.dots.size()));
  plat.dots.clear();
}

namespace {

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

}  // namespace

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

}  // namespace

// The game's own screen into the window: by whole pixels by hand, at a
// fractional scale through SDL's nearest-neighbour blit.
void ShowOwnScreen(SDL_Surface* window) {
  SDL_RenderFlush(plat.renderer);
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

}  // namespace platsdl
