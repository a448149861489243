// What the platform contract asks of a platform beyond the Plat… operations,
// so that one table of cases runs on the SDL platform and on both test
// doubles: each contract binary links the observer of the platform it
// tests.
#pragma once

#include <vector>

// The platform under test, for messages: "fake", "null" or "sdl".
const char* PlatformName();

// The platform as a new process finds it: never started, nothing loaded,
// no setting changed.
void FreshPlatform();

// How much has shown of what was drawn since FreshPlatform: the fake's
// recorded calls (all but blends and PlatEnd's), the null platform's count of draws,
// the SDL screen's lit pixels, which can be read only while the platform is
// started and which a start clears. Cases compare it with 0, or with an
// earlier figure taken since the last start.
long Shown();

struct ShownCell {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
  bool operator==(const ShownCell&) const = default;
};

// The part of its picture an image handle shows; false when it shows
// nothing. The SDL observer clears the screen, draws the image and reads it
// back, so every picture a case loads has each pixel coloured
// (x + 1, y + 1, 128) by its place in the picture.
bool CellShown(int image, ShownCell& cell);

// The next random answers, for a platform that takes them from a script
// (the fake); the others draw their own.
void ScriptRandoms(const std::vector<int>& answers);

// Holds a key down where a test can (the doubles); a headless SDL window
// has no keyboard to press.
void HoldKey(int scanCode);
