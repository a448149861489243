// Driving the real frame loop on the fake platform with a clock that runs
// up to and past the 31-bit wrap of PlatNowMs, for the wrap and stall tests.
#pragma once

#include <cstdint>
#include <string>

#include "app/game.h"
#include "app/state/game_context.h"
#include "fake_platform.h"
#include "support/test_support.h"

constexpr std::int64_t kClockPeriod = std::int64_t{1} << 31;

// The tick `ms` before the clock wraps back to 0.
constexpr int BeforeWrap(int ms) {
  return static_cast<int>(kClockPeriod - ms);
}

// A game started on the fake platform at a chosen tick, stepped frame by
// frame. The clock is kept modulo 2^31 here; the fake answers each read
// unchanged (msPerRead stays 0), as the real clock does within a frame.
struct WrapDriver {
  Game game;
  std::int64_t clock = 0;

  // Backdrop pictures are left out: the fake would record every tile.
  static void LeaveOutBackdropPictures() {
    for (const char* name : {"sky", "cloud", "mountain", "mountain2", "town", "town2", "tanbo", "tanbo2", "kusa"}) {
      fake.missingPaths.push_back(std::string("images/background/") + name + ".png");
    }
  }

  bool Start(int tick) {
    clock = tick;
    fake.nowMs = tick;
    LeaveOutBackdropPictures();
    return StartUp(game) == 0;
  }

  void Advance(int ms) {
    clock = (clock + ms) % kClockPeriod;
    fake.nowMs = static_cast<int>(clock);
  }

  // One frame `ms` after the previous one with the given keys down.
  bool Frame(int ms, bool space = false, bool esc = false) {
    Advance(ms);
    fake.keys[ScanSpace] = space;
    fake.keys[ScanEsc] = esc;
    fake.calls.clear();
    fake.randomMaxes.clear();
    return RunFrame(game);
  }

  // A Space tap on the title, two frames.
  void TapSpace(int ms = 16) {
    Frame(ms, true);
    Frame(ms, false);
  }

  bool TextShown(const std::string& prefix) const {
    for (const std::string& t : fake.Texts()) {
      if (t.rfind(prefix, 0) == 0) {
        return true;
      }
    }
    return false;
  }
};
