// Frame pacing in the browser. The page calls the game once per display
// frame (requestAnimationFrame), at whatever rate the display runs; the
// game is tuned for a 60 Hz desktop, where a frame's clock step is 16 or
// 17 ms. So on displays of 60 Hz or more, game frames are due once per
// 1/60 s of real time and the game's clock steps exactly as at 60 Hz; on
// slower displays every display frame is a game frame and the clock follows
// real time (the game scales movement by the frame's length). While the page
// is hidden nothing is due, and the time away is not made up afterwards.
#pragma once

#include <cstdint>

struct WebPacing {
  double lastMs = -1.0;               // the previous display frame's time; -1 before the first
  double intervalMs = 1000.0 / 60.0;  // the display's frame interval, smoothed
  double owedMs = 0.0;                // real time not yet turned into game frames
  std::int64_t gameFrames = 0;        // game frames stepped at the 60 Hz rate
  std::int64_t clockMs = 0;           // the game's clock
  double clockFractionMs = 0.0;       // real time below a millisecond not yet on the clock
  bool slowDisplay = false;           // the display runs below 60 Hz
  int switchStreak = 0;               // display frames in a row that disagree with slowDisplay
  bool hidden = false;
};

// A display frame at `nowMs` (the browser's frame time): how many game
// frames to run before it is shown, 0 to 2.
int PaceDisplayFrame(WebPacing& pacing, double nowMs);

// One game frame is about to run: steps the game's clock and returns it
// (milliseconds, wrapping into 31 bits like the desktop clock).
int StepGameClock(WebPacing& pacing);

// The page was hidden or shown again.
void SetPageHidden(WebPacing& pacing, bool hidden);
