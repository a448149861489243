// The platform layer on SDL2, SDL_image, SDL_mixer, SDL_ttf and fontconfig.
// This is the only file that sees SDL; the game talks to it through
// platform.h with int handles. Drawing happens in a 640×480 logical screen
// that SDL scales to the display with black bars and nearest-neighbour
// pixels, so the video mode is never changed.
#include <SDL.h>
#include <SDL_image.h>
#include <SDL_mixer.h>
#include <SDL_ttf.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <list>
#include <numbers>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "app/platform.h"

// Extras beyond platform.h, for the benchmarks and the SDL tests.
void PlatSetFramePacing(bool on);
bool PlatReadScreen(std::uint32_t* pixels);
int PlatMixVolume(int volume);
long long PlatNextDeadlineNs(long long nowNs, long long deadlineNs, long long periodNs);
bool PlatVsyncUsable(int displayHz, double presentMs, int wantHz);

namespace {

constexpr std::size_t kTextCacheLimit = 512;
// Pixels of cached text. The most any screen shows at once fits with room
// to spare (the title's texts: some 420 KB in IPAGothic, 610 KB in a face
// with taller lines), while the distance counter, a new text every metre,
// cannot pile up more than this.
constexpr std::size_t kTextCacheBytes = std::size_t{768} << 10;
constexpr std::size_t kWidthCacheLimit = 1024;
constexpr int kDefaultFontSize = 16;
constexpr Uint32 kKatakanaMi = 0x30DF;  // ミ: a face without it cannot show the title
constexpr int kFormatBuffer = 1024;

// One loaded PNG. Frames cut from a sheet share it and differ in their cell.
struct Sheet {
  SDL_Surface* surface = nullptr;  // kept to build the other copies on first need
  SDL_Texture* keyed = nullptr;    // its own alpha, or black keyed out
  SDL_Texture* opaque = nullptr;   // every pixel drawn, alpha ignored
  // The keyed picture mirrored left-right, upside down, and both. SDL's
  // software renderer mirrors by turning the picture into temporary
  // surfaces on every draw; a mirrored copy made once draws as a plain copy.
  SDL_Texture* mirrored[3] = {nullptr, nullptr, nullptr};
};

struct Image {
  int sheet = -1;
  SDL_Rect cell{};
};

struct Sound {
  Mix_Chunk* chunk = nullptr;
  int firstChannel = 0;
  int voices = 0;
  int nextVoice = 0;
  int mixVolume = MIX_MAX_VOLUME;
};

// The key views the text bytes instead of owning them, so looking up a
// caller's char* in a steady frame builds nothing on the heap.
struct TextKey {
  int font = -1;
  PlatColour colour = 0;
  std::string_view text;
  bool operator==(const TextKey&) const = default;
};

struct TextKeyHash {
  std::size_t operator()(const TextKey& key) const noexcept {
    std::size_t hash = std::hash<std::string_view>{}(key.text);
    hash ^= (static_cast<std::size_t>(key.font) << 32 | key.colour) * 0x9E3779B97F4A7C15ull;
    return hash;
  }
};

// Least-recently-used cache, bounded in entries and in the bytes the
// entries say they hold. Entries live in a list whose nodes never move, so
// the index keys can view the entries' own strings.
template <typename Value>
class LruCache {
 public:
  LruCache(std::size_t limit, std::size_t byteLimit) : limit_(limit), byteLimit_(byteLimit) {}

  Value* Find(const TextKey& key) {
    const auto found = index_.find(key);
    if (found == index_.end()) {
      return nullptr;
    }
    entries_.splice(entries_.begin(), entries_, found->second);
    return &found->second->value;
  }

  // evict(value) releases whatever a dropped entry holds.
  template <typename Evict>
  Value* Insert(const TextKey& key, const Value& value, std::size_t bytes, Evict evict) {
    while (!entries_.empty() && (entries_.size() >= limit_ || bytes_ + bytes > byteLimit_)) {
      Entry& oldest = entries_.back();
      evict(oldest.value);
      bytes_ -= oldest.bytes;
      index_.erase(oldest.Key());
      entries_.pop_back();
    }
    entries_.push_front(Entry{key.font, key.colour, std::string(key.text), value, bytes});
    bytes_ += bytes;
    index_.emplace(entries_.front().Key(), entries_.begin());
    return &entries_.front().value;
  }

