// What the unit tests, the soak and the fake-platform benchmarks share:
// scratch folders, a fresh start for every test, and frame stepping through
// the platform seam that both test doubles (the recording fake and the null
// platform) implement.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "png.h"
#include "scratch.h"

struct Game;
struct Pigeon;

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

// Whether the file at path opens as a WAV or an Ogg stream, the two kinds
// of sound the game ships: what both doubles load, as the real one does.
bool SoundFileAt(const std::string& path);

// The keys held down in a frame.
struct FrameKeys {
  bool space = false;
  bool esc = false;
  bool d = false;
};

void SetKeys(FrameKeys keys);

// The clock of a frame run without the loop: the platform clock, the
// game's clock and the frame time all move on by ms. The fake-platform
// benchmarks use it around the pigeon's own work.
void AdvancePlayClock(int ms);

// The part of the pigeon a frame stepped without the loop runs.
enum class FrameWork {
  FlightStep,  // the flight step alone
  Update,      // Update
  Draw,        // Draw
  UpdateDraw,  // Update then Draw: a play frame without the loop around it
};

// The one way the tests step frames of the game, on either double. Every
// frame the platform clock moves on, the keys are set on the platform, and
// then the work runs. Without the loop the stepper first does the loop's
// bookkeeping that the rules read: GameContext.frameMs (the clock's step as
// given, so a test can hand the rules any frame time), GameContext.now and
// the key phases sampled from the platform.
class FrameStepper {
 public:
  // Frames of the whole loop.
  explicit FrameStepper(Game& game);
  // Frames of the pigeon without the loop.
  FrameStepper(Pigeon& pigeon, FrameWork work);
  // Frames of some other part of the game without the loop (the narrator's
  // update, a fade step, an animation).
  explicit FrameStepper(std::function<void()> work);

  // One frame ms after the previous one. False when the run ended in it.
  bool Step(int ms = 16, FrameKeys keys = {});
  // One frame at this tick of the platform clock.
  bool StepTo(int tick, FrameKeys keys = {});
  // One frame of the loop at the double's own pace: its present has
  // already moved the clock on.
  bool StepAtOwnPace(FrameKeys keys = {});
  // count frames of ms each with the same keys; false as soon as the run ends.
  bool Steps(int count, int ms = 16, FrameKeys keys = {});
  // Frames of ms each until done() holds after one of them, at most limit
  // frames. Returns how many ran.
  int StepUntil(const std::function<bool()>& done, int limit, int ms = 16, FrameKeys keys = {});

  // Runs first in every frame: a test on the recording fake forgets the
  // previous frame's calls here.
  std::function<void()> beforeFrame;
  // Frames stepped so far.
  int frames = 0;

 private:
  bool Run(int ms, FrameKeys keys);

  Game* game_ = nullptr;
  std::function<void()> work_;
};
