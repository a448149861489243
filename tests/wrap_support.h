// What the wrap and stall tests share: the 31-bit wrap of PlatNowMs, and
// the fake's pictures trimmed for long runs.
#pragma once

#include <cstdint>
#include <string>

#include "fake_platform.h"

constexpr std::int64_t kClockPeriod = std::int64_t{1} << 31;

// The tick `ms` before the clock wraps back to 0.
constexpr int BeforeWrap(int ms) {
  return static_cast<int>(kClockPeriod - ms);
}

// Backdrop pictures are left out of the wrap runs: the fake would record
// every tile.
inline void LeaveOutBackdropPictures() {
  for (const char* name : {"sky", "cloud", "mountain", "mountain2", "town", "town2", "tanbo", "tanbo2", "kusa"}) {
    fake.missingPaths.push_back(std::string("images/background/") + name + ".png");
  }
}