  template <typename Evict>
  void Clear(Evict evict) {
    for (Entry& entry : entries_) {
      evict(entry.value);
    }
    index_.clear();
    entries_.clear();
    bytes_ = 0;
  }

 private:
  struct Entry {
    int font;
    PlatColour colour;
    std::string text;
    Value value;
    std::size_t bytes;
    TextKey Key() const { return TextKey{font, colour, text}; }
  };
  std::size_t limit_;
  std::size_t byteLimit_;
  std::size_t bytes_ = 0;
  std::list<Entry> entries_;
  std::unordered_map<TextKey, typename std::list<Entry>::iterator, TextKeyHash> index_;
};

struct TextTexture {
  SDL_Texture* texture = nullptr;
  int w = 0;
  int h = 0;
};

struct State {
  bool running = false;
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  // The logical screen. Every draw lands here one to one; PlatFlip scales it
  // to the window once. Drawing scaled tile by tile would leave one-pixel
  // seams between tiles at fractional scales and cost more per sprite.
  // Null where the renderer has no render targets: then draws go straight to
  // the window through its logical size.
  SDL_Texture* screen = nullptr;
  int width = 640;
  int height = 480;
  bool ttf = false;
  bool img = false;
  bool audio = false;
  bool fontconfig = false;

  std::vector<Sheet> sheets;
  std::vector<Image> images;
  std::vector<TTF_Font*> fonts;
  int defaultFont = -1;
  bool faceSearched = false;
  std::string facePath;  // empty: no Japanese face on this machine
  long faceIndex = 0;
  std::vector<Sound> sounds;
  int channels = 0;

  PlatBlendMode blend = BlendNone;
  int alpha = 255;
  bool quitSeen = false;

  // Dots waiting to be drawn, all of one colour and blend: a trail is many
  // dots in a row, and one SDL call for them all saves the renderer's work
  // per call. Drawn before anything else touches the screen, so the order
  // of everything drawn stays as the game asked. In floats: the int call
  // converts them into a heap block once there are 16 or more.
  std::vector<SDL_FPoint> dots;
  PlatColour dotColour = 0;
  PlatBlendMode dotBlend = BlendNone;
  int dotAlpha = 255;

