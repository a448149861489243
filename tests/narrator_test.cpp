// The narrator banner: priorities, life-loss messages, the music start at
// 0 m, the distance hints, the upper-sky countdown with its penalty, and the
// banner's drawing.
#include "screens/narrator.h"

#include <gtest/gtest.h>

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

const char* const kStep0 = "[Hint] Space長押しで降下";
const char* const kStep1 = "降下すると、勢いで加速します。";
const char* const kStep2 = "どんどん加速して先を目指しましょう！";
const char* const kStep14 = "500m地点です。";
const char* const kStep15 = "[Hint] カラスの数はだんだん増えていきます。";
const char* const kStep16 = "今のうちに操作に慣れておきましょう。";
const char* const kStep3 = "1km突破。その調子。";
const char* const kStep4 = "[Hint] 羽ばたくと、少し減速します。";
const char* const kStep17 = "1.5km地点。";
const char* const kStep18 = "上手ですね。";
const char* const kStep5 = "2km突破。";
const char* const kStep7 = "3km突破。凄い！";
const char* const kStep8 = "[Hint] Dキーを押すと、デバッグモード。";
const char* const kStep9 = "開発時に便利な機能です。再びDで元に戻す。";
const char* const kStep10 = "4km突破。";
const char* const kStep12 = "5km突破。素晴らしい！";
const char* const kStep13 = "[Hint] 実は雲の上に行くことができます。";

const char* const kUpperSky[] = {
    "[Hint] 空高くは向かい風が吹いており、進めません。",
    "引き返すことをお勧めします。",
    "向かい風に煽られてますよ。降下した方が良いのでは？",
    "本当は宇宙まで行けるように作りたかったのですが、",
    "開発期間が短くてそこまで作れませんでした。ですので↓",
    "上空には何もありません。",
    "引き返すことを強くお勧めします。",
    "30秒猶予を与えます。",
    "20秒前",
    "10秒前",
    "それでは、申し訳ありませんが…",
};

constexpr double kBelow = 0.0;
constexpr double kAbove = -8000.0;

