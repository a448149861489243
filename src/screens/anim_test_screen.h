// A diagnostic screen for the frame animation: a non-looping animation that
// flashes a dark box for one frame each time it finishes, and a looping one.
#pragma once

#include "pigeon/frame_anim.h"

struct AnimTestState {
  bool loaded = false;
  int sheet[4] = {-1, -1, -1, -1};
  FrameAnim one;
  FrameAnim two;
  bool operator==(const AnimTestState&) const = default;
};

extern AnimTestState animTest;

void AnimTestScreen();
