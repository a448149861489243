#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/game.h"
#include "app/state/game_context.h"
#include "app/state/keys.h"
#include "app/state/sound_bank.h"
#include "fake_platform.h"
#include "pigeon/pigeon.h"
#include "screens/anim_test_screen.h"
#include "screens/ranking.h"
#include "support/test_support.h"

namespace {

// Runs each test in an empty working directory of its own, since start-up
// reads "__config.dat" from there.
class GameLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FreshProcess();
    fake.nowMs = 1000;
    frames.beforeFrame = [] { fake.calls.clear(); };
  }

  void WriteSettings(const std::string& content) {
    std::ofstream out("__config.dat", std::ios::binary);
    out << content;
  }

  void Start() {
    ASSERT_EQ(StartUp(game), 0);
    ASSERT_NE(game.pigeon, nullptr);
  }

  // One frame ms after the previous one, with the given keys down.
  bool Frame(int ms = 16, bool space = false, bool esc = false, bool d = false) {
    return frames.Step(ms, {.space = space, .esc = esc, .d = d});
  }

  ScratchDir dir{"myupo_loop"};
  WorkingDir inDir{dir.path};
  Game game;
  FrameStepper frames{game};
};

TEST_F(GameLoopTest, StartUpOrder) {
  gameContext.debug = true;
  gameContext.scene = SceneResult;
  Start();
  ASSERT_GE(fake.loads.size(), 8u);
  const std::vector<std::string> first(fake.loads.begin(), fake.loads.begin() + 8);
  const std::vector<std::string> expected = {
      "Font 20",
      "Font 70",
      "Frames images/game/crow.png",
      "Sound sounds/bgm.wav",
      "Sound sounds/damage.wav",
      "Sound sounds/enter.wav",
      "Sound sounds/hint.wav",
      "Frames images/game/pigeon.png",
  };
  EXPECT_EQ(first, expected);
  EXPECT_TRUE(fake.initialised);
  EXPECT_EQ(fake.fontSizes[gameContext.fontSmall], 20);
  EXPECT_EQ(fake.fontSizes[gameContext.fontLarge], 70);
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(fake.handlePaths[gameContext.crowFrames[i]], "images/game/crow.png#" + std::to_string(i));
  }
  EXPECT_EQ(fake.handlePaths[soundBank.soundHint], "sounds/hint.wav");
  EXPECT_EQ(soundBank.volumes[SoundHint], 150);
  EXPECT_EQ(gameContext.scene, SceneTitle);
  EXPECT_FALSE(gameContext.debug);
  EXPECT_EQ(gameContext.exhibition, 1);  // no settings file
  EXPECT_EQ(gameContext.retriesAllowed, 2);
  EXPECT_TRUE(game.result.resultFresh);
  EXPECT_EQ(game.result.resultTick, 0);
  EXPECT_TRUE(fake.calls.empty());  // nothing drawn before the first frame
}

TEST_F(GameLoopTest, SettingsAreReadAfterExhibitionIsSwitchedOn) {
  WriteSettings("0\n5\n");
  Start();
  EXPECT_EQ(gameContext.exhibition, 0);
  EXPECT_EQ(gameContext.retriesAllowed, 4);
}

TEST_F(GameLoopTest, StartUpTakesOneTickAndTheLoadingCountsAsOneLongFrame) {
  fake.msPerRead = 1;
  Start();
  EXPECT_EQ(gameContext.now, 1000);
  EXPECT_EQ(fake.nowMs, 1001);  // no other read during start-up
  fake.msPerRead = 0;
  frames.StepTo(1700);
  EXPECT_EQ(gameContext.frameMs, 100);  // 700 ms of loading, cut like any stall
  EXPECT_EQ(gameContext.now, 1700);
}

TEST_F(GameLoopTest, FrameOrderAroundTheScene) {
  Start();
  ASSERT_TRUE(Frame());
  const std::vector<FakeCall>& calls = fake.calls;
  ASSERT_GE(calls.size(), 6u);
  EXPECT_EQ(calls[0].op, Op::Clear);
  const int handles[4] = {soundBank.soundBgm, soundBank.soundDamage, soundBank.soundEnter, soundBank.soundHint};
  const int volumes[4] = {0, 255, 255, 150};
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(calls[1 + i].op, Op::Volume) << i;
    EXPECT_EQ(calls[1 + i].handle, handles[i]) << i;
    EXPECT_EQ(calls[1 + i].value, volumes[i]) << i;
  }
  EXPECT_GT(calls.size(), 6u);  // the title drew something
  EXPECT_EQ(calls.back().op, Op::Flip);
  EXPECT_EQ(fake.Calls(Op::Volume).size(), 4u);
  EXPECT_EQ(fake.Calls(Op::Clear).size(), 1u);
  EXPECT_EQ(fake.Calls(Op::Flip).size(), 1u);
}

