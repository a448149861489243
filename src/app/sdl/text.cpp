// Text: fonts in the Japanese face, lines rendered once and kept in a
// bounded cache, widths measured once and kept too.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "app/sdl/open_file.h"
#include "app/sdl/seams.h"
#include "app/sdl/state.h"

namespace platsdl {
namespace {

// Used both for probing candidate faces and as the size of the font made on first use by
// DefaultFont.
constexpr int kDefaultFontSize = 16;
constexpr Uint32 kKatakanaMi = 0x30DF;  // ミ: a face without it cannot show the title
// Bounds both the stack copy in TerminatedText and the formatting buffers below: vsnprintf keeps
// at most 1023 bytes plus the NUL, so longer formatted text is cut.
constexpr int kFormatBuffer = 1024;

// SDL_ttf wants NUL-terminated text; the game hands over views. Short texts
// are copied to the stack so a steady frame builds nothing on the heap.
class TerminatedText {
 public:
  // A view of 1023 bytes still fits with its NUL, since the size must be below 1024; one of 1024
  // bytes or more is copied into long_ instead.
  explicit TerminatedText(std::string_view text) {
    if (text.size() < sizeof buffer_) {
      std::memcpy(buffer_, text.data(), text.size());
      buffer_[text.size()] = '\0';
    } else {
      long_.assign(text);
      pointer_ = long_.c_str();
    }
  }
  const char* CString() const { return pointer_; }

