// The narrator banner: priorities, life-loss messages, the music start at
// 0 m, the distance hints, the upper-sky countdown with its penalty, and the
// banner's drawing.
#include "screens/narrator.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/state/game_context.h"
#include "app/state/sound_bank.h"
#include "fake_platform.h"
#include "pigeon/pigeon.h"
#include "support/test_support.h"

namespace {

const char* const kLives2 = "イテッ。ライフは残り2です。";
const char* const kLives1 = "イテッ。ライフは残り1です。";
const char* const kSerious = "真面目にやってください。";
const char* const kOops = "あらら…";

// The distance script's messages, by what they say.
const char* const kDiveHint = "[Hint] Space長押しで降下";
const char* const kDiveSpeeds = "降下すると、勢いで加速します。";
const char* const kOnwards = "どんどん加速して先を目指しましょう！";
const char* const k500m = "500m地点です。";
const char* const kMoreCrows = "[Hint] カラスの数はだんだん増えていきます。";
const char* const kPractise = "今のうちに操作に慣れておきましょう。";
const char* const k1km = "1km突破。その調子。";
const char* const kFlapSlows = "[Hint] 羽ばたくと、少し減速します。";
const char* const k1500m = "1.5km地点。";
const char* const kWellDone = "上手ですね。";
const char* const k2km = "2km突破。";
const char* const k3km = "3km突破。凄い！";
const char* const kDebugHint = "[Hint] Dキーを押すと、デバッグモード。";
const char* const kDebugOff = "開発時に便利な機能です。再びDで元に戻す。";
const char* const k4km = "4km突破。";
const char* const k5km = "5km突破。素晴らしい！";
const char* const kCloudHint = "[Hint] 実は雲の上に行くことができます。";

// Above the ceiling, in the order the player reads them: the headwind
// hint, six remarks, the 30 s countdown and the apology that comes with
// the penalty.
const char* const kHeadwindHint = "[Hint] 空高くは向かい風が吹いており、進めません。";
const char* const kApology = "それでは、申し訳ありませんが…";
const char* const kUpperSky[] = {
    kHeadwindHint,
    "引き返すことをお勧めします。",
    "向かい風に煽られてますよ。降下した方が良いのでは？",
    "本当は宇宙まで行けるように作りたかったのですが、",
    "開発期間が短くてそこまで作れませんでした。ですので↓",
    "上空には何もありません。",
    "引き返すことを強くお勧めします。",
    "30秒猶予を与えます。",
    "20秒前",
    "10秒前",
    kApology,
};

constexpr double kBelow = 0.0;
constexpr double kAbove = -8000.0;

class NarratorTest : public testing::Test {
 protected:
  void SetUp() override {
    FreshProcess();
    gameContext.fontSmall = PlatCreateFont(20);
    LoadSounds();
    pigeon = std::make_unique<Pigeon>();
    pigeon->x = 0.0;
    pigeon->y = kBelow;
  }

  Narrator& narrator() { return pigeon->narrator; }

  int Chimes() const { return fake.PlaysOf(soundBank.soundHint); }
  int MusicStarts() const {
    int n = 0;
    for (const FakeCall& c : fake.Calls(Op::Play)) {
      n += (c.handle == soundBank.soundBgm && c.mode == PlayLoop) ? 1 : 0;
    }
    return n;
  }

  // One play frame's narrator update at tick t. Returns the message that
  // went up in it, or "" when none did; a frame never shows two.
  std::string Update(int t) {
    const int before = Chimes();
    frames.StepTo(t);
    const int shows = Chimes() - before;
    EXPECT_LE(shows, 1) << "at tick " << t;
    return shows > 0 ? std::string(narrator().text) : std::string();
  }

  void AtMetres(double metres) { pigeon->x = metres * 50.0; }

  // What the player reads over a stretch of frames: each message with the
  // frame it came up in and how long the banner showed it.
  struct Seen {
    std::string text;
    int from;     // frame index
    int shownMs;  // from its first frame to its last drawn frame
    bool operator==(const Seen&) const = default;
  };
  friend std::ostream& operator<<(std::ostream& os, const Seen& s) {
    return os << "{\"" << s.text << "\" from frame " << s.from << ", " << s.shownMs << " ms}";
  }

