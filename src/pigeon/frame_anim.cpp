/*
 * Implements FrameAnim's stepping. Advance compares a fresh clock read with lastSwitch through
 * TicksSince, and sets lastSwitch to that read on every step.
 */
#include "pigeon/frame_anim.h"

#include "app/plat/platform.h"
#include "app/state/answers.h"
#include "app/state/ticks.h"

void FrameAnim::Add(int image) {
  // Images past kCapacity are dropped silently.
  if (count >= kCapacity) {
    return;
  }
  frames[count] = image;
  count++;
}

void FrameAnim::Advance() {
  const std::int32_t t = AskClock();
  if (lastSwitch == 0) {
    lastSwitch = t;
  }
  if (TicksSince(t, lastSwitch) >= interval) {
    if (current < count - 1) {
      current++;
    } else if (loop) {
      current = 0;
    } else {
      finished = true;
    }
    lastSwitch = t;
  }
}

int FrameAnim::CurrentImage() const {
  if (count == 0) {
    // With no frames this returns -1, the same value the unfilled slots hold.
    return -1;
  }
  return frames[current];
}

void FrameAnim::Restart() {
  current = 0;
  lastSwitch = 0;
  finished = false;
}
