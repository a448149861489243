/*
 * Stands in for the platform layer with one global state, nullPlatform, that every Plat call reads
 * or changes. The clock moves only in PlatFlip, random numbers come from a generator that PlatSeed
 * replaces, and image, font and sound handles are indexes handed out in load order. Loads and
 * draws take effect only while running is set: PlatInit sets it and PlatEnd clears it along with
 * every handle. Picture sizes come from PNG headers through Lookup, draws are only counted, and
 * sounds are only checked for a file.
 */
#include "null_platform.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "support/png.h"
#include "support/test_support.h"

NullPlatform nullPlatform;

namespace {

// 2^31 ms; reducing by it keeps nowMs in 0..2147483647, so the int casts in PlatClock and
// PlatNowMs never overflow.
constexpr std::int64_t kClockPeriod = std::int64_t{1} << 31;
// PlatTextWidth multiplies the byte count by this, so "abc" measures 30.
constexpr int kWidthPerByte = 10;

// Whether path names a file as given, or else inside the data root.
template <typename Found>
bool Lookup(const std::string& path, Found found) {
  // The path as given is tried first. Only a non-empty path not starting with '/' is retried under
  // dataRoot, so absolute paths never fall back and an empty one never becomes the data root
  // itself.
  return found(path) || (!path.empty() && path[0] != '/' && found(nullPlatform.dataRoot + "/" + path));
}

// The size of the picture at path as given, or inside the data root.
bool PictureSize(const char* path, int& w, int& h) {
  if (path == nullptr) {
    return false;
  }
  // w and h are captured by reference, so the sizes read by whichever lookup succeeds land in the
  // caller's variables.
  return Lookup(path, [&](const std::string& p) { return ReadPngSize(p.c_str(), w, h); });
}

// Where the real platform would find a sound: the path itself, else the
// same sound compressed beside it ("x.ogg" for "x.wav").
bool SoundLoads(const char* path) {
  if (path == nullptr) {
    return false;
  }
  const std::string given = path;
  const std::size_t dot = given.rfind('.');
  // A dot counts as an extension only if no '/' follows it: "sounds/bgm.wav" becomes
  // "sounds/bgm.ogg", but "a.b/c" becomes "a.b/c.ogg" rather than being cut at "a.".
  const bool hasDot = dot != std::string::npos && given.find('/', dot) == std::string::npos;
  // The given path is tried before its .ogg sibling, and each is tried both as given and under the
  // data root.
  return Lookup(given, SoundFileAt) || Lookup((hasDot ? given.substr(0, dot) : given) + ".ogg", SoundFileAt);
}

bool ValidImage(int image) {
  return image >= 0 && image < static_cast<int>(nullPlatform.images.size());
}

bool ValidFont(int font) {
  return font >= 0 && font < nullPlatform.fonts;
}

// Whether a draw now would show anything: started, and not blended away.
bool Shows() {
  // Alpha only matters under BlendAlpha; in BlendNone a draw shows even at alpha 0.
  return nullPlatform.running && (nullPlatform.blend != BlendAlpha || nullPlatform.alpha > 0);
}

}  // namespace

void ResetPlatform() {
  nullPlatform = NullPlatform{};
  // The soak and the benchmarks draw as the game does once it has started.
  nullPlatform.running = true;
}

void SetPlatformClock(int nowMs) {
  // C++ % keeps the sign of its left operand, so -1 % 2^31 is -1; adding 2^31 and reducing again
  // gives 2147483647.
  nullPlatform.nowMs = ((static_cast<std::int64_t>(nowMs) % kClockPeriod) + kClockPeriod) % kClockPeriod;
}

int PlatformClock() {
  return static_cast<int>(nullPlatform.nowMs);
}

void SetPlatformKey(int scanCode, bool down) {
  // Scan codes outside 0..127 are dropped rather than written past keys.
  if (scanCode >= 0 && scanCode < 128) {
    nullPlatform.keys[scanCode] = down;
  }
}

// A start while started is no restart: what was loaded stays, as on the
// real platform.
int PlatInit(int, int, int, int, bool, bool) {
  nullPlatform.running = true;
  return 0;
}
void PlatUseBackBuffer() {}
int PlatPump() {
  return nullPlatform.running ? 0 : 1;
}
void PlatClear() {}
void PlatFlip() {
  if (!nullPlatform.running) {
    return;
  }
  static constexpr int kPattern[3] = {16, 17, 17};
  nullPlatform.flips++;
  // From 1000 the steps give 1016, 1033, 1050, so three flips add 50 ms. At the top of the range,
  // 2147483637 + 16 reduces to 5.
  nullPlatform.nowMs = (nullPlatform.nowMs + kPattern[nullPlatform.flipPhase]) % kClockPeriod;
  nullPlatform.flipPhase = (nullPlatform.flipPhase + 1) % 3;
}
void PlatEnd() {
  if (!nullPlatform.running) {
    return;
  }
  // Handles are forgotten so the next start numbers them from 0 again; nowMs, keys and both the
  // generator and its seed count are left as they were.
  nullPlatform.running = false;
  nullPlatform.ended = true;
  nullPlatform.images.clear();
  nullPlatform.fonts = 0;
  nullPlatform.sounds = 0;
  nullPlatform.blend = BlendNone;
  nullPlatform.alpha = 255;
}

int PlatNowMs() {
  return static_cast<int>(nullPlatform.nowMs);
}

int PlatRandom(int max) {
  // Counted before drawing, so calls with max 0 or a negative max still add to both counts.
  nullPlatform.randomCalls++;
  nullPlatform.randomMaxSum += max;
  return DrawFlightRandom(nullPlatform.random, max);
}

