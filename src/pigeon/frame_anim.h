// A short list of frame images shown one after another, each for `interval`
// ms, looping or stopping on the last frame with `finished` set. The owner
// calls Advance once per frame; time comes from a fresh clock read, and one
// call moves on at most one frame, so a slow display slows the animation
// instead of skipping frames. Owns no images.
#pragma once

#include <cstdint>

struct FrameAnim {
  static constexpr int kCapacity = 10;

  int frames[kCapacity] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  std::int32_t current = 0;
  std::int32_t count = 0;
  std::int32_t interval = 0;
  std::int32_t lastSwitch = 0;  // 0: not started, the next Advance starts the clock
  bool loop = false;
  bool finished = false;
  bool operator==(const FrameAnim&) const = default;

  void Add(int image);
  void Advance();
  int CurrentImage() const;
  void Restart();
};
