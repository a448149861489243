/*
 * Draws two frame animations from four pictures loaded on the first call. One plays all four once
 * at 500 ms each and, when finished, flashes a dark box and restarts. The other loops the first
 * three at 200 ms.
 */
#include "screens/anim_test_screen.h"

#include "app/plat/platform.h"

AnimTestState animTest;

void AnimTestScreen() {
  if (!animTest.loaded) {
    animTest.loaded = true;
    PlatLoadFrames("images/test.png", 4, 2, 2, 32, 32, animTest.sheet);
    for (int i = 0; i < 4; i++) {
      animTest.one.Add(animTest.sheet[i]);
    }
    animTest.one.interval = 500;
    animTest.one.loop = false;
    for (int i = 0; i < 3; i++) {
      animTest.two.Add(animTest.sheet[i]);
    }
    animTest.two.interval = 200;
    animTest.two.loop = true;
  }
  animTest.one.Advance();
  PlatDrawImage(40, 40, animTest.one.CurrentImage(), true);
  animTest.two.Advance();
  PlatDrawImage(40, 80, animTest.two.CurrentImage(), true);
  if (animTest.one.finished) {
    PlatDrawBox(320, 0, 640, 320, PlatColor(20, 20, 20), true);
    animTest.one.Restart();
  }
}