  // Frames of frameMs each: before each, move(frame) places the bird; the
  // narrator updates and the banner is drawn, as the play field draws it.
  std::vector<Seen> Watch(int count, int frameMs, const std::function<void(int)>& move) {
    std::vector<Seen> seen;
    int frame = 0;
    int shownAt = 0;
    FrameStepper watch([&] {
      move(frame);
      narrator().Update(*pigeon);
      narrator().DrawBanner();
    });
    watch.beforeFrame = [] { fake.calls.clear(); };
    for (; frame < count; frame++) {
      watch.Step(frameMs);
      const std::vector<FakeCall> texts = fake.Calls(Op::Text);
      if (Chimes() > 0) {
        EXPECT_EQ(texts.size(), 1u) << "a new message is drawn in its first frame";
        seen.push_back({texts.empty() ? "" : texts[0].text, frame, 0});
        shownAt = fake.nowMs;
      } else if (!texts.empty() && !seen.empty() && texts[0].text == seen.back().text) {
        seen.back().shownMs = fake.nowMs - shownAt;
      }
      if (fake.PlaysOf(soundBank.soundDamage) > 0) {
        hitFrames.push_back(frame);
      }
    }
    return seen;
  }

  // The frames of Watch in which the hit sound played.
  std::vector<int> hitFrames;

  std::unique_ptr<Pigeon> pigeon;
  // A play frame of the narrator alone.
  FrameStepper frames{[this] { narrator().Update(*pigeon); }};
};

TEST_F(NarratorTest, OfferShowsWhenIdleOrOutranking) {
  struct Case {
    const char* name;
    int showingPriority;  // -1: nothing offered before
    bool showingEnded;
    int offered;
    bool shown;
  };
  const Case cases[] = {
      {"idle after a reset", -1, false, 0, true},
      {"a higher priority replaces", 0, false, 1, true},
      {"an equal priority is dropped", 5, false, 5, false},
      {"a lower priority is dropped", 6, false, 5, false},
      {"nothing beats the last countdown step", 90, false, 7, false},
      {"an ended message of any priority is idle", 90, true, 0, true},
  };
  int base = 0;  // the clock never runs backwards from one case to the next
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base += 100000;
    fake.calls.clear();
    narrator().Reset();
    Update(base);
    if (c.showingPriority >= 0) {
      fake.nowMs = base;
      narrator().Show("old", 4000, c.showingPriority);
    }
    Update(base + (c.showingEnded ? 4001 : 1000));
    const int chimes = Chimes();
    narrator().Offer("new", 3000, c.offered);
    EXPECT_EQ(std::string(narrator().text), c.shown ? "new" : "old");
    EXPECT_EQ(Chimes() - chimes, c.shown ? 1 : 0);
    EXPECT_EQ(narrator().priority, c.shown ? c.offered : c.showingPriority);
  }
}

TEST_F(NarratorTest, ShowPlaysTheChimeAndStampsTheClock) {
  fake.nowMs = 4321;
  narrator().Show(k2km, 5000, 0);
  EXPECT_TRUE(narrator().active);
  EXPECT_EQ(std::string(narrator().text), k2km);
  EXPECT_EQ(narrator().startTick, 4321);
  EXPECT_EQ(narrator().durationMs, 5000);
  EXPECT_EQ(narrator().priority, 0);
  const std::vector<FakeCall> plays = fake.Calls(Op::Play);
  ASSERT_EQ(plays.size(), 1u);
  EXPECT_EQ(plays[0].handle, soundBank.soundHint);
  EXPECT_EQ(plays[0].mode, PlayOnce);
  EXPECT_TRUE(plays[0].flag);
}

