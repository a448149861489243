// Conversions from world doubles to screen integers.
#pragma once

#include <cmath>
#include <limits>

// Truncation toward zero, as a plain int conversion does; values beyond the
// int range (only reachable after absurdly long flights) stop at its ends
// instead of being undefined.
inline int Trunc(double v) {
  constexpr double kMax = static_cast<double>(std::numeric_limits<int>::max());
  constexpr double kMin = static_cast<double>(std::numeric_limits<int>::min());
  if (!(v < kMax)) {
    return std::isnan(v) ? 0 : std::numeric_limits<int>::max();
  }
  if (!(v > kMin)) {
    return std::numeric_limits<int>::min();
  }
  return static_cast<int>(v);
}

// A negative start x of a repeating row moves right by whole tiles until it
// lies in -(tile - 1)..0, so the row still covers the screen's left edge.
inline int WrapStart(int sx, int tile) {
  return sx < 0 ? -((-static_cast<long long>(sx)) % tile) : sx;
}
