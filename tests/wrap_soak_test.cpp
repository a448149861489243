// Whole visits through the real frame loop while the 31-bit clock wraps:
// every way a flight ends (the ground, the crows, the ceiling's countdown,
// Esc) with the wrap falling at many points of the visit, some of them with
// a 5 s stall of the process on the wrap itself. Each flight must end the
// way it was flown, the result screen must run its whole timeline and the
// title must come back and start the next flight.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app/game.h"
#include "app/state/game_context.h"
#include "fake_platform.h"
#include "pigeon/pigeon.h"
#include "support/test_support.h"
#include "wrap_support.h"

namespace {

enum class Ending { Ground, Crows, Ceiling, Esc };

struct Kind {
  const char* name;
  Ending ending;
};

class WrapSoak {
 public:
  WrapSoak(Ending ending, bool stallOnWrap) : ending_(ending), stallOnWrap_(stallOnWrap) {
    stepper_.beforeFrame = [] {
      fake.calls.clear();
      fake.randomMaxes.clear();
    };
  }

  testing::AssertionResult Start(int tick) {
    fake.nowMs = tick;
    LeaveOutBackdropPictures();
    if (StartUp(game_) != 0) {
      return testing::AssertionFailure() << "start-up failed";
    }
    gameContext.exhibition = 0;
    return testing::AssertionSuccess();
  }

  bool wrapped() const { return wrapped_; }
  int crowHits() const { return crowHits_; }

  // Title → flight → (result → Esc) → title.
  testing::AssertionResult Visit() {
    if (!Step(false) || !TextShown("press space to start")) {
      return testing::AssertionFailure() << "no title";
    }
    Step(true);
    Step(false);
    if (gameContext.scene != ScenePlay) {
      return testing::AssertionFailure() << "Space on the title started no flight";
    }
    if (auto flown = Fly(); !flown) {
      return flown;
    }
    if (ending_ != Ending::Esc) {
      if (auto result = Result(); !result) {
        return result;
      }
    }
    if (gameContext.scene != SceneTitle) {
      return testing::AssertionFailure() << "not back on the title, scene " << gameContext.scene;
    }
    return testing::AssertionSuccess();
  }

 private:
  Pigeon& pigeon() { return *game_.pigeon; }

  static bool TextShown(const std::string& prefix) {
    for (const std::string& t : fake.Texts()) {
      if (t.rfind(prefix, 0) == 0) {
        return true;
      }
    }
    return false;
  }

  // One frame of 16 or 17 ms, or the stall when it straddles the wrap.
  bool Step(bool space, bool esc = false) {
    int ms = 16 + frames_ % 3 / 2;
    const std::int64_t clock = fake.nowMs;
    if (stallOnWrap_ && !wrapped_ && clock + 2000 >= kClockPeriod) {
      ms = static_cast<int>(kClockPeriod - clock) + 3000;
    }
    frames_++;
    if (ending_ == Ending::Crows) {
      // Each crow starts level with the bird and overtakes it.
      fake.randoms = {240, 0, 25};
    }
    const bool running = stepper_.Step(ms, {.space = space, .esc = esc});
    wrapped_ = wrapped_ || fake.nowMs < clock;
    return running;
  }

