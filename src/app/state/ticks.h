// Time on the platform clock: PlatNowMs counts milliseconds in 31 bits and
// wraps back to 0 every 24.8 days, so two ticks are never subtracted
// directly. A tick field that holds -1 means "none" (no hit, no sample yet);
// the owner checks for it before asking how long ago the tick was.
#pragma once

#include <cstdint>

constexpr std::uint32_t kTickMask = 0x7fffffffu;

// Milliseconds from tick `then` to tick `now`: their difference modulo 2^31
// read as a signed number, so it stays right across the wrap. It is negative
// when `then` lies after `now` (a fresh clock read can run ahead of the
// frame's tick); the range is -2^30 .. 2^30 - 1.
constexpr std::int32_t TicksSince(std::int32_t now, std::int32_t then) {
  const std::uint32_t d = (static_cast<std::uint32_t>(now) - static_cast<std::uint32_t>(then)) & kTickMask;
  return static_cast<std::int32_t>(d >= 0x40000000u ? static_cast<std::int64_t>(d) - (std::int64_t{1} << 31) : d);
}

// The longest frame the game's rules are given. Anything slower than 10 frames
// a second is a stall (the process paused, the disk or the machine busy, the
// first frame after loading); counted in full it would move the bird and the
// crows hundreds of steps at once, into the ground or past each other. 100 ms
// is still a whole frame on the slowest display the game plays on.
constexpr std::int32_t kMaxFrameMs = 100;

// The frame time the rules use for `elapsed` ms of real time between two
// frames: never negative, at most kMaxFrameMs.
constexpr std::int32_t RuleFrameMs(std::int32_t elapsed) {
  return elapsed < 0 ? 0 : (elapsed > kMaxFrameMs ? kMaxFrameMs : elapsed);
}
