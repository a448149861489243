// The contract's view of the null platform: its count of draws and the
// cells it keeps for each image handle. Its random numbers are its own.
#include "contract/observer.h"
#include "null_platform.h"
#include "support/test_support.h"

const char* PlatformName() {
  return "null";
}

void FreshPlatform() {
  nullPlatform = NullPlatform{};
}

long Shown() {
  return nullPlatform.draws;
}

bool CellShown(int image, ShownCell& cell) {
  if (image < 0 || image >= static_cast<int>(nullPlatform.images.size())) {
    return false;
  }
  const NullPlatform::Cell& kept = nullPlatform.images[image];
  cell = ShownCell{kept.x, kept.y, kept.w, kept.h};
  return true;
}

void ScriptRandoms(const std::vector<int>&) {}

void HoldKey(int scanCode) {
  SetPlatformKey(scanCode, true);
}