  bool vsync = false;
  long long periodNs = 1'000'000'000LL / 60;
  long long deadlineNs = 0;  // 0: no frame paced yet
};

State plat;
bool framePacing = true;
PlatCounters counters;
std::mt19937 rng;
LruCache<TextTexture> textCache(kTextCacheLimit, kTextCacheBytes);
LruCache<int> widthCache(kWidthCacheLimit, sizeof(int) * kWidthCacheLimit);

void DestroyTextTexture(TextTexture& entry) {
  SDL_DestroyTexture(entry.texture);
}
void DropWidth(int&) {}

long long SteadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool ValidSheet(int sheet) {
  return sheet >= 0 && sheet < static_cast<int>(plat.sheets.size());
}
bool ValidImage(int image) {
  return plat.running && image >= 0 && image < static_cast<int>(plat.images.size()) &&
         ValidSheet(plat.images[image].sheet);
}
TTF_Font* FontOf(int font) {
  if (!plat.running || font < 0 || font >= static_cast<int>(plat.fonts.size())) {
    return nullptr;
  }
  return plat.fonts[font];
}
Sound* SoundOf(int sound) {
  if (!plat.running || !plat.audio || sound < 0 || sound >= static_cast<int>(plat.sounds.size())) {
    return nullptr;
  }
  return &plat.sounds[sound];
}

SDL_Texture* MakeTexture(SDL_Surface* surface) {
  SDL_Texture* texture = SDL_CreateTextureFromSurface(plat.renderer, surface);
  if (texture) {
    ++counters.texturesCreated;
  }
  return texture;
}

// The alpha the current blend mode puts on everything drawn.
int DrawAlpha() {
  return plat.blend == BlendAlpha ? plat.alpha : 255;
}

// PNGs with an alpha channel (or a palette key) keep it; the rest have
// black keyed out, as the original art expects.
int LoadSheet(const char* path) {
  if (!plat.running || !path) {
    return -1;
  }
  SDL_Surface* loaded = IMG_Load(path);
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

void SetDrawColour(PlatColour colour, PlatBlendMode blend, int alpha) {
  SDL_SetRenderDrawBlendMode(plat.renderer, blend == BlendAlpha ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
  SDL_SetRenderDrawColor(plat.renderer, static_cast<Uint8>(colour >> 16), static_cast<Uint8>(colour >> 8),
                         static_cast<Uint8>(colour), static_cast<Uint8>(alpha));
}

// Draws the waiting dots; every other use of the screen calls this first.
void FlushDots() {
  if (plat.dots.empty()) {
    return;
  }
  SetDrawColour(plat.dotColour, plat.dotBlend, plat.dotAlpha);
  SDL_RenderDrawPointsF(plat.renderer, plat.dots.data(), static_cast<int>(plat.dots.size()));
  plat.dots.clear();
}

// Opens the face at `size` if it has the Japanese glyphs the game shows.
TTF_Font* OpenJapaneseFace(const std::string& path, long index, int size) {
  TTF_Font* font = TTF_OpenFontIndex(path.c_str(), size, index);
  if (font && !TTF_GlyphIsProvided32(font, kKatakanaMi)) {
    TTF_CloseFont(font);
    font = nullptr;
  }
  return font;
}

bool MatchFace(const char* query) {
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(query));
  if (!pattern) {
    return false;
  }
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) {
    return false;
  }
  FcChar8* file = nullptr;
  int index = 0;
  std::string path;
  if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) {
    // Resolve links: the Debian alternatives link may point elsewhere later.
    std::error_code error;
    const auto resolved = std::filesystem::canonical(reinterpret_cast<const char*>(file), error);
    path = error ? reinterpret_cast<const char*>(file) : resolved.string();
  }
  FcPatternGetInteger(match, FC_INDEX, 0, &index);
  FcPatternDestroy(match);
  if (path.empty()) {
    return false;
  }
  // fontconfig answers with DejaVu (no kana, no error) when nothing fits,
  // so only the glyphs decide.
  TTF_Font* probe = OpenJapaneseFace(path, index, kDefaultFontSize);
  if (!probe) {
    return false;
  }
  TTF_CloseFont(probe);
  plat.facePath = path;
  plat.faceIndex = index;
  return true;
}

void FindFace() {
  if (plat.faceSearched) {
    return;
  }
  plat.faceSearched = true;
  if (!FcInit()) {
    return;
  }
  plat.fontconfig = true;
  if (!MatchFace("IPAGothic") && !MatchFace("sans-serif:lang=ja")) {
    std::fprintf(stderr, "myupo: no Japanese font found; text will not show\n");
  }
}

const TextTexture* RenderedLine(int font, TTF_Font* face, std::string_view line, PlatColour colour) {
  const TextKey key{font, colour, line};
  if (const TextTexture* cached = textCache.Find(key)) {
    return cached;
  }
  char buffer[kFormatBuffer];
  std::string longLine;
  const char* cString = buffer;
  if (line.size() < sizeof buffer) {
    std::memcpy(buffer, line.data(), line.size());
    buffer[line.size()] = '\0';
  } else {
    longLine.assign(line);
    cString = longLine.c_str();
  }
  const SDL_Color sdlColour{static_cast<Uint8>(colour >> 16), static_cast<Uint8>(colour >> 8),
                            static_cast<Uint8>(colour), 255};
  SDL_Surface* surface = TTF_RenderUTF8_Blended(face, cString, sdlColour);
  ++counters.textsRasterised;
  if (!surface) {
    return nullptr;
  }
  TextTexture entry{MakeTexture(surface), surface->w, surface->h};
  SDL_FreeSurface(surface);
  if (!entry.texture) {
    return nullptr;
  }
  SDL_SetTextureBlendMode(entry.texture, SDL_BLENDMODE_BLEND);
  const std::size_t pixelBytes = static_cast<std::size_t>(entry.w) * static_cast<std::size_t>(entry.h) * 4;
  return textCache.Insert(key, entry, pixelBytes, DestroyTextTexture);
}

