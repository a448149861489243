/*
 * WantWakeUp replaces the timer in hand only with an earlier one and gives the new timer a fresh
 * token. The token wraps from INT_MAX to 1, so an older timer's token no longer matches and
 * WakeUpCame ignores it.
 */
#include "app/web/board_timer.h"

#include <algorithm>
#include <climits>
#include <cmath>

bool WantWakeUp(WebBoardTimer& timer, double nowMs, double ms, int& delayMs) {
  ms = std::clamp(ms, 0.0, WebBoardTimer::kLongestMs);
  const double due = nowMs + ms;
  if (due >= timer.dueMs) {
    return false;
  }
  timer.dueMs = due;
  timer.token = timer.token == INT_MAX ? 1 : timer.token + 1;
  delayMs = static_cast<int>(std::ceil(ms));
  return true;
}

void WakeUpCame(WebBoardTimer& timer, int token) {
  if (token == timer.token) {
    timer.dueMs = WebBoardTimer::kNone;
  }
}