TEST_F(GameLoopTest, ClockIsReadAfterTheFadeStep) {
  Start();
  fake.msPerRead = 1;
  frames.StepTo(5000);
  // The fade step reads 5000 and stamps 5001; the frame clock then reads 5002.
  EXPECT_EQ(soundBank.fadeTick, 5001);
  EXPECT_EQ(gameContext.now, 5002);
}

// The music fading in from 25: each frame pushes the volume before its
// fade step, so a frame shows the previous step's volume. In play the fade
// in goes on, 1 a step; every title frame sets the fade out, which is
// served first, 2 a step, from the title's second frame on.
TEST_F(GameLoopTest, VolumesPushedBeforeTheFadeStep) {
  struct Case {
    Scene scene;
    std::vector<int> pushed;
    bool fadingOut;
  };
  const Case cases[] = {
      {ScenePlay, {25, 26, 27, 28}, false},
      {SceneTitle, {25, 26, 24, 22}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scene);
    SetUp();
    game.pigeon.reset();
    Start();
    gameContext.scene = c.scene;
    soundBank.volumes[SoundBgm] = 25;
    soundBank.musicFadingIn = true;
    std::vector<int> pushed;
    for (size_t k = 0; k < c.pushed.size(); k++) {
      Frame();
      pushed.push_back(fake.Calls(Op::Volume)[0].value);
      EXPECT_EQ(soundBank.musicFadingOut, c.fadingOut);
    }
    EXPECT_EQ(pushed, c.pushed);
  }
}

TEST_F(GameLoopTest, DebugToggledByDReleasedInEveryScene) {
  const Scene scenes[] = {SceneTitle, ScenePlay, SceneResult, SceneAnimTest, static_cast<Scene>(2)};
  for (Scene scene : scenes) {
    TearDown();
    SetUp();
    game.pigeon.reset();
    Start();
    gameContext.scene = scene;
    Frame(16, false, false, true);
    EXPECT_FALSE(gameContext.debug) << scene;  // the press does nothing
    Frame(16, false, false, false);
    EXPECT_TRUE(gameContext.debug) << scene;
    if (scene != SceneAnimTest && scene != 2) {
      // Toggled before the scene runs: the overlay shows in this very frame.
      bool fpsShown = false;
      for (const std::string& t : fake.Texts()) {
        fpsShown = fpsShown || t.rfind("FPS : ", 0) == 0;
      }
      EXPECT_TRUE(fpsShown) << scene;
    }
    Frame(16, false, false, true);
    Frame(16, false, false, true);
    EXPECT_TRUE(gameContext.debug) << scene;
    Frame(16, false, false, false);
    EXPECT_FALSE(gameContext.debug) << scene;
  }
}

// Scene value 2 has no screen: its frames do the loop's own work and
// present the cleared picture. Nothing of any screen may run in them: not
// the title's bookkeeping, not the pigeon's update, not the result or the
// animation test, whatever keys come and go.
TEST_F(GameLoopTest, SceneWithoutAScreenRunsNothingButTheLoop) {
  Start();
  gameContext.scene = static_cast<Scene>(2);
  gameContext.retriesUsed = 1;  // the title would give a visitor all retries back
  soundBank.musicFadingOut = false;
  Pigeon& pigeon = *game.pigeon;
  pigeon.x = 500.0;
  pigeon.vx = 3.0;
  pigeon.lives = 2;
  struct Keys {
    bool space, esc;
  };
  // Space and Esc pressed, held and released: every screen acts on these.
  const Keys keys[] = {{true, true}, {true, true}, {false, false}, {false, false}};
  for (const Keys& k : keys) {
    ASSERT_TRUE(Frame(16, k.space, k.esc));
    ASSERT_EQ(fake.calls.size(), 6u);
    EXPECT_EQ(fake.calls[0].op, Op::Clear);
    for (int i = 1; i <= 4; i++) {
      EXPECT_EQ(fake.calls[i].op, Op::Volume) << i;
    }
    EXPECT_EQ(fake.calls[5].op, Op::Flip);
  }
  EXPECT_EQ(gameContext.scene, 2);
  EXPECT_EQ(gameContext.retriesUsed, 1);
  EXPECT_FALSE(soundBank.musicFadingOut);
  EXPECT_EQ(pigeon.x, 500.0);
  EXPECT_EQ(pigeon.y, 220.0);
  EXPECT_EQ(pigeon.vx, 3.0);
  EXPECT_EQ(pigeon.vy, 0.0);
  EXPECT_EQ(pigeon.trailTick, -1);
  EXPECT_EQ(pigeon.lives, 2);
  EXPECT_EQ(pigeon.entities.Count(), 2);
  EXPECT_EQ(pigeon.entities.CrowSpawnInterval, 6.0);
  EXPECT_TRUE(game.result.resultFresh);
  EXPECT_EQ(std::count(fake.loads.begin(), fake.loads.end(), "Frames images/test.png"), 0);
  EXPECT_FALSE(fake.ended);
}