void DrawTextBytes(int x, int y, std::string_view text, PlatColour colour, int font) {
  TTF_Font* face = FontOf(font);
  if (!face) {
    return;
  }
  const int alpha = DrawAlpha();
  if (alpha == 0) {
    return;
  }
  FlushDots();
  const int lineSkip = TTF_FontLineSkip(face);
  while (true) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    if (!line.empty()) {
      if (const TextTexture* rendered = RenderedLine(font, face, line, colour)) {
        SDL_SetTextureAlphaMod(rendered->texture, static_cast<Uint8>(alpha));
        const SDL_Rect target{x, y, rendered->w, rendered->h};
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
  const TextKey key{font, 0, text};
  if (const int* cached = widthCache.Find(key)) {
    return *cached;
  }
  char buffer[kFormatBuffer];
  std::string longText;
  const char* cString = buffer;
  if (text.size() < sizeof buffer) {
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
  } else {
    longText.assign(text);
    cString = longText.c_str();
  }
  int w = 0;
  if (TTF_SizeUTF8(face, cString, &w, nullptr) != 0) {
    w = 0;
  }
  widthCache.Insert(key, w, sizeof w, DropWidth);
  return w;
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

void WaitForFrameDeadline() {
  const long long now = SteadyNowNs();
  plat.deadlineNs = plat.deadlineNs == 0 ? now : PlatNextDeadlineNs(now, plat.deadlineNs, plat.periodNs);
  if (plat.deadlineNs > now) {
    std::this_thread::sleep_until(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(plat.deadlineNs)));
  }
}

void TearDown() {
  textCache.Clear(DestroyTextTexture);
  widthCache.Clear(DropWidth);
  for (Sheet& sheet : plat.sheets) {
    SDL_DestroyTexture(sheet.keyed);
    SDL_DestroyTexture(sheet.opaque);
    for (SDL_Texture* mirrored : sheet.mirrored) {
      SDL_DestroyTexture(mirrored);
    }
    SDL_FreeSurface(sheet.surface);
  }
  for (TTF_Font* font : plat.fonts) {
    if (font) {
      TTF_CloseFont(font);
    }
  }
  if (plat.audio) {
    Mix_HaltChannel(-1);
    for (Sound& sound : plat.sounds) {
      Mix_FreeChunk(sound.chunk);
    }
    Mix_CloseAudio();
  }
  if (plat.ttf) {
    TTF_Quit();
  }
  if (plat.img) {
    IMG_Quit();
  }
  if (plat.screen) {
    SDL_DestroyTexture(plat.screen);
  }
  if (plat.renderer) {
    SDL_DestroyRenderer(plat.renderer);
  }
  if (plat.window) {
    SDL_DestroyWindow(plat.window);
  }
  SDL_Quit();
  if (plat.fontconfig) {
    FcFini();
  }
  plat = State{};
}

int Fail(const char* cause, const char* detail) {
  std::fprintf(stderr, "myupo: %s: %s\n", cause, detail);
  TearDown();
  return 1;
}

}  // namespace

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
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    return Fail("cannot open the display", SDL_GetError());
  }
  // With no X11 or Wayland display SDL quietly falls back to its invisible
  // offscreen driver; that is only wanted when asked for by name.
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* requested = SDL_GetHint(SDL_HINT_VIDEODRIVER);
  const bool invisible = driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
  if (invisible && !(requested && std::strstr(requested, driver))) {
    return Fail("cannot open the display", "no X11 or Wayland display found");
  }
  // Full screen on the desktop's own mode: the logical size scales the
  // picture, so the monitor never switches modes.
  const Uint32 windowFlags = fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0;
  plat.window = SDL_CreateWindow("ミュポ", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, windowFlags);
  if (!plat.window) {
    return Fail("cannot open the window", SDL_GetError());
  }
  plat.renderer = SDL_CreateRenderer(plat.window, -1, 0);
  if (!plat.renderer) {
    return Fail("cannot create the renderer", SDL_GetError());
  }
  if (SDL_RenderSetLogicalSize(plat.renderer, width, height) != 0) {
    return Fail("cannot set the logical screen size", SDL_GetError());
  }
  plat.screen = SDL_CreateTexture(plat.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, width, height);
  if (plat.screen) {
    ++counters.texturesCreated;
    SDL_SetTextureBlendMode(plat.screen, SDL_BLENDMODE_NONE);
  }
  SDL_ShowCursor(SDL_DISABLE);
  plat.img = (IMG_Init(IMG_INIT_PNG) & IMG_INIT_PNG) != 0;
  if (!plat.img) {
    return Fail("cannot load PNG images", IMG_GetError());
  }
  plat.ttf = TTF_Init() == 0;
  if (!plat.ttf) {
    return Fail("cannot start the font renderer", TTF_GetError());
  }
  // No sound device is no reason to stop: the game then plays silent.
  plat.audio = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0 && Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024) == 0;
  if (plat.audio) {
    Mix_AllocateChannels(0);
  }
  rng.seed(static_cast<std::mt19937::result_type>(std::chrono::system_clock::now().time_since_epoch().count()));
  const int hz = refreshHz > 0 ? refreshHz : 60;
  plat.periodNs = 1'000'000'000LL / hz;
  plat.vsync = SetUpVsync(hz);
  if (plat.screen && SDL_SetRenderTarget(plat.renderer, plat.screen) != 0) {
    SDL_DestroyTexture(plat.screen);
    plat.screen = nullptr;
  }
  if (!framePacing && plat.vsync) {
    SDL_RenderSetVSync(plat.renderer, 0);
  }
  // A trail's worth many times over: no frame grows it.
  plat.dots.reserve(4096);
  plat.running = true;
  PlatClear();
  return 0;
}

