// What the platform offers tests and benchmarks beyond the game's own
// operations. The game never calls these.
#pragma once

#include <cstdint>

// Off: PlatFlip presents at once, so benchmarks measure the work alone.
// PlatInit turns it on.
void PlatSetFramePacing(bool on);

// The logical screen as 0x00RRGGBB, row by row, width × height values.
bool PlatReadScreen(std::uint32_t* pixels);

// 0..255 on the game's loudness curve to the mixer's 0..128 steps.
int PlatMixVolume(int volume);

// The frame limiter's next absolute deadline, and whether vsync can pace
// the game on a display of displayHz whose presents took presentMs.
long long PlatNextDeadlineNs(long long nowNs, long long deadlineNs, long long periodNs);
bool PlatVsyncUsable(int displayHz, double presentMs, int wantHz);

// Where a w×h logical screen goes on an outW×outH output, centred with
// black bars: the largest whole-number scale when the picture then still
// covers at least 85 % of the output in its limiting direction (even pixels
// for dither and text), else the largest fractional fit.
struct PlatRect {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
  bool operator==(const PlatRect&) const = default;
};
PlatRect PlatFitScreen(int outW, int outH, int w, int h);

// Work counters since PlatInit: a warm frame adds nothing to the first two.
struct PlatCounters {
  long texturesCreated = 0;
  long textsRasterised = 0;
  long framesLeftAsShown = 0;  // presents of exactly the picture the window shows, not drawn again
};
PlatCounters PlatGetCounters();
