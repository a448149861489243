/*
 * Test helpers over whichever platform double is linked. FreshProcess resets the double and the
 * game's records and points the ranking at a per-process scratch file. Every FrameStepper method
 * ends in Run, which calls beforeFrame, counts the frame and sets the keys. With a game it moves
 * the platform clock and runs RunFrame; without one it does the loop's clock and key bookkeeping,
 * then the stored work.
 */
#include "test_support.h"

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>
#include <utility>

#include "app/game.h"
#include "app/plat/platform.h"
#include "app/records.h"
#include "app/state/game_context.h"
#include "app/state/keys.h"
#include "app/state/sound_bank.h"
#include "app/state/ticks.h"
#include "pigeon/pigeon.h"
#include "screens/anim_test_screen.h"
#include "screens/narrator.h"
#include "screens/ranking.h"

namespace {

// The platform clock counts 31 bits, then starts again at 0.
int WrapTick(std::int64_t tick) {
  constexpr std::int64_t period = std::int64_t{1} << 31;
  // The double modulo keeps negative ticks in range: -1 becomes 2^31 - 1, and 2^31 + 5 becomes 5.
  return static_cast<int>(((tick % period) + period) % period);
}

}  // namespace

bool SoundFileAt(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  char head[12] = {};
  // A file shorter than the 12 header bytes fails the read and counts as no sound.
  if (!file.read(head, sizeof head)) {
    return false;
  }
  // WAV begins with RIFF, four size bytes, then WAVE; Ogg begins with OggS.
  return (std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0) ||
         std::memcmp(head, "OggS", 4) == 0;
}

void FreshProcess() {
  ResetPlatform();
  ResetGameRecords();
  // A result screen reached in a test saves the table. A save adds to the
  // table on disk, so each test starts without one, as a fresh stand does.
  static const ScratchDir processScratch("myupo_ranking");
  // Both are static, so the folder is made once per process and removed at exit. Each call only
  // deletes the file the previous test left.
  static const std::string rankingPath = processScratch.File("ranking.dat");
  std::remove(rankingPath.c_str());
  // rankingPath is static, so its c_str() stays valid for every later test.
  ranking.path = rankingPath.c_str();
}

void SetKeys(FrameKeys keys) {
  SetPlatformKey(ScanSpace, keys.space);
  SetPlatformKey(ScanEsc, keys.esc);
  SetPlatformKey(ScanD, keys.d);
}

void AdvancePlayClock(int ms) {
  const int tick = WrapTick(static_cast<std::int64_t>(PlatformClock()) + ms);
  SetPlatformClock(tick);
  gameContext.frameMs = ms;
  gameContext.now = tick;
}

FrameStepper::FrameStepper(Game& game) : game_(&game) {}

FrameStepper::FrameStepper(Pigeon& pigeon, FrameWork work) {
  Pigeon* p = &pigeon;
  switch (work) {
    case FrameWork::FlightStep:
      work_ = [p] { p->FlightStep(); };
      break;
    case FrameWork::Update:
      work_ = [p] { p->Update(); };
      break;
    case FrameWork::Draw:
      work_ = [p] { p->Draw(); };
      break;
    case FrameWork::UpdateDraw:
      work_ = [p] {
        p->Update();
        p->Draw();
      };
      break;
  }
}

FrameStepper::FrameStepper(std::function<void()> work) : work_(std::move(work)) {}

bool FrameStepper::Run(int ms, FrameKeys keys) {
  if (beforeFrame) {
    beforeFrame();
  }
  frames++;
  SetKeys(keys);
  if (game_ != nullptr) {
    // RunFrame does the loop's own bookkeeping, so only the platform clock moves here.
    SetPlatformClock(WrapTick(static_cast<std::int64_t>(PlatformClock()) + ms));
    return RunFrame(*game_);
  }
  AdvancePlayClock(ms);
  UpdateKeyPhases();
  work_();
  return true;
}

bool FrameStepper::Step(int ms, FrameKeys keys) {
  return Run(ms, keys);
}

bool FrameStepper::StepTo(int tick, FrameKeys keys) {
  // The wrapped difference from the current clock to tick becomes this frame's step.
  return Run(TicksSince(tick, PlatformClock()), keys);
}

bool FrameStepper::StepAtOwnPace(FrameKeys keys) {
  return Run(0, keys);
}

bool FrameStepper::Steps(int count, int ms, FrameKeys keys) {
  for (int i = 0; i < count; i++) {
    if (!Run(ms, keys)) {
      return false;
    }
  }
  return true;
}

int FrameStepper::StepUntil(const std::function<bool()>& done, int limit, int ms, FrameKeys keys) {
  int run = 0;
  while (run < limit) {
    run++;
    // done is asked only after a frame that kept the run going. The returned count includes a
    // frame that ended the run.
    if (!Run(ms, keys) || done()) {
      break;
    }
  }
  return run;
}
