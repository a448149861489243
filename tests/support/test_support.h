// What the unit tests, the soak and the fake-platform benchmarks share:
// scratch folders, a fresh start for every test, and frame stepping through
// the platform seam that both test doubles (the recording fake and the null
// platform) implement.
#pragma once

#include <filesystem>
#include <string>

#include "png.h"
#include "scratch.h"

struct Game;

// Implemented by whichever double the binary links: a fresh double, its
// clock, and its keys.
void ResetPlatform();
void SetPlatformClock(int nowMs);
int PlatformClock();
void SetPlatformKey(int scanCode, bool down);

// The double and every process-wide record of the game back to how a fresh
// process starts. The ranking file goes to a scratch folder of the process,
// away from the working folder.
void FreshProcess();

struct FrameKeys {
  bool space = false;
  bool esc = false;
  bool d = false;
};

void SetKeys(FrameKeys keys);

// One frame of the real loop ms after the previous one: the platform clock
// moves on, the keys are set, then RunFrame. Returns what RunFrame returns.
bool LoopFrame(Game& game, int ms = 16, FrameKeys keys = {});

// The clock of a play frame driven without the loop: the frame time, the
// game's clock and the platform's clock all move on by ms.
void AdvancePlayClock(int ms);