std::uint64_t PlatSeed() {
  // splitmix64: the same seeds for every run of the same frames.
  std::uint64_t z = (nullPlatform.seedState += 0x9e3779b97f4a7c15u);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
  z ^= z >> 31;
  // Each call replaces the generator, so the numbers PlatRandom gives after a seed depend only on
  // how many seeds came before it.
  nullPlatform.random = SeedFlightRandom(z);
  return z;
}

PlatColour PlatColor(int r, int g, int b) {
  const auto channel = [](int v) { return static_cast<PlatColour>(std::clamp(v, 0, 255)); };
  // Channels are clamped, not masked, so 300 gives 255 and -4 gives 0; (255, 128, 0) packs to
  // 0xFF8000.
  return channel(r) << 16 | channel(g) << 8 | channel(b);
}

int PlatLoadImage(const char* path) {
  int w = 0;
  int h = 0;
  if (!nullPlatform.running || !PictureSize(path, w, h)) {
    nullPlatform.failedLoads++;
    return -1;
  }
  // The whole picture becomes one cell at the origin. Its handle is its index, and images and
  // frames share a single count.
  nullPlatform.images.push_back({0, 0, w, h});
  return static_cast<int>(nullPlatform.images.size()) - 1;
}

int PlatLoadFrames(const char* path, int count, int across, int, int w, int h, int* handles) {
  if (handles == nullptr || count <= 0) {
    return -1;
  }
  // After the null and count check, every slot starts at -1, so it reads as failed on an early
  // return or when its cell lies off the sheet.
  std::fill(handles, handles + count, -1);
  int sheetW = 0;
  int sheetH = 0;
  if (!nullPlatform.running || across <= 0 || w <= 0 || h <= 0 || !PictureSize(path, sheetW, sheetH)) {
    nullPlatform.failedLoads++;
    return -1;
  }
  for (int i = 0; i < count; i++) {
    // Cells run row by row, across per row, and the unnamed down argument is never read. With
    // across 3 and 32x24 cells, cell 3 sits at (0, 24). A cell is kept only if its top-left lies
    // inside the sheet, and it is clipped at the sheet's edge.
    const int x = (i % across) * w;
    const int y = (i / across) * h;
    if (x < sheetW && y < sheetH) {
      nullPlatform.images.push_back({x, y, std::min(w, sheetW - x), std::min(h, sheetH - y)});
      handles[i] = static_cast<int>(nullPlatform.images.size()) - 1;
    }
  }
  // Returns 0 even when some cells fell off the sheet; their handles stay -1.
  return 0;
}

void PlatDrawImage(int, int, int image, bool) {
  nullPlatform.draws += Shows() && ValidImage(image) ? 1 : 0;
}
void PlatDrawImageRot(int, int, double, double, int image, bool, bool, bool) {
  nullPlatform.draws += Shows() && ValidImage(image) ? 1 : 0;
}
void PlatDrawBox(int x1, int y1, int x2, int y2, PlatColour, bool) {
  // A box with no area (x2 <= x1 or y2 <= y1) counts as nothing drawn.
  nullPlatform.draws += Shows() && x2 > x1 && y2 > y1 ? 1 : 0;
}
void PlatDrawDot(int, int, PlatColour) {
  nullPlatform.draws += Shows() ? 1 : 0;
}
void PlatSetBlend(PlatBlendMode mode, int alpha) {
  // Any mode other than BlendAlpha is stored as BlendNone.
  nullPlatform.blend = mode == BlendAlpha ? BlendAlpha : BlendNone;
  nullPlatform.alpha = std::clamp(alpha, 0, 255);
}

int PlatCreateFont(int pixelSize) {
  if (!nullPlatform.running || pixelSize <= 0) {
    return -1;
  }
  // Font handles count up from 0 and are not reused until PlatEnd zeroes the count.
  return nullPlatform.fonts++;
}
void PlatDrawText(int, int, const char* text, PlatColour, int font) {
  nullPlatform.draws += Shows() && text != nullptr && ValidFont(font) ? 1 : 0;
}
void PlatDrawTextF(int, int, PlatColour, int font, const char*, ...) {
  // The format arguments are never read; only Shows and the font decide whether this counts.
  nullPlatform.draws += Shows() && ValidFont(font) ? 1 : 0;
}
void PlatDrawTextDefF(int, int, PlatColour, const char*, ...) {
  nullPlatform.draws += Shows() ? 1 : 0;
}
void PlatSetTextEdge(bool, PlatColour) {}
int PlatTextWidth(const char* text, int length, int font) {
  if (!nullPlatform.running || text == nullptr || !ValidFont(font)) {
    return 0;
  }
  // A negative length measures the whole string.
  const std::size_t bytes = std::strlen(text);
  // A length past the string is capped at strlen, so ("ab", 5) measures 20.
  const std::size_t measured = length < 0 ? bytes : std::min(bytes, static_cast<std::size_t>(length));
  return static_cast<int>(measured) * kWidthPerByte;
}
int PlatTextWidthF(int font, const char* format, ...) {
  if (format == nullptr) {
    return 0;
  }
  char buffer[1024];
  va_list args;
  va_start(args, format);
  // vsnprintf truncates at 1023 bytes plus the terminator, so a longer result measures at most
  // 10230.
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return PlatTextWidth(buffer, -1, font);
}

int PlatLoadSound(const char* path, int) {
  if (!nullPlatform.running || !SoundLoads(path)) {
    return -1;
  }
  return nullPlatform.sounds++;
}
void PlatPlaySound(int, int, bool) {}
void PlatStopSound(int) {}
void PlatSetVolume(int, int) {}

int PlatKeyDown(int scanCode) {
  // A key set while the platform is stopped reads as up until it is running.
  return nullPlatform.running && scanCode >= 0 && scanCode < 128 && nullPlatform.keys[scanCode] ? 1 : 0;
}
