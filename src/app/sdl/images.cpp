// Pictures: PNG sheets kept as textures, cut into cells, drawn keyed,
// opaque, mirrored or turned.
#include <SDL_image.h>

#include <algorithm>
#include <cstring>
#include <numbers>

#include "app/sdl/open_file.h"
#include "app/sdl/state.h"

namespace platsdl {
namespace {

bool ValidImage(int image) {
  return plat.running && image >= 0 && image < static_cast<int>(plat.images.size()) && plat.images[image].sheet >= 0 &&
         plat.images[image].sheet < static_cast<int>(plat.sheets.size());
}

// Larger than any picture the game could ever need on a side. A PNG's
// header may claim any size, and decoding takes memory for all of it before
// reading a single pixel: 2 GB for a 62 KB file claiming 20000×20000.
constexpr Uint32 kLargestSide = 4096;

// Whether the stream starts as a PNG no larger than kLargestSide on either
// side; the stream is put back at its start.
bool SmallPng(SDL_RWops* file) {
  static constexpr Uint8 kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // The signature, then the first chunk, which must be the header: length,
  // "IHDR", width and height big-endian.
  Uint8 head[24];
  const bool read = SDL_RWread(file, head, 1, sizeof head) == sizeof head;
  if (SDL_RWseek(file, 0, RW_SEEK_SET) != 0 || !read || std::memcmp(head, kSignature, sizeof kSignature) != 0 ||
      std::memcmp(head + 12, "IHDR", 4) != 0) {
    return false;
  }
  const auto side = [&head](int at) {
    return static_cast<Uint32>(head[at]) << 24 | static_cast<Uint32>(head[at + 1]) << 16 |
           static_cast<Uint32>(head[at + 2]) << 8 | static_cast<Uint32>(head[at + 3]);
  };
  return side(16) <= kLargestSide && side(20) <= kLargestSide;
}

// PNGs with an alpha channel (or a palette key) keep it; the rest have
// black keyed out, as the original art expects.
int LoadSheet(const char* path) {
  if (!plat.running || !plat.img || !path) {
    return -1;
  }
  SDL_RWops* file = OpenRegularFile(DataPath(path));
  if (!file) {
    return -1;
  }
  SDL_Surface* loaded = SmallPng(file) ? IMG_LoadPNG_RW(file) : nullptr;
  SDL_RWclose(file);
  if (!loaded) {
    return -1;
  }
  const bool ownTransparency = SDL_ISPIXELFORMAT_ALPHA(loaded->format->format) || SDL_HasColorKey(loaded);
  SDL_Surface* surface =
      SDL_ConvertSurfaceFormat(loaded, ownTransparency ? SDL_PIXELFORMAT_ARGB8888 : SDL_PIXELFORMAT_RGB888, 0);
  SDL_FreeSurface(loaded);
  if (!surface) {
    return -1;
  }
  if (!ownTransparency) {
    SDL_SetColorKey(surface, SDL_TRUE, SDL_MapRGB(surface->format, 0, 0, 0));
  }
  SDL_Texture* keyed = MakeTexture(surface);
  if (!keyed) {
    SDL_FreeSurface(surface);
    return -1;
  }
  plat.sheets.push_back(Sheet{surface, keyed, nullptr});
  return static_cast<int>(plat.sheets.size()) - 1;
}

SDL_Texture* OpaqueTexture(Sheet& sheet) {
  if (!sheet.opaque && sheet.surface) {
    SDL_Surface* copy = SDL_ConvertSurfaceFormat(sheet.surface, SDL_PIXELFORMAT_RGB888, 0);
    if (!copy) {
      return nullptr;
    }
    SDL_SetColorKey(copy, SDL_FALSE, 0);
    sheet.opaque = MakeTexture(copy);
    SDL_FreeSurface(copy);
  }
  return sheet.opaque;
}

// The keyed picture mirrored: 1 left-right, 2 upside down, 3 both.
SDL_Texture* MirroredTexture(Sheet& sheet, int mirror) {
  SDL_Texture*& texture = sheet.mirrored[mirror - 1];
  if (!texture && sheet.surface) {
    SDL_Surface* source = sheet.surface;
    SDL_Surface* copy = SDL_ConvertSurfaceFormat(source, source->format->format, 0);
    if (!copy || copy->format->BytesPerPixel != 4 || SDL_LockSurface(copy) != 0) {
      SDL_FreeSurface(copy);
      return nullptr;
    }
    const auto* from = static_cast<const Uint8*>(source->pixels);
    auto* to = static_cast<Uint8*>(copy->pixels);
    for (int y = 0; y < source->h; ++y) {
      const auto* row = reinterpret_cast<const Uint32*>(from + y * source->pitch);
      const int toY = (mirror & 2) ? source->h - 1 - y : y;
      auto* out = reinterpret_cast<Uint32*>(to + toY * copy->pitch);
      for (int x = 0; x < source->w; ++x) {
        out[(mirror & 1) ? source->w - 1 - x : x] = row[x];
      }
    }
    SDL_UnlockSurface(copy);
    texture = MakeTexture(copy);
    SDL_FreeSurface(copy);
  }
  return texture;
}

// Sets the texture's mode for the current blend state; false when nothing
// would show.
bool PrepareTexture(SDL_Texture* texture, bool transparent) {
  const int alpha = DrawAlpha();
  if (alpha == 0 || !texture) {
    return false;
  }
  const bool blend = transparent || alpha < 255;
  SDL_SetTextureBlendMode(texture, blend ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
  SDL_SetTextureAlphaMod(texture, static_cast<Uint8>(alpha));
  return true;
}

// Picks the texture and sets its mode for the current blend state; nullptr
// when nothing would show.
SDL_Texture* PrepareImage(const Image& image, bool transparent) {
  if (DrawAlpha() == 0) {
    return nullptr;
  }
  Sheet& sheet = plat.sheets[image.sheet];
  SDL_Texture* texture = transparent ? sheet.keyed : OpaqueTexture(sheet);
  return PrepareTexture(texture, transparent) ? texture : nullptr;
}

// A cell of a sheet with the kind of each of its rows as the keyed picture
// draws it: clear, opaque (every pixel fully covers), or mixed.
Image CutImage(int sheet, const SDL_Rect& cell) {
  Image image{sheet, cell, {}};
  SDL_Surface* surface = plat.sheets[sheet].surface;
  image.rowKinds.assign(static_cast<std::size_t>(cell.h), RowMixed);
  if (surface->format->BytesPerPixel != 4 || SDL_MUSTLOCK(surface)) {
    return image;
  }
  const bool alpha = surface->format->Amask != 0;
  const Uint32 mask =
      alpha ? surface->format->Amask : (surface->format->Rmask | surface->format->Gmask | surface->format->Bmask);
  for (int r = 0; r < cell.h; ++r) {
    const auto* row =
        reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(surface->pixels) + (cell.y + r) * surface->pitch) +
        cell.x;
    int shown = 0;
    int full = 0;
    for (int x = 0; x < cell.w; ++x) {
      const Uint32 v = row[x] & mask;
      shown += v != 0 ? 1 : 0;
      // Keyed pictures have no partial pixels: any colour but the key covers.
      full += (alpha ? v == mask : v != 0) ? 1 : 0;
    }
    image.rowKinds[r] = full == cell.w ? RowOpaque : (shown == 0 ? RowClear : RowMixed);
  }
  return image;
}

}  // namespace

bool StartImages() {
  plat.img = (IMG_Init(IMG_INIT_PNG) & IMG_INIT_PNG) != 0;
  return plat.img;
}

void EndImages() {
  for (Sheet& sheet : plat.sheets) {
    SDL_DestroyTexture(sheet.keyed);
    SDL_DestroyTexture(sheet.opaque);
    for (SDL_Texture* mirrored : sheet.mirrored) {
      SDL_DestroyTexture(mirrored);
    }
    SDL_FreeSurface(sheet.surface);
  }
  if (plat.img) {
    IMG_Quit();
  }
}

}  // namespace platsdl