TEST_F(NarratorTest, LifeLossMessages) {
  struct Case {
    const char* name;
    int showingPriority;  // -1: the banner is idle
    int livesBefore;
    int livesAfter;
    double x;
    const char* expected;  // nullptr: the showing message stays
    int durationMs;
    int priority;
    bool fadesMusic;
  };
  const Case cases[] = {
      {"3 to 2", -1, 3, 2, 0, kLives2, 4000, 5, false},
      {"2 to 1", -1, 2, 1, 0, kLives1, 4000, 6, false},
      {"3 to 1 at once", -1, 3, 1, 0, kLives1, 4000, 6, false},
      {"a ground hit at full lives", -1, 3, 0, 0, kSerious, 10000, 7, true},
      {"2 to -1", -1, 2, -1, 0, kSerious, 10000, 7, true},
      {"ends at 20 m", -1, 1, 0, 1000, kSerious, 10000, 7, true},
      {"ends at 20 m (x 1049)", -1, 1, 0, 1049, kSerious, 10000, 7, true},
      {"ends at 21 m (x 1050)", -1, 1, 0, 1050, kOops, 10000, 7, true},
      {"ends at 40 m", -1, 3, 0, 2000, kOops, 10000, 7, true},
      {"ends before the 0 m line", -1, 3, 0, -360, kSerious, 10000, 7, true},
      {"2 lives replace a hint", 0, 3, 2, 0, kLives2, 4000, 5, false},
      {"1 life replaces 2 lives", 5, 2, 1, 0, kLives1, 4000, 6, false},
      {"0 lives replace 1 life", 6, 1, 0, 0, kSerious, 10000, 7, true},
      {"2 lives lose to 1 life", 6, 3, 2, 0, nullptr, 0, 0, false},
      {"0 lives lose to an equal priority", 7, 0, -1, 0, nullptr, 0, 0, true},
      {"0 lives lose to the last countdown step", 90, 1, 0, 0, nullptr, 0, 0, true},
  };
  int base = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base += 100000;
    narrator().Reset();
    soundBank.musicFadingOut = false;
    pigeon->x = c.x;
    pigeon->lives = c.livesBefore;
    EXPECT_EQ(Update(base), "");
    if (c.showingPriority >= 0) {
      fake.nowMs = base;
      narrator().Show("old", 10000, c.showingPriority);
    }
    pigeon->lives = c.livesAfter;
    const std::string shown = Update(base + 100);
    if (c.expected != nullptr) {
      EXPECT_EQ(shown, c.expected);
      EXPECT_EQ(narrator().durationMs, c.durationMs);
      EXPECT_EQ(narrator().priority, c.priority);
      EXPECT_EQ(narrator().startTick, base + 100);
    } else {
      EXPECT_EQ(shown, "");
      EXPECT_EQ(std::string(narrator().text), "old");
    }
    EXPECT_EQ(soundBank.musicFadingOut, c.fadesMusic);
    // Unchanged lives say nothing more.
    EXPECT_EQ(Update(base + 200), "");
  }
}

TEST_F(NarratorTest, FirstUpdateAfterResetShowsNoLifeLoss) {
  pigeon->lives = 0;
  EXPECT_EQ(Update(1000), "");
  pigeon->lives = 3;
  narrator().Reset();
  EXPECT_EQ(Update(1100), "") << "lives went 0 -> 3 across the reset";

  narrator().Reset();
  pigeon->lives = 1;
  EXPECT_EQ(Update(1200), "");
  pigeon->lives = 0;
  EXPECT_EQ(Update(1300), kSerious);
}

TEST_F(NarratorTest, MusicStartsOnAChangeTo0m) {
  struct Frame {
    double metres;
    bool reset;  // a new flight before this frame
    bool starts;
  };
  const Frame script[] = {
      {0, false, false},  // the first update after start-up reads 0 m
      {0, false, false}, {-1, false, false}, {0, false, true},  {0, false, false},
      {3, false, false}, {0, false, true},   {5, false, false}, {0, true, true},  // prevDistance spans flights
      {-7, true, false}, {-1, false, false}, {0, false, true},
  };
  for (size_t i = 0; i < std::size(script); i++) {
    SCOPED_TRACE("frame " + std::to_string(i));
    if (script[i].reset) {
      narrator().Reset();
    }
    AtMetres(script[i].metres);
    const int before = MusicStarts();
    Update(1000 + static_cast<int>(i) * 16);
    EXPECT_EQ(MusicStarts() - before, script[i].starts ? 1 : 0);
    if (script[i].starts) {
      EXPECT_TRUE(soundBank.musicFadingIn);
      soundBank.musicFadingIn = false;
    }
  }
}