void PlatUseBackBuffer() {}

int PlatPump() {
  if (!plat.running) {
    return 1;  // no window: nothing left to run
  }
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    if (event.type == SDL_QUIT) {
      plat.quitSeen = true;
    }
  }
  return plat.quitSeen ? 1 : 0;
}

void PlatClear() {
  if (!plat.running) {
    return;
  }
  plat.dots.clear();  // cleared away before they were ever seen
  SDL_SetRenderDrawColor(plat.renderer, 0, 0, 0, 255);
  SDL_RenderClear(plat.renderer);
}

void PlatFlip() {
  if (!plat.running) {
    return;
  }
  FlushDots();
  if (plat.screen) {
    // Back to the window: its logical size letterboxes the copy, and
    // SDL_RenderClear ignores the viewport, so the bars go black too.
    SDL_SetRenderTarget(plat.renderer, nullptr);
    SDL_SetRenderDrawColor(plat.renderer, 0, 0, 0, 255);
    SDL_RenderClear(plat.renderer);
    SDL_RenderCopy(plat.renderer, plat.screen, nullptr, nullptr);
  }
  if (framePacing && !plat.vsync) {
    WaitForFrameDeadline();
  }
  SDL_RenderPresent(plat.renderer);
  if (plat.screen) {
    SDL_SetRenderTarget(plat.renderer, plat.screen);
  }
}

void PlatEnd() {
  if (plat.running) {
    TearDown();
  }
}

int PlatNowMs() {
  return static_cast<int>(SDL_GetTicks64() & 0x7fffffffu);
}

int PlatRandom(int max) {
  if (max <= 0) {
    return 0;
  }
  return std::uniform_int_distribution<int>(0, max)(rng);
}

PlatColour PlatColor(int r, int g, int b) {
  const auto channel = [](int v) { return static_cast<PlatColour>(std::clamp(v, 0, 255)); };
  return channel(r) << 16 | channel(g) << 8 | channel(b);
}

