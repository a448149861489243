// Which frame times a flight may have: those a loop presenting one frame
// per refresh of a 60 Hz display can produce. The rule:
//  - the clock never runs backwards from one frame to the next, and no
//    frame lasts longer than kLongestFrameMs: a loaded machine stalls for
//    a few hundred ms now and then (flights the game recorded on a busy
//    machine have frames of 450 ms), a longer jump is one a crow could
//    fall between;
//  - over any run of frames, the clock moves at least kMinFrameMs per
//    frame less kJitterMs: frames come no faster than a display of
//    kMaxRefreshHz (60 Hz and the spread of real 60 Hz displays), and a
//    late frame followed by quick ones catches up no more than a few
//    refreshes. A faster clock would slow the flight down for its player.
// The frame clock is the rules' own (GameContext.now), modulo 2^31 as the
// platform's clock wraps.
#pragma once

#include <cstdint>
#include <string>

constexpr std::int64_t kMaxRefreshHz = 61;
constexpr std::int64_t kJitterMs = 50;
constexpr std::int64_t kLongestFrameMs = 1000;

struct FrameTimes {
  std::int32_t lastNow = 0;
  std::int64_t frames = 0;
  std::int64_t elapsedMs = 0;
  // The largest kMaxRefreshHz × elapsed − 1000 × frames so far: how far
  // ahead of the fastest display the clock has been.
  std::int64_t bestLead = 0;
  std::string problem;  // "" while the frames are possible
};

// The clock before the first frame.
FrameTimes StartFrameTimes(std::int32_t now);
// The clock of the next frame; false (problem set) once a frame is
// impossible.
bool AddFrameTime(FrameTimes& times, std::int32_t now);
// From a replay's counts alone, before it is flown: can so many frames fit
// in so long a flight?
bool FramesFitDuration(std::uint32_t frames, std::uint32_t durationMs);
