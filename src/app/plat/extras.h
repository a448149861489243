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

// Work counters since PlatInit: a warm frame adds nothing to either.
struct PlatCounters {
  long texturesCreated = 0;
  long textsRasterised = 0;
};
PlatCounters PlatGetCounters();