int PlatLoadImage(const char* path) {
  const int sheet = LoadSheet(path);
  if (sheet < 0) {
    return -1;
  }
  const Sheet& loaded = plat.sheets[sheet];
  plat.images.push_back(Image{sheet, SDL_Rect{0, 0, loaded.surface->w, loaded.surface->h}});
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
      plat.images.push_back(Image{sheet, inside});
      handles[i] = static_cast<int>(plat.images.size()) - 1;
    }
  }
  return 0;
}

void PlatDrawImage(int x, int y, int image, bool transparent) {
  if (!ValidImage(image)) {
    return;
  }
  const Image& drawn = plat.images[image];
  if (SDL_Texture* texture = PrepareImage(drawn, transparent)) {
    FlushDots();
    const SDL_Rect target{x, y, drawn.cell.w, drawn.cell.h};
    SDL_RenderCopy(plat.renderer, texture, &drawn.cell, &target);
  }
}

void PlatDrawImageRot(int x, int y, double scale, double angle, int image, bool transparent, bool mirrorX,
                      bool mirrorY) {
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
      if (PrepareTexture(texture, true)) {
        FlushDots();
        SDL_Rect cell = drawn.cell;
        if (mirrorX) {
          cell.x = sheet.surface->w - cell.x - cell.w;
        }
        if (mirrorY) {
          cell.y = sheet.surface->h - cell.y - cell.h;
        }
        const SDL_Rect target{x - cell.w / 2, y - cell.h / 2, cell.w, cell.h};
        SDL_RenderCopy(plat.renderer, texture, &cell, &target);
      }
      return;
    }
  }
  SDL_Texture* texture = PrepareImage(drawn, transparent);
  if (!texture) {
    return;
  }
  FlushDots();
  const float w = static_cast<float>(drawn.cell.w * scale);
  const float h = static_cast<float>(drawn.cell.h * scale);
  const SDL_FRect target{static_cast<float>(x) - w / 2, static_cast<float>(y) - h / 2, w, h};
  const int flip = (mirrorX ? SDL_FLIP_HORIZONTAL : 0) | (mirrorY ? SDL_FLIP_VERTICAL : 0);
  // Radians, clockwise on screen, which is also SDL's sense for degrees.
  SDL_RenderCopyExF(plat.renderer, texture, &drawn.cell, &target, angle * 180.0 / std::numbers::pi, nullptr,
                    static_cast<SDL_RendererFlip>(flip));
}