TEST_F(NarratorTest, StayingAt0mAcrossAResetDoesNotStartTheMusic) {
  AtMetres(0);
  narrator().Reset();
  Update(1000);
  narrator().Reset();
  Update(1100);
  EXPECT_EQ(MusicStarts(), 0);
}

// A flight at a steady metre per 100 ms frame from 0 m to 5200 m. A
// message shows through exactly its time, so one of d ms is drawn in
// d / 100 + 1 frames and the next in its chain comes up d / 100 + 1 frames
// (metres) later, in the first frame the banner is idle. Each distance hint
// comes at the first whole metre past its mark.
TEST_F(NarratorTest, ASteadyFlightReadsTheDistanceScript) {
  const std::vector<Seen> seen = Watch(5201, 100, [this](int frame) { AtMetres(frame); });
  const std::vector<Seen> expected = {
      {kDiveHint, 51, 5000},      // past 50 m
      {kDiveSpeeds, 102, 10000},  // 51 + 51
      {kOnwards, 203, 10000},     // 102 + 101
      {k500m, 501, 5000},        {kMoreCrows, 552, 10000},  {kPractise, 653, 10000},  {k1km, 1001, 5000},
      {kFlapSlows, 1052, 8000},  {k1500m, 1501, 5000},      {kWellDone, 1552, 5000},  {k2km, 2001, 5000},
      {k3km, 3001, 5000},        {kDebugHint, 3052, 10000}, {kDebugOff, 3153, 10000}, {k4km, 4001, 5000},
      {k5km, 5001, 5000},        {kCloudHint, 5052, 8000},
  };
  EXPECT_EQ(seen, expected);
}

TEST_F(NarratorTest, MessageStaysUpThroughExactlyItsDuration) {
  const int durations[] = {0, 1, 4000, 10000};
  for (int d : durations) {
    SCOPED_TRACE(d);
    narrator().Reset();
    fake.nowMs = 2000;
    narrator().Show(k2km, d, 0);
    Update(2000 + d);
    EXPECT_TRUE(narrator().active);
    fake.calls.clear();
    narrator().DrawBanner();
    EXPECT_EQ(fake.Calls(Op::Box).size(), 1u);
    Update(2000 + d + 1);
    EXPECT_FALSE(narrator().active);
    fake.calls.clear();
    narrator().DrawBanner();
    EXPECT_TRUE(fake.calls.empty());
  }
}

TEST_F(NarratorTest, ChainedStepWaitsForTheBannerToBeIdle) {
  AtMetres(51);
  EXPECT_EQ(Update(1000), kDiveHint);
  EXPECT_EQ(Update(6000), "");
  // Idle again, but a lost life shows first in this frame and holds the
  // chained step back until it has gone.
  pigeon->lives = 2;
  EXPECT_EQ(Update(6001), kLives2);
  EXPECT_EQ(Update(10001), "");
  EXPECT_EQ(Update(10002), kDiveSpeeds);
}

TEST_F(NarratorTest, HeadPassedUnderALifeLossMessageIsLostButItsChainFollows) {
  AtMetres(40);
  Update(900);
  pigeon->lives = 2;
  EXPECT_EQ(Update(1000), kLives2);
  AtMetres(51);
  EXPECT_EQ(Update(2000), "");
  EXPECT_EQ(Update(5000), "");
  EXPECT_EQ(Update(5001), kDiveSpeeds);
  EXPECT_EQ(Update(15002), kOnwards);
}

TEST_F(NarratorTest, UpperSkyStartsAtTheCeiling) {
  pigeon->y = -6999.5;
  EXPECT_EQ(Update(1000), "");
  pigeon->y = -7000.0;
  EXPECT_EQ(Update(1100), kUpperSky[0]);
  EXPECT_EQ(narrator().priority, 1);
}

