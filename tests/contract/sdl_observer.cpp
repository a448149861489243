// The contract's view of the SDL platform, headless: what it shows is read
// back from its logical screen.
#include <cstdint>
#include <vector>

#include "app/plat/extras.h"
#include "app/plat/platform.h"
#include "contract/observer.h"
#include "support/headless_sdl.h"

namespace {

constexpr int kW = 640;
constexpr int kH = 480;
// Where CellShown draws: room for the largest picture a case loads.
constexpr int kAt = 100;

// The logical screen, or empty when the platform is not started.
std::vector<std::uint32_t> ReadScreen() {
  std::vector<std::uint32_t> pixels(kW * kH);
  if (!PlatReadScreen(pixels.data())) {
    pixels.clear();
  }
  return pixels;
}

}  // namespace

const char* PlatformName() {
  return "sdl";
}

// PlatEnd leaves the platform as a new process finds it.
void FreshPlatform() {
  PlatEnd();
}

long Shown() {
  long lit = 0;
  for (const std::uint32_t pixel : ReadScreen()) {
    lit += pixel != 0 ? 1 : 0;
  }
  return lit;
}

// The picture's pixels say where they come from: red x + 1, green y + 1,
// blue 128. The cell's size is how far its colours run from its corner.
bool CellShown(int image, ShownCell& cell) {
  PlatClear();
  PlatDrawImage(kAt, kAt, image, false);
  const std::vector<std::uint32_t> screen = ReadScreen();
  if (screen.empty()) {
    return false;
  }
  const auto at = [&screen](int x, int y) { return screen[y * kW + x]; };
  const std::uint32_t corner = at(kAt, kAt);
  if ((corner & 0xff) != 128) {
    return false;
  }
  cell.x = static_cast<int>(corner >> 16) - 1;
  cell.y = static_cast<int>((corner >> 8) & 0xff) - 1;
  cell.w = 0;
  while (kAt + cell.w < kW && (at(kAt + cell.w, kAt) & 0xff) == 128) {
    ++cell.w;
  }
  cell.h = 0;
  while (kAt + cell.h < kH && (at(kAt, kAt + cell.h) & 0xff) == 128) {
    ++cell.h;
  }
  PlatClear();
  return true;
}

void ScriptRandoms(const std::vector<int>&) {}

void HoldKey(int) {}