void PlatDrawBox(int x1, int y1, int x2, int y2, PlatColour colour, bool filled) {
  if (!plat.running || x2 <= x1 || y2 <= y1 || DrawAlpha() == 0) {
    return;
  }
  FlushDots();
  SetDrawColour(colour, plat.blend, DrawAlpha());
  const SDL_Rect box{x1, y1, x2 - x1, y2 - y1};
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

int PlatCreateFont(int pixelSize) {
  if (!plat.running || pixelSize <= 0) {
    return -1;
  }
  FindFace();
  if (plat.facePath.empty()) {
    return -1;
  }
  TTF_Font* font = OpenJapaneseFace(plat.facePath, plat.faceIndex, pixelSize);
  if (!font) {
    return -1;
  }
  plat.fonts.push_back(font);
  return static_cast<int>(plat.fonts.size()) - 1;
}

void PlatDrawText(int x, int y, const char* text, PlatColour colour, int font) {
  if (text) {
    DrawTextBytes(x, y, text, colour, font);
  }
}

void PlatDrawTextF(int x, int y, PlatColour colour, int font, const char* format, ...) {
  if (!FontOf(font) || !format) {
    return;
  }
  char buffer[kFormatBuffer];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  DrawTextBytes(x, y, buffer, colour, font);
}

void PlatDrawTextDefF(int x, int y, PlatColour colour, const char* format, ...) {
  if (!plat.running || !format) {
    return;
  }
  if (plat.defaultFont < 0) {
    plat.defaultFont = PlatCreateFont(kDefaultFontSize);
    if (plat.defaultFont < 0) {
      return;
    }
  }
  char buffer[kFormatBuffer];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  DrawTextBytes(x, y, buffer, colour, plat.defaultFont);
}

int PlatTextWidth(const char* text, int length, int font) {
  if (!text) {
    return 0;
  }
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
  return TextWidthBytes(buffer, font);
}

int PlatLoadSound(const char* path, int voices) {
  if (!plat.running || !plat.audio || !path) {
    return -1;
  }
  // The file is opened and closed here: SDL_mixer 2.6 leaks its own
  // stream when the file is not audio it knows.
  SDL_RWops* file = SDL_RWFromFile(path, "rb");
  if (!file) {
    return -1;
  }
  Mix_Chunk* chunk = Mix_LoadWAV_RW(file, 0);
  SDL_RWclose(file);
  if (!chunk) {
    return -1;
  }
  // Each sound owns its channels, so a new play of one sound never cuts
  // another sound short.
  const int own = std::max(voices, 1);
  if (Mix_AllocateChannels(plat.channels + own) < plat.channels + own) {
    Mix_FreeChunk(chunk);
    return -1;
  }
  Sound sound{chunk, plat.channels, own, 0, MIX_MAX_VOLUME};
  for (int i = 0; i < own; ++i) {
    Mix_Volume(sound.firstChannel + i, sound.mixVolume);
  }
  plat.channels += own;
  plat.sounds.push_back(sound);
  return static_cast<int>(plat.sounds.size()) - 1;
}

// Chunks always start at their beginning, so fromStart changes nothing.
void PlatPlaySound(int sound, int mode, bool /*fromStart*/) {
  Sound* played = SoundOf(sound);
  if (!played) {
    return;
  }
  const int channel = played->firstChannel + played->nextVoice;
  played->nextVoice = (played->nextVoice + 1) % played->voices;
  if (Mix_Playing(channel)) {
    Mix_HaltChannel(channel);
  }
  Mix_Volume(channel, played->mixVolume);
  Mix_PlayChannel(channel, played->chunk, mode == PlayLoop ? -1 : 0);
}

void PlatStopSound(int sound) {
  if (Sound* stopped = SoundOf(sound)) {
    for (int i = 0; i < stopped->voices; ++i) {
      Mix_HaltChannel(stopped->firstChannel + i);
    }
  }
}

void PlatSetVolume(int volume, int sound) {
  Sound* changed = SoundOf(sound);
  if (!changed) {
    return;
  }
  const int mixVolume = PlatMixVolume(volume);
  if (mixVolume == changed->mixVolume) {
    return;  // the game pushes every volume every frame
  }
  changed->mixVolume = mixVolume;
  for (int i = 0; i < changed->voices; ++i) {
    Mix_Volume(changed->firstChannel + i, mixVolume);
  }
}

int PlatKeyDown(int scanCode) {
  if (!plat.running) {
    return 0;
  }
  SDL_Scancode key = SDL_SCANCODE_UNKNOWN;
  switch (scanCode) {
    case ScanSpace:
      key = SDL_SCANCODE_SPACE;
      break;
    case ScanEsc:
      key = SDL_SCANCODE_ESCAPE;
      break;
    case ScanD:
      key = SDL_SCANCODE_D;
      break;
    default:
      return 0;
  }
  return SDL_GetKeyboardState(nullptr)[key] ? 1 : 0;
}

PlatCounters PlatGetCounters() {
  return counters;
}

// Off: PlatFlip presents at once, so benchmarks measure the work alone.
void PlatSetFramePacing(bool on) {
  framePacing = on;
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
  FlushDots();
  int w = 0;
  int h = 0;
  if (plat.screen) {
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

// 0..255 to Mix_Volume's 0..128 on the game's loudness curve:
// 50·log10(v/255) dB, floored at -100 dB.
int PlatMixVolume(int volume) {
  if (volume <= 0) {
    return 0;
  }
  if (volume >= 255) {
    return MIX_MAX_VOLUME;
  }
  const double db = std::max(50.0 * std::log10(volume / 255.0), -100.0);
  return static_cast<int>(std::lround(MIX_MAX_VOLUME * std::pow(10.0, db / 20.0)));
}

// The limiter's next absolute deadline. Deadlines advance by whole periods so
// small oversleeps do not add up; after a stall of more than two frames the
// schedule restarts from now instead of rushing to catch up.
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
