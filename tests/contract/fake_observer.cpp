// The contract's view of the recording fake: its recorded calls, the cells
// it keeps for each image handle, and its scripted random numbers.
#include <algorithm>

#include "contract/observer.h"
#include "fake_platform.h"
#include "support/test_support.h"

const char* PlatformName() {
  return "fake";
}

void FreshPlatform() {
  fake = FakePlatform{};
}

// Blend and End change a setting or the platform's state: nothing to see or
// hear.
long Shown() {
  return static_cast<long>(std::count_if(fake.calls.begin(), fake.calls.end(),
                                         [](const FakeCall& c) { return c.op != Op::End && c.op != Op::Blend; }));
}

bool CellShown(int image, ShownCell& cell) {
  const auto found = fake.cells.find(image);
  if (found == fake.cells.end()) {
    return false;
  }
  cell = ShownCell{found->second.x, found->second.y, found->second.w, found->second.h};
  return true;
}

void ScriptRandoms(const std::vector<int>& answers) {
  fake.randoms.assign(answers.begin(), answers.end());
}

void HoldKey(int scanCode) {
  SetPlatformKey(scanCode, true);
}
