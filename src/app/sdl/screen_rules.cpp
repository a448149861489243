// The display's arithmetic, with no SDL state: the frame schedule, when
// vsync can pace the game, and where the picture fits in a window.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/plat/extras.h"

// Deadlines advance by whole periods so small oversleeps do not add up;
// after a stall of more than two frames the schedule restarts from now
// instead of rushing to catch up.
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

PlatRect PlatFitScreen(int outW, int outH, int w, int h) {
  if (outW <= 0 || outH <= 0 || w <= 0 || h <= 0) {
    return PlatRect{};
  }
  // Widths and heights multiplied out in 64 bits: no division rounds.
  const bool widthLimits = static_cast<long long>(outW) * h <= static_cast<long long>(outH) * w;
  const int whole = std::min(outW / w, outH / h);
  const long long covered = widthLimits ? static_cast<long long>(whole) * w : static_cast<long long>(whole) * h;
  const long long limit = widthLimits ? outW : outH;
  PlatRect fit;
  if (whole >= 1 && covered * 100 >= limit * 85) {
    fit.w = w * whole;
    fit.h = h * whole;
  } else if (widthLimits) {
    fit.w = outW;
    fit.h = static_cast<int>((static_cast<long long>(h) * outW * 2 + w) / (2 * w));
  } else {
    fit.h = outH;
    fit.w = static_cast<int>((static_cast<long long>(w) * outH * 2 + h) / (2 * h));
  }
  fit.x = (outW - fit.w) / 2;
  fit.y = (outH - fit.h) / 2;
  return fit;
}