using namespace platsdl;

int PlatLoadImage(const char* path) {
  const int sheet = LoadSheet(path);
  if (sheet < 0) {
    return -1;
  }
  const Sheet& loaded = plat.sheets[sheet];
  plat.images.push_back(CutImage(sheet, SDL_Rect{0, 0, loaded.surface->w, loaded.surface->h}));
  return static_cast<int>(plat.images.size()) - 1;
}

int PlatLoadFrames(const char* path, int count, int across, int /*down*/, int w, int h, int* handles) {
  if (!handles || count <= 0) {
    return -1;
  }
  std::fill(handles, handles + count, -1);
  if (across <= 0 || w <= 0 || h <= 0) {
    return -1;
  }
  const int sheet = LoadSheet(path);
  if (sheet < 0) {
    return -1;
  }
  const SDL_Rect bounds{0, 0, plat.sheets[sheet].surface->w, plat.sheets[sheet].surface->h};
  for (int i = 0; i < count; ++i) {
    const SDL_Rect cell{(i % across) * w, (i / across) * h, w, h};
    SDL_Rect inside{};
    if (SDL_IntersectRect(&cell, &bounds, &inside)) {
      plat.images.push_back(CutImage(sheet, inside));
      handles[i] = static_cast<int>(plat.images.size()) - 1;
    }
  }
  return 0;
}

