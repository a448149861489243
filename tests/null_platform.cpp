#include "null_platform.h"

#include <algorithm>

#include "support/png.h"
#include "support/test_support.h"

NullPlatform nullPlatform;

namespace {

constexpr std::int64_t kClockPeriod = std::int64_t{1} << 31;

// The size of the picture at path as given, or inside the picture root.
bool PictureSize(const char* path, int& w, int& h) {
  if (path == nullptr) {
    return false;
  }
  if (ReadPngSize(path, w, h)) {
    return true;
  }
  return path[0] != '/' && ReadPngSize((nullPlatform.pictureRoot + "/" + path).c_str(), w, h);
}

bool ValidImage(int image) {
  return image >= 0 && image < static_cast<int>(nullPlatform.images.size());
}

}  // namespace

void ResetPlatform() {
  nullPlatform = NullPlatform{};
}

void SetPlatformClock(int nowMs) {
  nullPlatform.nowMs = ((static_cast<std::int64_t>(nowMs) % kClockPeriod) + kClockPeriod) % kClockPeriod;
}

int PlatformClock() {
  return static_cast<int>(nullPlatform.nowMs);
}

void SetPlatformKey(int scanCode, bool down) {
  if (scanCode >= 0 && scanCode < 128) {
    nullPlatform.keys[scanCode] = down;
  }
}

int PlatInit(int, int, int, int, bool, bool) {
  return 0;
}
void PlatUseBackBuffer() {}
int PlatPump() {
  return 0;
}
void PlatClear() {}
void PlatFlip() {
  static constexpr int kPattern[3] = {16, 17, 17};
  nullPlatform.flips++;
  nullPlatform.nowMs = (nullPlatform.nowMs + kPattern[nullPlatform.flipPhase]) % kClockPeriod;
  nullPlatform.flipPhase = (nullPlatform.flipPhase + 1) % 3;
}
void PlatEnd() {
  nullPlatform.ended = true;
}

int PlatNowMs() {
  return static_cast<int>(nullPlatform.nowMs);
}

int PlatRandom(int max) {
  nullPlatform.randomCalls++;
  nullPlatform.randomMaxSum += max;
  if (max <= 0) {
    return 0;
  }
  // splitmix64: the same numbers for every run of the same frames.
  std::uint64_t z = (nullPlatform.randomState += 0x9e3779b97f4a7c15u);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
  z ^= z >> 31;
  return static_cast<int>(z % (static_cast<std::uint64_t>(max) + 1));
}

PlatColour PlatColor(int r, int g, int b) {
  const auto channel = [](int v) { return static_cast<PlatColour>(std::clamp(v, 0, 255)); };
  return channel(r) << 16 | channel(g) << 8 | channel(b);
}

int PlatLoadImage(const char* path) {
  int w = 0;
  int h = 0;
  if (!PictureSize(path, w, h)) {
    nullPlatform.failedLoads++;
    return -1;
  }
  nullPlatform.images.push_back({0, 0, w, h});
  return static_cast<int>(nullPlatform.images.size()) - 1;
}

int PlatLoadFrames(const char* path, int count, int across, int, int w, int h, int* handles) {
  if (handles == nullptr || count <= 0) {
    return -1;
  }
  std::fill(handles, handles + count, -1);
  int sheetW = 0;
  int sheetH = 0;
  if (across <= 0 || w <= 0 || h <= 0 || !PictureSize(path, sheetW, sheetH)) {
    nullPlatform.failedLoads++;
    return -1;
  }
  for (int i = 0; i < count; i++) {
    const int x = (i % across) * w;
    const int y = (i / across) * h;
    if (x < sheetW && y < sheetH) {
      nullPlatform.images.push_back({x, y, std::min(w, sheetW - x), std::min(h, sheetH - y)});
      handles[i] = static_cast<int>(nullPlatform.images.size()) - 1;
    }
  }
  return 0;
}

void PlatDrawImage(int, int, int image, bool) {
  nullPlatform.draws += ValidImage(image) ? 1 : 0;
}
void PlatDrawImageRot(int, int, double, double, int image, bool, bool, bool) {
  nullPlatform.draws += ValidImage(image) ? 1 : 0;
}
void PlatDrawBox(int, int, int, int, PlatColour, bool) {
  nullPlatform.draws++;
}
void PlatDrawDot(int, int, PlatColour) {
  nullPlatform.draws++;
}
void PlatSetBlend(PlatBlendMode, int) {}

int PlatCreateFont(int pixelSize) {
  return pixelSize > 0 ? pixelSize : -1;
}
void PlatDrawText(int, int, const char*, PlatColour, int font) {
  nullPlatform.draws += font >= 0 ? 1 : 0;
}
void PlatDrawTextF(int, int, PlatColour, int font, const char*, ...) {
  nullPlatform.draws += font >= 0 ? 1 : 0;
}
void PlatDrawTextDefF(int, int, PlatColour, const char*, ...) {
  nullPlatform.draws++;
}
void PlatSetTextEdge(bool, PlatColour) {}
int PlatTextWidth(const char*, int length, int font) {
  return font >= 0 && length > 0 ? length * 10 : 0;
}
int PlatTextWidthF(int font, const char*, ...) {
  return font >= 0 ? 100 : 0;
}

int PlatLoadSound(const char*, int) {
  return 0;
}
void PlatPlaySound(int, int, bool) {}
void PlatStopSound(int) {}
void PlatSetVolume(int, int) {}

int PlatKeyDown(int scanCode) {
  return scanCode >= 0 && scanCode < 128 && nullPlatform.keys[scanCode] ? 1 : 0;
}
