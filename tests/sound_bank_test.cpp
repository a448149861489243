/*
 * Exercises the sound bank's loading, volume pushes and music fade against the fake platform,
 * which records each load and call and serves a clock the test sets. Every test starts from a
 * fresh process with the clock at 1000 and the four sounds loaded, so handles and the volume table
 * are in place. Fades are driven one frame at a time through StepAfter, and each step's music
 * volume and two fade flags are read back together and checked against a traced sequence.
 */
#include "app/state/sound_bank.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_platform.h"
#include "support/test_support.h"

namespace {

class SoundBankTest : public ::testing::Test {
 protected:
  // Fresh state first, then the clock, then the load, so any time read during loading sees 1000.
  void SetUp() override {
    FreshProcess();
    fake.nowMs = 1000;
    LoadSounds();
  }

  // The fade step of a frame ms after the previous one.
  void StepAfter(int ms) { fadeFrames.Step(ms); }

  // Each frame of this stepper runs only the music fade.
  FrameStepper fadeFrames{[] { StepMusicFade(); }};

  // The three values one fade step can change, taken together so a step's volume and both flags
  // are checked at once.
  struct Snapshot {
    int volume;
    bool fadingOut;
    bool fadingIn;
  };

  Snapshot Now() const { return {soundBank.volumes[SoundBgm], soundBank.musicFadingOut, soundBank.musicFadingIn}; }
};

// The table index order is music, damage, enter, hint. Music starts at 0, so a fade-in has room to
// rise.
TEST_F(SoundBankTest, LoadsTheFourSoundsInOrderWithTheirVolumes) {
  const std::vector<std::string> expected = {"Sound sounds/bgm.wav", "Sound sounds/damage.wav",
                                             "Sound sounds/enter.wav", "Sound sounds/hint.wav"};
  EXPECT_EQ(fake.loads, expected);
  EXPECT_EQ(fake.handlePaths[soundBank.soundBgm], "sounds/bgm.wav");
  EXPECT_EQ(fake.handlePaths[soundBank.soundDamage], "sounds/damage.wav");
  EXPECT_EQ(fake.handlePaths[soundBank.soundEnter], "sounds/enter.wav");
  EXPECT_EQ(fake.handlePaths[soundBank.soundHint], "sounds/hint.wav");
  EXPECT_EQ(soundBank.volumes[0], 0);
  EXPECT_EQ(soundBank.volumes[1], 255);
  EXPECT_EQ(soundBank.volumes[2], 255);
  EXPECT_EQ(soundBank.volumes[3], 150);
}

// A second load overwrites entries changed since the first, not only those still unset.
TEST_F(SoundBankTest, LoadingSetsTheVolumeTableAgain) {
  soundBank.volumes[0] = 77;
  soundBank.volumes[3] = 1;
  LoadSounds();
  EXPECT_EQ(soundBank.volumes[0], 0);
  EXPECT_EQ(soundBank.volumes[3], 150);
}

// Distinct values 31 to 34 show that table entry i goes to the i-th handle, one Volume call per
// sound.
TEST_F(SoundBankTest, PushVolumesHandsTheFourVolumesInOrder) {
  soundBank.volumes[0] = 31;
  soundBank.volumes[1] = 32;
  soundBank.volumes[2] = 33;
  soundBank.volumes[3] = 34;
  PushVolumes();
  const std::vector<FakeCall> v = fake.Calls(Op::Volume);
  ASSERT_EQ(v.size(), 4u);
  const int handles[4] = {soundBank.soundBgm, soundBank.soundDamage, soundBank.soundEnter, soundBank.soundHint};
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(v[i].handle, handles[i]) << i;
    EXPECT_EQ(v[i].value, 31 + i) << i;
  }
}