void PlatDrawImage(int x, int y, int image, bool transparent) {
  if (RecordedDraw* draw = Record(RecordedDraw::Image)) {
    *draw = RecordedDraw{.kind = RecordedDraw::Image, .flag = transparent, .x = x, .y = y, .handle = image};
    return;
  }
  if (!ValidImage(image)) {
    return;
  }
  const Image& drawn = plat.images[image];
  const SDL_Rect target{x, y, drawn.cell.w, drawn.cell.h};
  if (DrawAlpha() == 255) {
    Sheet& sheet = plat.sheets[drawn.sheet];
    SDL_Texture* texture = transparent ? sheet.keyed : OpaqueTexture(sheet);
    if (texture && QueueCopy(image, texture, drawn.cell, target, false, !transparent)) {
      return;
    }
  }
  // What waits is drawn first: it may set the same texture's modes.
  FlushPending();
  if (SDL_Texture* texture = PrepareImage(drawn, transparent)) {
    SDL_RenderCopy(plat.renderer, texture, &drawn.cell, &target);
  }
}

void PlatDrawImageRot(int x, int y, double scale, double angle, int image, bool transparent, bool mirrorX,
                      bool mirrorY) {
  if (RecordedDraw* draw = Record(RecordedDraw::ImageRot)) {
    *draw = RecordedDraw{.kind = RecordedDraw::ImageRot,
                         .flag = transparent,
                         .mirrorX = mirrorX,
                         .mirrorY = mirrorY,
                         .x = x,
                         .y = y,
                         .handle = image,
                         .scale = scale,
                         .angle = angle};
    return;
  }
  if (!ValidImage(image)) {
    return;
  }
  const Image& drawn = plat.images[image];
  // Unscaled and unturned, a keyed image of even size lands on whole pixels:
  // a plain copy of the (mirrored) picture draws exactly what SDL's turn
  // would, without its temporary surfaces.
  if (transparent && scale == 1.0 && angle == 0.0 && drawn.cell.w % 2 == 0 && drawn.cell.h % 2 == 0) {
    Sheet& sheet = plat.sheets[drawn.sheet];
    const int mirror = (mirrorX ? 1 : 0) | (mirrorY ? 2 : 0);
    SDL_Texture* texture = mirror == 0 ? sheet.keyed : MirroredTexture(sheet, mirror);
    if (texture) {
      SDL_Rect cell = drawn.cell;
      if (mirrorX) {
        cell.x = sheet.surface->w - cell.x - cell.w;
      }
      if (mirrorY) {
        cell.y = sheet.surface->h - cell.y - cell.h;
      }
      const SDL_Rect target{x - cell.w / 2, y - cell.h / 2, cell.w, cell.h};
      if (QueueCopy(image, texture, cell, target, mirrorY, false)) {
        return;
      }
      FlushPending();
      if (PrepareTexture(texture, true)) {
        SDL_RenderCopy(plat.renderer, texture, &cell, &target);
      }
      return;
    }
  }
  FlushPending();
  SDL_Texture* texture = PrepareImage(drawn, transparent);
  if (!texture) {
    return;
  }
  const float w = static_cast<float>(drawn.cell.w * scale);
  const float h = static_cast<float>(drawn.cell.h * scale);
  const SDL_FRect target{static_cast<float>(x) - w / 2, static_cast<float>(y) - h / 2, w, h};
  const int flip = (mirrorX ? SDL_FLIP_HORIZONTAL : 0) | (mirrorY ? SDL_FLIP_VERTICAL : 0);
  // Radians, clockwise on screen, which is also SDL's sense for degrees.
  SDL_RenderCopyExF(plat.renderer, texture, &drawn.cell, &target, angle * 180.0 / std::numbers::pi, nullptr,
                    static_cast<SDL_RendererFlip>(flip));
}