  testing::AssertionResult Fly() {
    if (ending_ == Ending::Ceiling) {
      // Lifted above the ceiling at y -7000: a glide stays up there for the
      // whole countdown.
      pigeon().y = -10000.0;
    }
    for (int frame = 0; frame < 20000; frame++) {
      const double x = pigeon().x;
      const double y = pigeon().y;
      const std::int32_t lives = pigeon().lives;
      const bool esc = ending_ == Ending::Esc && frame >= 150 && frame < 152;
      Step(ending_ == Ending::Ground, esc);
      if (gameContext.frameMs < 0 || gameContext.frameMs > 100) {
        return testing::AssertionFailure() << "frame time " << gameContext.frameMs;
      }
      if (gameContext.scene != ScenePlay) {
        break;
      }
      // At most 100 ms of the fastest speeds in one frame.
      if (!(std::fabs(pigeon().x - x) < 200.0 && std::fabs(pigeon().y - y) < 200.0)) {
        return testing::AssertionFailure() << "the bird jumped from (" << x << ", " << y << ") to (" << pigeon().x
                                           << ", " << pigeon().y << ") in frame " << frame;
      }
      if (pigeon().lives < lives && y <= 420.0) {
        crowHits_++;
      }
      const double interval = pigeon().entities.CrowSpawnInterval;
      if (!(interval >= 1.0 && interval <= 6.0)) {
        return testing::AssertionFailure() << "crow interval " << interval;
      }
    }
    switch (ending_) {
      case Ending::Esc:
        return gameContext.scene == SceneTitle ? testing::AssertionSuccess()
                                               : testing::AssertionFailure() << "Esc did not end the flight";
      case Ending::Ceiling:
        if (pigeon().lives != 3 - 5000) {
          return testing::AssertionFailure() << "the ceiling's countdown did not end it, lives " << pigeon().lives;
        }
        break;
      case Ending::Crows:
        if (crowHits_ < 3) {
          return testing::AssertionFailure() << "crow hits " << crowHits_;
        }
        break;
      case Ending::Ground:
        if (pigeon().y < 420.0) {
          return testing::AssertionFailure() << "ended above the ground";
        }
        break;
    }
    if (gameContext.scene != SceneResult) {
      return testing::AssertionFailure() << "the flight never reached the result screen";
    }
    crowHits_ = 0;
    return testing::AssertionSuccess();
  }

  // The lines come in order, then Esc goes back to the title.
  testing::AssertionResult Result() {
    int distanceAt = -1;
    int verdictAt = -1;
    int promptAt = -1;
    for (int frame = 0; frame < 1000 && promptAt < 0; frame++) {
      Step(false);
      if (!TextShown("Game Over")) {
        return testing::AssertionFailure() << "no Game Over in result frame " << frame;
      }
      if (distanceAt < 0 && TextShown("飛距離")) {
        distanceAt = frame;
      }
      if (verdictAt < 0 && (TextShown("残念") || TextShown("おめでとう") || TextShown("…"))) {
        verdictAt = frame;
      }
      if (TextShown("Space : リトライ")) {
        promptAt = frame;
      }
    }
    // In order; a stall on the way brings several lines in the same frame.
    if (!(distanceAt > 0 && verdictAt >= distanceAt && promptAt >= verdictAt && promptAt < 160)) {
      return testing::AssertionFailure() << "result lines at frames " << distanceAt << ", " << verdictAt << ", "
                                         << promptAt;
    }
    Step(false, true);
    Step(false);
    return testing::AssertionSuccess();
  }

  Game game_;
  FrameStepper stepper_{game_};
  Ending ending_;
  bool stallOnWrap_;
  bool wrapped_ = false;
  int frames_ = 0;
  int crowHits_ = 0;
};

TEST(WrapSoakTest, EveryEndingAndEveryScreenAcrossTheWrap) {
  const Kind kinds[] = {
      {"ground", Ending::Ground},
      {"crows", Ending::Crows},
      {"ceiling", Ending::Ceiling},
      {"esc", Ending::Esc},
  };
  // How long before the wrap the game starts: the wrap falls on the title,
  // early or late in a flight, in the fall or on the result screen.
  const int leads[] = {40, 300, 1200, 2600, 4100, 5300, 7000, 11000, 30000, 90000};
  for (const Kind& kind : kinds) {
    for (size_t i = 0; i < std::size(leads); i++) {
      const bool stall = i % 2 == 1;
      SCOPED_TRACE(std::string(kind.name) + ", " + std::to_string(leads[i]) + " ms before the wrap" +
                   (stall ? ", 5 s stall on it" : ""));
      FreshProcess();
      WrapSoak soak(kind.ending, stall);
      ASSERT_TRUE(soak.Start(BeforeWrap(leads[i])));
      // Visits until one has run after the wrap.
      int visits = 0;
      bool afterWrap = false;
      for (; visits < 100 && !afterWrap; visits++) {
        afterWrap = soak.wrapped();
        ASSERT_TRUE(soak.Visit()) << "visit " << visits;
      }
      EXPECT_TRUE(soak.wrapped());
    }
  }
}

}  // namespace