// Held above the ceiling with 100 ms frames: the headwind hint at once,
// then each message in the first frame after the previous one's 10000 ms,
// so 101 frames apart, each on screen for 10000 ms. The apology comes 1010
// frames in, and the bird loses 5000 lives in that very frame.
TEST_F(NarratorTest, UpperSkyCountdownEndsWithThePenalty) {
  std::vector<int> livesBefore;
  const std::vector<Seen> seen = Watch(1010 + 101 + 10, 100, [this, &livesBefore](int) {
    pigeon->y = kAbove;
    livesBefore.push_back(pigeon->lives);
  });
  std::vector<Seen> expected;
  for (int i = 0; i < 11; i++) {
    expected.push_back({kUpperSky[i], 101 * i, 10000});
  }
  // The 0-lives message of the frame after the penalty loses to the
  // apology: nothing else comes up.
  EXPECT_EQ(seen, expected);
  ASSERT_EQ(livesBefore.size(), 1121u);
  EXPECT_EQ(livesBefore[1010], 3);
  EXPECT_EQ(livesBefore[1011], 3 - 5000);
  EXPECT_EQ(pigeon->lives, 3 - 5000);  // invulnerable after the hit
  EXPECT_EQ(hitFrames, std::vector<int>{1010});
  // The music still fades.
  EXPECT_TRUE(soundBank.musicFadingOut);
}

// A distance message of any kind gives way to the headwind hint the moment
// the bird climbs above the ceiling: the hints rank below it.
TEST_F(NarratorTest, EveryDistanceMessageGivesWayToTheHeadwindHint) {
  const char* const messages[] = {kDiveHint,  kDiveSpeeds, kOnwards, k500m,     kMoreCrows, kPractise,
                                  k1km,       kFlapSlows,  k1500m,   kWellDone, k2km,       k3km,
                                  kDebugHint, kDebugOff,   k4km,     k5km,      kCloudHint};
  int t = 1000;
  for (const char* message : messages) {
    SCOPED_TRACE(message);
    narrator().Reset();
    pigeon->y = kBelow;
    std::string shown;
    for (int m = 0; m <= 5200 && shown != message; m++) {
      AtMetres(m);
      t += 100;
      shown = Update(t);
    }
    ASSERT_EQ(shown, message);
    pigeon->y = kAbove;
    t += 100;
    EXPECT_EQ(Update(t), kHeadwindHint);
  }
}

TEST_F(NarratorTest, PenaltyWaitsForTheBirdToBeVulnerable) {
  pigeon->y = kAbove;
  pigeon->hurtTick = 500;  // invulnerable through the whole countdown
  std::string last;
  int t = 1000;
  for (; t < 1000 + 11 * 10100 && last != kApology; t += 100) {
    const std::string text = Update(t);
    last = text.empty() ? last : text;
  }
  ASSERT_EQ(last, kApology);
  EXPECT_EQ(pigeon->lives, 3);
  EXPECT_EQ(fake.PlaysOf(soundBank.soundDamage), 0);
  pigeon->hurtTick = -1;
  Update(t);
  EXPECT_EQ(pigeon->lives, 3 - 5000);
  EXPECT_EQ(fake.PlaysOf(soundBank.soundDamage), 1);
  // Every later run above the ceiling tries again.
  pigeon->hurtTick = -1;
  Update(t + 100);
  EXPECT_EQ(pigeon->lives, 3 - 10000);
  // Below the ceiling the upper-sky script, and so the penalty, does not run.
  pigeon->hurtTick = -1;
  pigeon->y = kBelow;
  Update(t + 200);
  EXPECT_EQ(pigeon->lives, 3 - 10000);
}

TEST_F(NarratorTest, EnteringTheUpperSkyUnderAMessage) {
  // A life-loss message wins over the first upper-sky step; its chain
  // follows when the banner is idle.
  Update(900);
  pigeon->lives = 2;
  EXPECT_EQ(Update(1000), kLives2);
  pigeon->y = kAbove;
  EXPECT_EQ(Update(1100), "");
  EXPECT_EQ(Update(5000), "");
  EXPECT_EQ(Update(5001), kUpperSky[1]);

  // A priority-0 hint gives way at once.
  pigeon->Reset();
  pigeon->y = kBelow;
  AtMetres(51);
  EXPECT_EQ(Update(20000), kDiveHint);
  pigeon->y = kAbove;
  EXPECT_EQ(Update(20100), kUpperSky[0]);
}