TEST_F(GameLoopTest, ExhibitionTitleFramesGiveANewVisitorAllRetries) {
  struct Case {
    int exhibition;
    int retriesUsed;
  };
  const Case cases[] = {{1, 0}, {0, 2}};
  for (const Case& c : cases) {
    gameContext.retriesUsed = 0;
    game.pigeon.reset();
    Start();
    gameContext.exhibition = c.exhibition;
    gameContext.retriesUsed = 2;
    Frame();
    EXPECT_EQ(gameContext.retriesUsed, c.retriesUsed) << c.exhibition;
    gameContext.scene = ScenePlay;
    gameContext.retriesUsed = 2;
    Frame();
    EXPECT_EQ(gameContext.retriesUsed, 2) << "play frames leave it alone";
  }
}

TEST_F(GameLoopTest, SpaceReleasedOnTheTitleStartsAFlightThatSeesKeyUp) {
  Start();
  Frame(16, true);
  EXPECT_EQ(gameContext.scene, SceneTitle);
  Frame(16, false);
  EXPECT_EQ(keySpace, KeyReleased);
  EXPECT_EQ(gameContext.scene, ScenePlay);  // keys sampled before the title ran
  const double x = game.pigeon->x;
  Frame(16, false);
  EXPECT_EQ(keySpace, KeyUp);
  EXPECT_EQ(game.pigeon->mode, Glide);
  EXPECT_GT(game.pigeon->x, x);  // the pigeon updates in play frames
  EXPECT_EQ(fake.calls.back().op, Op::Flip);
}

TEST_F(GameLoopTest, QuitSceneShutsDownWithoutPresenting) {
  Start();
  Frame(16, false, true);
  Frame(16, false, false);
  EXPECT_EQ(gameContext.scene, SceneQuit);
  EXPECT_EQ(fake.calls.back().op, Op::Flip);  // the Esc frame itself is shown
  EXPECT_FALSE(fake.ended);
  const int flips = fake.flips;
  EXPECT_FALSE(Frame());
  EXPECT_TRUE(fake.ended);
  EXPECT_EQ(fake.flips, flips);
  EXPECT_EQ(game.pigeon, nullptr);
  ASSERT_GE(fake.calls.size(), 6u);
  EXPECT_EQ(fake.calls[0].op, Op::Clear);
  EXPECT_EQ(fake.calls.back().op, Op::End);
}

// The platform reports quit at its n-th pump: n frames run, each cleared
// and presented, then the shutdown; with quit at the first pump no frame
// runs at all and the shutdown is the only call.
TEST_F(GameLoopTest, GameMainRunsFramesUntilThePlatformQuits) {
  for (int ran : {0, 1, 3}) {
    SCOPED_TRACE(ran);
    SetUp();
    fake.quitAtPump = ran;
    EXPECT_EQ(GameMain(), 0);
    EXPECT_TRUE(fake.initialised);
    EXPECT_TRUE(fake.ended);
    EXPECT_EQ(fake.pumpCalls, ran + 1);
    EXPECT_EQ(fake.flips, ran);
    EXPECT_EQ(fake.Calls(Op::Clear).size(), static_cast<size_t>(ran));
    ASSERT_FALSE(fake.calls.empty());
    EXPECT_EQ(fake.calls.back().op, Op::End);
    EXPECT_EQ(fake.Count(Op::End), 1u);
    if (ran == 0) {
      EXPECT_EQ(fake.calls.size(), 1u);
    }
  }
}

TEST_F(GameLoopTest, GameMainReturnsOneWhenTheDisplayFails) {
  fake.initResult = 1;
  EXPECT_EQ(GameMain(), 1);
  EXPECT_TRUE(fake.loads.empty());
  EXPECT_EQ(fake.pumpCalls, 0);
  EXPECT_EQ(fake.flips, 0);
}

TEST_F(GameLoopTest, FlightEndsOnTheResultScreen) {
  Start();
  gameContext.scene = ScenePlay;
  Frame();
  game.pigeon->y = 430.0;  // below the ground line: all three lives go
  Frame();
  ASSERT_TRUE(game.pigeon->gameOver);
  const int overAt = game.pigeon->gameOverTick;
  while (fake.nowMs - overAt <= 1500) {
    ASSERT_EQ(gameContext.scene, ScenePlay);
    Frame();
  }
  EXPECT_EQ(gameContext.scene, SceneResult);
  EXPECT_EQ(gameContext.lastDistance, game.pigeon->Distance());
  Frame();
  EXPECT_FALSE(game.result.resultFresh);  // the result screen ran
}