 private:
  char buffer_[kFormatBuffer];
  std::string long_;
  const char* pointer_ = buffer_;
};

// Returns null when the platform is not running or the handle is out of range, such as the -1 a
// failed PlatCreateFont returns; callers then draw nothing or measure 0.
TTF_Font* FontOf(int font) {
  if (!plat.running || font < 0 || font >= static_cast<int>(plat.fonts.size())) {
    return nullptr;
  }
  return plat.fonts[font];
}

void DestroyTextTexture(TextTexture& entry) {
  SDL_DestroyTexture(entry.texture);
}
// Widths hold no resource, so evicting one releases nothing.
void DropWidth(int&) {}

// The face at path through the game's own opener: SDL_ttf's would wait on
// a pipe swapped in for the font while the game runs. The font owns the
// stream from then on.
TTF_Font* OpenFace(const std::string& path, int size, long index) {
  SDL_RWops* file = OpenRegularFile(path);
  return file ? TTF_OpenFontIndexRW(file, 1, size, index) : nullptr;
}

// Opens the face at `size` if it has the Japanese glyphs the game shows.
TTF_Font* OpenJapaneseFace(const std::string& path, long index, int size) {
  // The probe font is closed when the glyph is missing, so a failed check leaks nothing and
  // returns null.
  TTF_Font* font = OpenFace(path, size, index);
  if (font && !TTF_GlyphIsProvided32(font, kKatakanaMi)) {
    TTF_CloseFont(font);
    font = nullptr;
  }
  return font;
}

void ChooseFace() {
  if (plat.faceSearched) {
    return;
  }
  // Set before searching, so a failed search is never repeated: later PlatCreateFont calls see an
  // empty facePath and return -1 at once.
  plat.faceSearched = true;
  // The callback probes each offered face at the default size, closes the probe and records the
  // path and index of a face that passes.
  const bool found = FindFace([](const std::string& offered, long index) {
    const std::string path = DataPath(offered.c_str());
    TTF_Font* probe = OpenJapaneseFace(path, index, kDefaultFontSize);
    if (!probe) {
      return false;
    }
    TTF_CloseFont(probe);
    plat.facePath = path;
    plat.faceIndex = index;
    return true;
  });
  if (!found) {
    std::fprintf(stderr, "myupo: no Japanese font found; text will not show\n");
  }
}

SDL_Color SdlColour(PlatColour colour) {
  // 0xRRGGBB split into channels, always opaque: 0xFF8000 gives r=255, g=128, b=0; bits above 24
  // are lost in the Uint8 casts.
  return SDL_Color{static_cast<Uint8>(colour >> 16), static_cast<Uint8>(colour >> 8), static_cast<Uint8>(colour), 255};
}

// The same face and size with a one-pixel outline; its glyphs are two
// pixels wider and taller, the plain glyph sitting one pixel in.
TTF_Font* OutlineFont(int font) {
  // The outline list grows to match the font list, with new slots null, so each font's outline is
  // opened on its first edged draw and then kept.
  if (plat.outlineFonts.size() < plat.fonts.size()) {
    plat.outlineFonts.resize(plat.fonts.size(), nullptr);
  }
  TTF_Font*& outline = plat.outlineFonts[font];
  if (!outline) {
    outline = OpenFace(plat.facePath, plat.fontSizes[font], plat.faceIndex);
    if (outline) {
      TTF_SetFontOutline(outline, 1);
    }
  }
  return outline;
}

// The line in its colour, laid over its outline when it has one.
SDL_Surface* RenderLine(int font, TTF_Font* face, const char* text, PlatColour colour, bool edged, PlatColour edge) {
  // The fill is blitted at (1,1) with blending onto the larger outline surface; if the outline
  // font or its render fails, the plain fill is returned.
  SDL_Surface* fill = TTF_RenderUTF8_Blended(face, text, SdlColour(colour));
  TTF_Font* outlineFace = edged ? OutlineFont(font) : nullptr;
  if (!fill || !outlineFace) {
    return fill;
  }
  SDL_Surface* outline = TTF_RenderUTF8_Blended(outlineFace, text, SdlColour(edge));
  if (!outline) {
    return fill;
  }
  SDL_Rect inside{1, 1, fill->w, fill->h};
  SDL_SetSurfaceBlendMode(fill, SDL_BLENDMODE_BLEND);
  SDL_BlitSurface(fill, nullptr, outline, &inside);
  SDL_FreeSurface(fill);
  return outline;
}

const TextTexture* RenderedLine(int font, TTF_Font* face, std::string_view line, PlatColour colour) {
  // The edge flag sits at bit 24 above the 24-bit edge colour, so an edged line with a black edge
  // still keys differently from an unedged one: edge on with 0x000000 gives 0x1000000, shifted
  // into the high half.
  const std::uint64_t edge = plat.textEdge ? (std::uint64_t{1} << 24 | plat.textEdgeColour) : 0;
  const TextKey key{font, edge << 32 | colour, line};
  if (const TextTexture* cached = plat.textCache.Find(key)) {
    return cached;
  }
  SDL_Surface* surface =
      RenderLine(font, face, TerminatedText(line).CString(), colour, plat.textEdge, plat.textEdgeColour);
  // Counts every rasterisation attempt, including ones that fail.
  ++plat.counters.textsRasterised;
  if (!surface) {
    return nullptr;
  }
  // An edged line is drawn one pixel up and to the left, so its fill lands where an unedged line's
  // would.
  const int inset = edge != 0 && surface->w > 0 ? 1 : 0;
  TextTexture entry{MakeTexture(surface), surface->w, surface->h, inset};
  SDL_FreeSurface(surface);
  if (!entry.texture) {
    return nullptr;
  }
  SDL_SetTextureBlendMode(entry.texture, SDL_BLENDMODE_BLEND);
  // Charged at four bytes a pixel against the cache's byte limit: a 100×20 line counts 8000 bytes.
  const std::size_t pixelBytes = static_cast<std::size_t>(entry.w) * static_cast<std::size_t>(entry.h) * 4;
  return plat.textCache.Insert(key, entry, pixelBytes, DestroyTextTexture);
}

void DrawTextBytes(int x, int y, std::string_view text, PlatColour colour, int font) {
  TTF_Font* face = FontOf(font);
  const int alpha = DrawAlpha();
  if (!face || alpha == 0) {
    return;
  }
  // Queued draws are sent first so the text lands above them.
  FlushPending();
  const int lineSkip = TTF_FontLineSkip(face);
  // Each '\n' ends a line and moves y down by the font's line skip; empty lines draw nothing but
  // still advance, so "a\n\nb" puts b two skips below a.
  while (true) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    if (!line.empty()) {
      if (const TextTexture* rendered = RenderedLine(font, face, line, colour)) {
        // Alpha is set on each draw rather than kept in the key, because a cached texture is
        // shared by draws at any alpha.
        SDL_SetTextureAlphaMod(rendered->texture, static_cast<Uint8>(alpha));
        const SDL_Rect target{x - rendered->inset, y - rendered->inset, rendered->w, rendered->h};
        SDL_RenderCopy(plat.renderer, rendered->texture, nullptr, &target);
      }
    }
    if (end == std::string_view::npos) {
      break;
    }
    text.remove_prefix(end + 1);
    y += lineSkip;
  }
}

int TextWidthBytes(std::string_view text, int font) {
  TTF_Font* face = FontOf(font);
  if (!face || text.empty()) {
    return 0;
  }
  // The colour part of the key is 0 because the width does not depend on colour; widths live in
  // their own cache.
  const TextKey key{font, 0, text};
  if (const int* cached = plat.widthCache.Find(key)) {
    return *cached;
  }
  int w = 0;
  if (TTF_SizeUTF8(face, TerminatedText(text).CString(), &w, nullptr) != 0) {
    // A failed measurement is cached as 0 like any other width.
    w = 0;
  }
  plat.widthCache.Insert(key, w, sizeof w, DropWidth);
  return w;
}

// The default font is made on first use, as the game never creates it.
int DefaultFont() {
  // A failed creation leaves the handle negative, so the next call tries again.
  if (plat.running && plat.defaultFont < 0) {
    plat.defaultFont = PlatCreateFont(kDefaultFontSize);
  }
  return plat.defaultFont;
}

}  // namespace