// While both flags are set, only the fade-out moves the volume. From 40 it drops 2 per step over
// 20 steps to 0. One further step only clears the fade-out flag. The fade-in then adds 1 per step
// over 150 steps to 150, and one more step clears its flag. In all, 173 snapshots.
TEST_F(SoundBankTest, FadeOutServedBeforeFadeInThenBothClear) {
  soundBank.volumes[SoundBgm] = 40;
  soundBank.musicFadingOut = true;
  soundBank.musicFadingIn = true;
  soundBank.fadeTick = fake.nowMs;

  std::vector<Snapshot> expected;
  for (int v = 38; v >= 0; v -= 2) {
    expected.push_back({v, true, true});
  }
  expected.push_back({0, false, true});  // the step after reaching 0 clears the flag
  for (int v = 1; v <= 150; v++) {
    expected.push_back({v, false, true});
  }
  expected.push_back({150, false, false});
  expected.push_back({150, false, false});  // nothing left to do

  for (size_t i = 0; i < expected.size(); i++) {
    StepAfter(16);
    const Snapshot s = Now();
    ASSERT_EQ(s.volume, expected[i].volume) << "step " << i;
    ASSERT_EQ(s.fadingOut, expected[i].fadingOut) << "step " << i;
    ASSERT_EQ(s.fadingIn, expected[i].fadingIn) << "step " << i;
  }
}

// 3 minus 2 gives 1. The next step clamps to 0 rather than going to -1, and the step after clears
// the flag.
TEST_F(SoundBankTest, FadeOutFromAnOddVolumeStopsAtZero) {
  soundBank.volumes[SoundBgm] = 3;
  soundBank.musicFadingOut = true;
  const int expected[] = {1, 0, 0};
  for (int v : expected) {
    StepAfter(16);
    EXPECT_EQ(soundBank.volumes[SoundBgm], v);
  }
  EXPECT_FALSE(soundBank.musicFadingOut);
}

// StartMusic sets the music to 25, so 125 steps of +1 reach 150. Only the 126th step clears the
// fade-in flag.
TEST_F(SoundBankTest, FadeInFrom25TakesAHundredAndTwentyFiveSteps) {
  StartMusic();
  for (int i = 0; i < 125; i++) {
    StepAfter(16);
  }
  EXPECT_EQ(soundBank.volumes[SoundBgm], 150);
  EXPECT_TRUE(soundBank.musicFadingIn);
  StepAfter(16);
  EXPECT_FALSE(soundBank.musicFadingIn);
  EXPECT_EQ(soundBank.volumes[SoundBgm], 150);
}

// The stamp is at 1000. At 1015, 15 ms is not more than 15, so there is no step. At 1016 it steps
// to 98 and stamps. At 1031 nothing happens. At 1032 it steps to 96. At 1132, 100 ms later, it
// still makes a single step to 94, with no catching up.
TEST_F(SoundBankTest, StepsOnlyWhenMoreThan15MsHavePassed) {
  soundBank.volumes[SoundBgm] = 100;
  soundBank.musicFadingOut = true;
  soundBank.fadeTick = fake.nowMs;
  struct Case {
    int advance;
    int volume;
  };
  // Each row moves the clock on from the previous row.
  const Case cases[] = {{15, 100}, {0, 100}, {1, 98}, {15, 98}, {1, 96}, {100, 94}, {0, 94}};
  for (const Case& c : cases) {
    StepAfter(c.advance);
    EXPECT_EQ(soundBank.volumes[SoundBgm], c.volume) << "at " << fake.nowMs;
  }
}

// With the clock moving 1 ms per read, this test shows the stamp is a second read and is taken
// with no flag set. Later waits are measured from 5001, so 5016 is only 15 ms on.
TEST_F(SoundBankTest, FadeTickIsAFreshSampleTakenEvenWithoutAFlag) {
  fake.msPerRead = 1;
  fake.nowMs = 5000;
  StepMusicFade();  // reads 5000 to compare, then 5001 to stamp
  EXPECT_EQ(soundBank.fadeTick, 5001);
  EXPECT_EQ(soundBank.volumes[SoundBgm], 0);
  fake.nowMs = 5016;  // 15 ms after the stamp: no step, no stamp
  StepMusicFade();
  EXPECT_EQ(soundBank.fadeTick, 5001);
}