// A page has nowhere to quit to: after Esc on the title it starts afresh.
// The new run saves what the old one had not, reads the ranking again
// (another copy may have saved since) and then plays call for call as a
// new process: the same script of keys draws and plays the same.
TEST_F(GameLoopTest, StartingAfreshPlaysAsANewProcess) {
  // Starting afresh keeps the ranking where a new process keeps it: in the
  // working folder, this test's own.
  ranking.path = Ranking{}.path;
  // Debug lines on, a flight long enough for the narrator's hints, flown
  // into the ground, its result entered, then Esc to the title and Esc.
  const auto run = [this] {
    std::vector<std::string> seen;
    bool ended = false;
    int resultFrames = 0;
    for (int i = 0; i < 3000 && !ended; ++i) {
      const Scene scene = gameContext.scene;
      resultFrames += scene == SceneResult;
      const bool space = scene == SceneTitle  ? i >= 20 && i < 22 && resultFrames == 0
                         : scene == ScenePlay ? i >= 900 || i % 60 < 3
                                              : false;
      const bool esc = (scene == SceneResult && resultFrames > 300) || (scene == SceneTitle && resultFrames > 0);
      ended = !Frame(16, space, esc && i % 4 == 0, i == 5);
      // One fingerprint a frame: every call's fields, handles by what they name.
      std::size_t print = 0;
      const auto mix = [&print](std::size_t v) { print = (print ^ v) * 1099511628211u; };
      for (const FakeCall& c : fake.calls) {
        for (int v : {static_cast<int>(c.op), c.x, c.y, c.x2, c.y2, c.value, c.mode, static_cast<int>(c.colour)}) {
          mix(static_cast<std::size_t>(v));
        }
        mix(std::hash<std::string>{}(c.text));
        mix(std::hash<std::string>{}(fake.handlePaths.count(c.handle) ? fake.handlePaths[c.handle] : ""));
        mix(fake.fontSizes.count(c.handle) ? static_cast<std::size_t>(fake.fontSizes[c.handle]) : 0);
      }
      seen.push_back(std::to_string(i) + " (scene " + std::to_string(scene) + ", " + std::to_string(fake.calls.size()) +
                     " calls) " + std::to_string(print));
    }
    return ended ? seen : std::vector<std::string>{};
  };
  { std::ofstream(ranking.path) << "9999\n123\n"; }
  ranking.Load();
  Start();
  const std::vector<std::string> first = run();
  ASSERT_FALSE(first.empty()) << "the script did not end the run";
  EXPECT_EQ(ranking.entries[0], 9999);
  EXPECT_GT(ranking.entries[2], 0);  // the flight entered

  // Another copy saved a table meanwhile; this one has an entry it could
  // not save yet.
  { std::ofstream(ranking.path) << "9999\n"; }
  ranking.unsaved[0] = 123;
  ranking.unsavedCount = 1;
  fake.nowMs = 1000;
  ASSERT_EQ(StartAfresh(game), 0);
  EXPECT_EQ(ranking.entries[0], 9999);
  EXPECT_EQ(ranking.entries[1], 123);
  EXPECT_EQ(ranking.entries[2], 0);
  EXPECT_EQ(ranking.unsavedCount, 0);

  const std::vector<std::string> second = run();
  ASSERT_FALSE(second.empty());
  for (std::size_t i = 0; i < std::min(first.size(), second.size()); ++i) {
    if (first[i] != second[i]) {
      ADD_FAILURE() << "after starting afresh, frame " << second[i] << "\n    a new process's frame " << first[i];
      break;
    }
  }
  EXPECT_EQ(first.size(), second.size());
}

}  // namespace

namespace {

// Every sheet is cut into its 32×32 cells in reading order: the crow, the
// pigeon and the wind marks as one row of four, the animation test's
// picture as two rows of two.
TEST_F(GameLoopTest, SheetsAreCutIntoTheirCells) {
  Start();
  gameContext.scene = SceneAnimTest;
  ASSERT_TRUE(Frame());
  struct Sheet {
    const char* path;
    const int* handles;
    int across;
  };
  const Sheet sheets[] = {
      {"images/game/crow.png", gameContext.crowFrames, 4},
      {"images/game/pigeon.png", game.pigeon->sheet, 4},
      {"images/game/wind.png", game.pigeon->entities.windSheet, 4},
      {"images/test.png", animTest.sheet, 2},
  };
  for (const Sheet& s : sheets) {
    for (int i = 0; i < 4; i++) {
      const int h = s.handles[i];
      ASSERT_GE(h, 0) << s.path << " cell " << i;
      EXPECT_EQ(fake.handlePaths[h], std::string(s.path) + "#" + std::to_string(i));
      EXPECT_EQ(fake.cells[h], (Cell{(i % s.across) * 32, (i / s.across) * 32, 32, 32})) << s.path << " cell " << i;
    }
  }
}

}  // namespace