bool StartText() {
  // Recorded so that EndText calls TTF_Quit only after a successful TTF_Init.
  plat.ttf = TTF_Init() == 0;
  return plat.ttf;
}

void EndText() {
  // Cached textures and widths go first, and every font and outline font is closed before
  // TTF_Quit.
  plat.textCache.Clear(DestroyTextTexture);
  plat.widthCache.Clear(DropWidth);
  for (const std::vector<TTF_Font*>* fonts : {&plat.fonts, &plat.outlineFonts}) {
    for (TTF_Font* font : *fonts) {
      if (font) {
        TTF_CloseFont(font);
      }
    }
  }
  if (plat.ttf) {
    TTF_Quit();
  }
  if (plat.faceSearched) {
    EndFaceSearch();
  }
}

}  // namespace platsdl

using namespace platsdl;

int PlatCreateFont(int pixelSize) {
  if (!plat.running || pixelSize <= 0) {
    return -1;
  }
  ChooseFace();
  if (plat.facePath.empty()) {
    return -1;
  }
  TTF_Font* font = OpenJapaneseFace(plat.facePath, plat.faceIndex, pixelSize);
  if (!font) {
    return -1;
  }
  plat.fonts.push_back(font);
  plat.fontSizes.push_back(pixelSize);
  // Handles are indices into fonts, with fontSizes kept parallel so OutlineFont can reopen the
  // face at the same size.
  return static_cast<int>(plat.fonts.size()) - 1;
}

void PlatDrawText(int x, int y, const char* text, PlatColour colour, int font) {
  if (!text) {
    return;
  }
  // While recording, the draw and a copy of its text are stored for later replay instead of being
  // drawn now.
  if (RecordedDraw* draw = Record(RecordedDraw::Text)) {
    *draw = RecordedDraw{.kind = RecordedDraw::Text, .x = x, .y = y, .handle = font, .colour = colour};
    RecordText(*draw, text);
    return;
  }
  DrawTextBytes(x, y, text, colour, font);
}

void PlatDrawTextF(int x, int y, PlatColour colour, int font, const char* format, ...) {
  // The font is checked before formatting, so a bad handle skips the work entirely.
  if (!FontOf(font) || !format) {
    return;
  }
  char buffer[kFormatBuffer];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  PlatDrawText(x, y, buffer, colour, font);
}

void PlatDrawTextDefF(int x, int y, PlatColour colour, const char* format, ...) {
  if (!format || DefaultFont() < 0) {
    return;
  }
  char buffer[kFormatBuffer];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  // DefaultFont has just made sure the default font exists, so its handle is valid here.
  PlatDrawText(x, y, buffer, colour, plat.defaultFont);
}

void PlatSetTextEdge(bool on, PlatColour edge) {
  if (RecordedDraw* draw = Record(RecordedDraw::TextEdge)) {
    *draw = RecordedDraw{.kind = RecordedDraw::TextEdge, .flag = on, .colour = edge};
  }
  plat.textEdge = on;
  // Kept to 24 bits so it stays below the flag bit in the cache key.
  plat.textEdgeColour = edge & 0xffffffu;
}

int PlatTextWidth(const char* text, int length, int font) {
  if (!text) {
    return 0;
  }
  // A negative length means the text ends at its NUL; otherwise exactly length bytes are measured,
  // so "hello" with length 3 measures "hel".
  const std::size_t bytes = length < 0 ? std::strlen(text) : static_cast<std::size_t>(length);
  return TextWidthBytes(std::string_view(text, bytes), font);
}

int PlatTextWidthF(int font, const char* format, ...) {
  if (!FontOf(font) || !format) {
    return 0;
  }
  char buffer[kFormatBuffer];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  // The formatted text is the cache key, so each distinct result is measured once.
  return TextWidthBytes(buffer, font);
}