struct Shown {
  int metres;
  std::string text;
  int durationMs;
  int priority;
  bool operator==(const Shown&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Shown& s) {
  return os << "{" << s.metres << " m, \"" << s.text << "\", " << s.durationMs << " ms, p" << s.priority << "}";
}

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
    fake.nowMs = t;
    gameContext.now = t;
    const int before = Chimes();
    narrator().Update(*pigeon);
    const int shows = Chimes() - before;
    EXPECT_LE(shows, 1) << "at tick " << t;
    return shows > 0 ? std::string(narrator().text) : std::string();
  }

  void AtMetres(double metres) { pigeon->x = metres * 50.0; }

  std::unique_ptr<Pigeon> pigeon;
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
  narrator().Show(kStep5, 5000, 0);
  EXPECT_TRUE(narrator().active);
  EXPECT_EQ(std::string(narrator().text), kStep5);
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
  const Frame frames[] = {
      {0, false, false},  // the first update after start-up reads 0 m
      {0, false, false}, {-1, false, false}, {0, false, true},  {0, false, false},
      {3, false, false}, {0, false, true},   {5, false, false}, {0, true, true},  // prevDistance spans flights
      {-7, true, false}, {-1, false, false}, {0, false, true},
  };
  for (size_t i = 0; i < std::size(frames); i++) {
    SCOPED_TRACE("frame " + std::to_string(i));
    if (frames[i].reset) {
      narrator().Reset();
    }
    AtMetres(frames[i].metres);
    const int before = MusicStarts();
    Update(1000 + static_cast<int>(i) * 16);
    EXPECT_EQ(MusicStarts() - before, frames[i].starts ? 1 : 0);
    if (frames[i].starts) {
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

TEST_F(NarratorTest, DistanceScriptRunsInTableOrder) {
  std::vector<Shown> shown;
  int t = 1000;
  const auto frame = [&](int metres) {
    const std::string text = Update(t);
    if (!text.empty()) {
      shown.push_back({metres, text, narrator().durationMs, narrator().priority});
    }
  };
  for (int m = 0; m <= 5001; m++) {
    AtMetres(m);
    t += 16;
    frame(m);
    while (narrator().active) {
      t += 1000;
      frame(m);
    }
  }
  const std::vector<Shown> expected = {
      {51, kStep0, 5000, 0},    {51, kStep1, 10000, 0},   {51, kStep2, 10000, 0},   {501, kStep14, 5000, 0},
      {501, kStep15, 10000, 0}, {501, kStep16, 10000, 0}, {1001, kStep3, 5000, 0},  {1001, kStep4, 8000, 0},
      {1501, kStep17, 5000, 0}, {1501, kStep18, 5000, 0}, {2001, kStep5, 5000, 0},  {3001, kStep7, 5000, 0},
      {3001, kStep8, 10000, 0}, {3001, kStep9, 10000, 0}, {4001, kStep10, 5000, 0}, {5001, kStep12, 5000, 0},
      {5001, kStep13, 8000, 0},
  };
  EXPECT_EQ(shown, expected);
}

TEST_F(NarratorTest, MessageStaysUpThroughExactlyItsDuration) {
  const int durations[] = {0, 1, 4000, 10000};
  for (int d : durations) {
    SCOPED_TRACE(d);
    narrator().Reset();
    fake.nowMs = 2000;
    narrator().Show(kStep5, d, 0);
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
  EXPECT_EQ(Update(1000), kStep0);
  EXPECT_EQ(Update(6000), "");
  // Idle again, but a lost life shows first in this frame and holds the
  // chained step back until it has gone.
  pigeon->lives = 2;
  EXPECT_EQ(Update(6001), kLives2);
  EXPECT_EQ(Update(10001), "");
  EXPECT_EQ(Update(10002), kStep1);
}

TEST_F(NarratorTest, HeadPassedUnderALifeLossMessageIsLostButItsChainFollows) {
  AtMetres(40);
  Update(900);
  pigeon->lives = 2;
  EXPECT_EQ(Update(1000), kLives2);
  AtMetres(51);
  EXPECT_EQ(Update(2000), "");
  EXPECT_EQ(Update(5000), "");
  EXPECT_EQ(Update(5001), kStep1);
  EXPECT_EQ(Update(15002), kStep2);
}

TEST_F(NarratorTest, UpperSkyStartsAtTheCeiling) {
  pigeon->y = -6999.5;
  EXPECT_EQ(Update(1000), "");
  pigeon->y = -7000.0;
  EXPECT_EQ(Update(1100), kUpperSky[0]);
  EXPECT_EQ(narrator().priority, 1);
}

TEST_F(NarratorTest, UpperSkyCountdownEndsWithThePenalty) {
  pigeon->y = kAbove;
  std::vector<std::pair<int, std::string>> shown;
  int livesBeforeLastStep = 0;
  for (int t = 1000; t <= 1000 + 11 * 10100; t += 100) {
    const int lives = pigeon->lives;
    const std::string text = Update(t);
    if (!text.empty()) {
      shown.push_back({t, text});
      if (text == kUpperSky[10]) {
        livesBeforeLastStep = lives;
        // The penalty comes in the same frame as the last step.
        EXPECT_EQ(pigeon->lives, 3 - 5000);
        EXPECT_EQ(pigeon->hurtTick, t);
        EXPECT_EQ(fake.PlaysOf(soundBank.soundDamage), 1);
        EXPECT_EQ(narrator().priority, 90);
      }
    }
  }
  std::vector<std::pair<int, std::string>> expected;
  for (int i = 0; i < 11; i++) {
    expected.push_back({1000 + i * 10100, kUpperSky[i]});
  }
  EXPECT_EQ(shown, expected);
  EXPECT_EQ(livesBeforeLastStep, 3);
  // The 0-lives message of the next frame loses to the last step, but the
  // music still fades.
  EXPECT_TRUE(soundBank.musicFadingOut);
  EXPECT_EQ(std::string(narrator().text), kUpperSky[10]);
}

TEST_F(NarratorTest, PenaltyWaitsForTheBirdToBeVulnerable) {
  pigeon->y = kAbove;
  for (int i = 0; i < 10; i++) {
    narrator().steps[50 + i] = true;
  }
  pigeon->hurtTick = 500;  // invulnerable
  EXPECT_EQ(Update(1000), kUpperSky[10]);
  EXPECT_EQ(pigeon->lives, 3);
  EXPECT_EQ(fake.PlaysOf(soundBank.soundDamage), 0);
  pigeon->hurtTick = -1;
  Update(1100);
  EXPECT_EQ(pigeon->lives, 3 - 5000);
  EXPECT_EQ(fake.PlaysOf(soundBank.soundDamage), 1);
  // Every later run above the ceiling tries again.
  pigeon->hurtTick = -1;
  Update(1200);
  EXPECT_EQ(pigeon->lives, 3 - 10000);
  // Below the ceiling the upper-sky script, and so the penalty, does not run.
  pigeon->hurtTick = -1;
  pigeon->y = kBelow;
  Update(1300);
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
  EXPECT_EQ(Update(20000), kStep0);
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
  // The flight covers 1600 m up there; the distance script waits.
  AtMetres(1600);
  EXPECT_EQ(Update(5000), "");
  EXPECT_FALSE(narrator().steps[0]);
  pigeon->y = kBelow;
  std::vector<std::string> shown;
  for (int t = 11001; t < 200000; t += 100) {
    const std::string text = Update(t);
    if (!text.empty()) {
      shown.push_back(text);
    }
  }
  const std::vector<std::string> expected = {kStep0, kStep1, kStep2, kStep15, kStep16, kStep4, kStep18};
  EXPECT_EQ(shown, expected);
  for (int step : {0, 14, 3, 17}) {
    EXPECT_TRUE(narrator().steps[step]) << step;
  }
  EXPECT_FALSE(narrator().steps[5]);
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
