// A platform with nothing under it, for re-flying replays: no window, no
// sound, no files and no clock of its own. Pictures, fonts and sounds get
// handles and nothing else; every draw and play does nothing; widths are
// zero. A re-flight takes the clock, the keys and the random numbers from
// its replay, so what this platform would answer is never asked.
#include <algorithm>

#include "app/plat/files.h"
#include "app/plat/platform.h"

namespace {

// Handles counted from 0, like the real platforms' first loads.
struct QuietPlatform {
  int handles = 0;
};

QuietPlatform quiet;

}  // namespace

int PlatInit(int, int, int, int, bool, bool) {
  return 0;
}
void PlatUseBackBuffer() {}
void PlatClear() {}
void PlatFlip() {}
void PlatEnd() {
  quiet = QuietPlatform{};
}
PlatColour PlatColor(int r, int g, int b) {
  const auto channel = [](int v) { return static_cast<PlatColour>(std::clamp(v, 0, 255)); };
  return channel(r) << 16 | channel(g) << 8 | channel(b);
}
void PlatDrawBox(int, int, int, int, PlatColour, bool) {}
void PlatDrawDot(int, int, PlatColour) {}
void PlatSetBlend(PlatBlendMode, int) {}

int PlatLoadImage(const char*) {
  return quiet.handles++;
}
int PlatLoadFrames(const char*, int count, int, int, int, int, int* handles) {
  if (handles == nullptr || count <= 0) {
    return -1;
  }
  for (int i = 0; i < count; ++i) {
    handles[i] = quiet.handles++;
  }
  return 0;
}
void PlatDrawImage(int, int, int, bool) {}
void PlatDrawImageRot(int, int, double, double, int, bool, bool, bool) {}

int PlatCreateFont(int) {
  return quiet.handles++;
}
void PlatDrawText(int, int, const char*, PlatColour, int) {}
void PlatDrawTextF(int, int, PlatColour, int, const char*, ...) {}
void PlatDrawTextDefF(int, int, PlatColour, const char*, ...) {}
void PlatSetTextEdge(bool, PlatColour) {}
int PlatTextWidth(const char*, int, int) {
  return 0;
}
int PlatTextWidthF(int, const char*, ...) {
  return 0;
}

int PlatLoadSound(const char*, int) {
  return quiet.handles++;
}
void PlatPlaySound(int, int, bool) {}
void PlatStopSound(int) {}
void PlatSetVolume(int, int) {}

int PlatPump() {
  return 0;
}
int PlatKeyDown(int) {
  return 0;
}
int PlatNowMs() {
  return 0;
}
int PlatRandom(int) {
  return 0;
}
std::uint64_t PlatSeed() {
  return 0;
}

bool PlatReadFile(const char*, std::string& out, std::size_t) {
  out.clear();
  return false;
}
PlatUpdateResult PlatUpdateFile(const char*, const PlatUpdate&) {
  return {false, "a re-flight writes no files"};
}
void PlatReport(const char*) {}