TEST_F(SoundBankTest, FirstStepComesAtOnce) {
  // No step yet (fadeTick -1): the first frame's step is never held back,
  // whatever the clock reads.
  for (int now : {16, 0, 2000000000}) {
    // Each clock value gets a whole new bank, so a stamp from the previous case cannot hold the
    // step back.
    soundBank = SoundBank{};
    soundBank.musicFadingIn = true;
    soundBank.volumes[SoundBgm] = 25;
    fake.nowMs = now;
    StepMusicFade();
    EXPECT_EQ(soundBank.volumes[SoundBgm], 26) << now;
    EXPECT_EQ(soundBank.fadeTick, now) << now;
  }
}

// StartMusic pushes the whole table with music at 25, stops the music, and plays it looping. It
// leaves the running fade-out set, so that fade runs first from 25.
TEST_F(SoundBankTest, StartMusicDuringFadeOut) {
  soundBank.volumes[SoundBgm] = 90;
  soundBank.musicFadingOut = true;
  fake.nowMs = 7000;
  StartMusic();

  // Volume 25 pushed (all four), then stop, then a looping play from the start.
  ASSERT_EQ(fake.calls.size(), 6u);
  EXPECT_EQ(fake.calls[0].op, Op::Volume);
  EXPECT_EQ(fake.calls[0].handle, soundBank.soundBgm);
  EXPECT_EQ(fake.calls[0].value, 25);
  EXPECT_EQ(fake.calls[1].value, 255);
  EXPECT_EQ(fake.calls[2].value, 255);
  EXPECT_EQ(fake.calls[3].value, 150);
  EXPECT_EQ(fake.calls[4].op, Op::Stop);
  EXPECT_EQ(fake.calls[4].handle, soundBank.soundBgm);
  EXPECT_EQ(fake.calls[5].op, Op::Play);
  EXPECT_EQ(fake.calls[5].handle, soundBank.soundBgm);
  EXPECT_EQ(fake.calls[5].mode, PlayLoop);
  EXPECT_TRUE(fake.calls[5].flag);

  EXPECT_TRUE(soundBank.musicFadingOut);  // left alone
  EXPECT_TRUE(soundBank.musicFadingIn);
  EXPECT_EQ(soundBank.fadeTick, 7000);

  // The stamp holds the next step back; then 25 fades to 0 before the fade-in.
  StepAfter(15);
  EXPECT_EQ(soundBank.volumes[SoundBgm], 25);
  StepAfter(1);
  EXPECT_EQ(soundBank.volumes[SoundBgm], 23);
  for (int i = 0; i < 12; i++) {
    StepAfter(16);
  }
  EXPECT_EQ(soundBank.volumes[SoundBgm], 0);
  EXPECT_TRUE(soundBank.musicFadingOut);
  StepAfter(16);
  EXPECT_FALSE(soundBank.musicFadingOut);
  EXPECT_EQ(soundBank.volumes[SoundBgm], 0);
  StepAfter(16);
  EXPECT_EQ(soundBank.volumes[SoundBgm], 1);
}

// Missing files leave handle -1. Volume pushes, stop and play skip those sounds, but the table
// entry and the fade still change.
TEST_F(SoundBankTest, MissingSoundsAreSkippedButTheFadeRunsOn) {
  FreshProcess();
  fake.nowMs = 1000;
  fake.missingPaths = {"sounds/bgm.wav", "sounds/hint.wav"};
  LoadSounds();
  EXPECT_EQ(soundBank.soundBgm, -1);
  EXPECT_EQ(soundBank.soundHint, -1);
  StartMusic();
  const std::vector<FakeCall> v = fake.Calls(Op::Volume);
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].handle, soundBank.soundDamage);
  EXPECT_EQ(v[1].handle, soundBank.soundEnter);
  EXPECT_TRUE(fake.Calls(Op::Stop).empty());
  EXPECT_TRUE(fake.Calls(Op::Play).empty());
  EXPECT_EQ(soundBank.volumes[SoundBgm], 25);
  StepAfter(16);
  EXPECT_EQ(soundBank.volumes[SoundBgm], 26);
}

}  // namespace
