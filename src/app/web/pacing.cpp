#include "app/web/pacing.h"

namespace {

constexpr double kGameFrameMs = 1000.0 / 60.0;
// Display frames arrive with a jitter of a millisecond or two; a frame due
// this much early still runs, so a 60 Hz display does not alternate between
// 0 and 2 game frames. Less than a 75 Hz frame, so 75 Hz still skips.
constexpr double kEarlyMs = 4.0;
// Slower than this (about 55 Hz) counts as a display below 60 Hz, once so
// many frames in a row say so: a dropped frame now and then is no slow
// display.
constexpr double kSlowIntervalMs = 18.2;
constexpr int kFramesToSwitch = 10;
// A gap this long is a stall or a return from elsewhere, not a display
// frame: it is not made up.
constexpr double kStallMs = 250.0;
constexpr int kMaxFramesAtOnce = 2;

}  // namespace

int PaceDisplayFrame(WebPacing& pacing, double nowMs) {
  if (pacing.hidden) {
    return 0;
  }
  const double elapsedMs = nowMs - pacing.lastMs;
  const bool fresh = pacing.lastMs < 0.0 || elapsedMs > kStallMs;
  pacing.lastMs = nowMs;
  if (fresh) {
    // The first frame, or the first after a stall: one frame of the usual
    // length, so the game neither waits nor jumps.
    pacing.owedMs = 0.0;
    pacing.clockFractionMs = pacing.slowDisplay ? pacing.intervalMs : 0.0;
    return 1;
  }
  if (elapsedMs <= 0.0) {
    return 0;
  }
  pacing.intervalMs += (elapsedMs - pacing.intervalMs) * 0.1;
  if ((elapsedMs > kSlowIntervalMs) != pacing.slowDisplay) {
    if (++pacing.switchStreak >= kFramesToSwitch) {
      pacing.slowDisplay = !pacing.slowDisplay;
      pacing.switchStreak = 0;
    }
  } else {
    pacing.switchStreak = 0;
  }
  if (pacing.slowDisplay) {
    pacing.owedMs = 0.0;
    pacing.clockFractionMs += elapsedMs;
    return 1;
  }
  pacing.owedMs += elapsedMs;
  int frames = 0;
  while (frames < kMaxFramesAtOnce && pacing.owedMs >= kGameFrameMs - kEarlyMs) {
    pacing.owedMs -= kGameFrameMs;
    ++frames;
  }
  // Beyond what may be made up at once the time is dropped, so a stall
  // does not leave the game racing to catch up.
  if (pacing.owedMs > kGameFrameMs) {
    pacing.owedMs = kGameFrameMs;
  }
  return frames;
}

int StepGameClock(WebPacing& pacing) {
  if (pacing.slowDisplay) {
    // Real time, whole milliseconds, the rest carried to the next frame.
    const auto whole = static_cast<std::int64_t>(pacing.clockFractionMs);
    pacing.clockFractionMs -= static_cast<double>(whole);
    pacing.clockMs += whole;
  } else {
    // As a 60 Hz display's clock reads: 16, 17, 17, 16, 17, 17, ...
    const std::int64_t before = pacing.gameFrames * 1000 / 60;
    ++pacing.gameFrames;
    pacing.clockMs += pacing.gameFrames * 1000 / 60 - before;
    pacing.clockFractionMs = 0.0;
  }
  return static_cast<int>(pacing.clockMs & 0x7fffffff);
}

void SetPageHidden(WebPacing& pacing, bool hidden) {
  pacing.hidden = hidden;
  if (!hidden) {
    pacing.lastMs = -1.0;  // the next display frame starts afresh
  }
}