TEST_F(NarratorTest, LeavingTheUpperSkyPausesTheCountdown) {
  AtMetres(10);
  pigeon->y = kAbove;
  EXPECT_EQ(Update(1000), kUpperSky[0]);
  EXPECT_EQ(Update(11001), kUpperSky[1]);
  EXPECT_EQ(Update(21002), kUpperSky[2]);
  pigeon->y = kBelow;
  for (int t = 21100; t < 60000; t += 100) {
    ASSERT_EQ(Update(t), "") << "at tick " << t;
  }
  pigeon->y = kAbove;
  EXPECT_EQ(Update(60000), kUpperSky[3]);
  EXPECT_EQ(Update(70001), kUpperSky[4]);
}

TEST_F(NarratorTest, HeadsPassedAboveTheCeilingTriggerOnTheFirstFrameBack) {
  AtMetres(10);
  pigeon->y = kAbove;
  EXPECT_EQ(Update(1000), kUpperSky[0]);
  // The flight covers 1600 m up there; the distance script waits, so the
  // first hint has not been used up while the banner was busy.
  AtMetres(1600);
  EXPECT_EQ(Update(5000), "");
  pigeon->y = kBelow;
  std::vector<std::string> shown;
  int t = 11001;
  for (; t < 200000; t += 100) {
    const std::string text = Update(t);
    if (!text.empty()) {
      shown.push_back(text);
    }
  }
  // The heads past 50, 500, 1000 and 1500 m all trigger in the first frame
  // back: the first shows, the others are used up unseen; their chains
  // follow one by one.
  const std::vector<std::string> expected = {kDiveHint, kDiveSpeeds, kOnwards, kMoreCrows,
                                             kPractise, kFlapSlows,  kWellDone};
  EXPECT_EQ(shown, expected);
  // The 2 km head was not passed: it comes when the bird gets there.
  AtMetres(2001);
  EXPECT_EQ(Update(t), k2km);
}

TEST_F(NarratorTest, DrawBannerBoxAndText) {
  struct Case {
    std::string text;
    int widthPerByte;
    int boxLeft;
    int boxRight;
    int textX;
  };
  const Case cases[] = {
      {"abcd", 10, 296, 344, 300},
      {"abc", 3, 312, 329, 316},  // odd width 9: h 4, box to 325 + h
      {"x", 1, 316, 325, 320},
      {kLives2, 10, 116, 524, 120},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    fake.textWidthPerByte = c.widthPerByte;
    fake.nowMs = 0;
    narrator().Show(c.text.c_str(), 1000, 0);
    fake.calls.clear();
    narrator().DrawBanner();
    ASSERT_EQ(fake.calls.size(), 4u);
    const FakeCall& blendOn = fake.calls[0];
    const FakeCall& box = fake.calls[1];
    const FakeCall& blendOff = fake.calls[2];
    const FakeCall& text = fake.calls[3];
    EXPECT_EQ(blendOn.op, Op::Blend);
    EXPECT_EQ(blendOn.mode, BlendAlpha);
    EXPECT_EQ(blendOn.value, 128);
    EXPECT_EQ(box.op, Op::Box);
    EXPECT_EQ(box.x, c.boxLeft);
    EXPECT_EQ(box.y, 376);
    EXPECT_EQ(box.x2, c.boxRight);
    EXPECT_EQ(box.y2, 404);
    EXPECT_EQ(box.colour, PlatColor(100, 100, 120));
    EXPECT_TRUE(box.flag);
    EXPECT_EQ(blendOff.op, Op::Blend);
    EXPECT_EQ(blendOff.mode, BlendNone);
    EXPECT_EQ(text.op, Op::Text);
    EXPECT_EQ(text.x, c.textX);
    EXPECT_EQ(text.y, 380);
    EXPECT_EQ(text.text, c.text);
    EXPECT_EQ(text.colour, PlatColor(255, 255, 255));
    EXPECT_EQ(text.handle, gameContext.fontSmall);
  }
}

TEST_F(NarratorTest, IdleBannerDrawsNothing) {
  narrator().Reset();
  fake.calls.clear();
  narrator().DrawBanner();
  EXPECT_TRUE(fake.calls.empty());
}

}  // namespace
