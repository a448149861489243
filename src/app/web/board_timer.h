// When the page's board client wakes next. It keeps one browser timer in
// hand, so chains of timers cannot multiply: a wake-up later than the one
// in hand sets none. The timer in hand is known by the token it carries,
// not by the clock, because the browser's timers may come a little early
// or late by the page's clock: when it comes, none is in hand any more, and
// the client sets the next one for whatever is still to do.
#pragma once

struct WebBoardTimer {
  static constexpr double kNone = 1e18;
  static constexpr double kLongestMs = 600000;

  double dueMs = kNone;  // the wake-up in hand, by the page's clock
  int token = 0;         // carried by the timer in hand
};

// A wake-up wanted ms after nowMs (0 to kLongestMs): true when a timer is
// to be set, delayMs whole milliseconds from now (rounded up), carrying
// timer.token.
bool WantWakeUp(WebBoardTimer& timer, double nowMs, double ms, int& delayMs);

// A timer carrying token came.
void WakeUpCame(WebBoardTimer& timer, int token);
