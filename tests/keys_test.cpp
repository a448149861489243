/*
 * Tests how each key's phase moves from frame to frame: UpdateKeyPhase gives the next phase from
 * the previous one and whether the key is down, and UpdateKeyPhases applies it to the fake
 * platform's keys to set keySpace, keyEsc and keyD. HoldKeysOver makes the keys already down read
 * as up until all of them are released. Tests that read the shared key globals call FreshProcess
 * first, so no phase or key state is left over from an earlier test.
 */
#include "app/state/keys.h"

#include <gtest/gtest.h>

#include <iterator>
#include <vector>

#include "fake_platform.h"
#include "support/test_support.h"

// One row of the transition table: the phase before the frame, whether the key is down in it, and
// the phase expected after.
struct KeyCase {
  KeyPhase previous;
  bool down;
  KeyPhase expected;
};

// Each of the four phases is paired with both down values, giving all eight transitions.
TEST(KeyPhaseTest, TableOfTransitions) {
  const KeyCase cases[] = {
      {KeyUp, true, KeyPressed},        {KeyUp, false, KeyUp},       {KeyPressed, true, KeyHeld},
      {KeyPressed, false, KeyReleased}, {KeyHeld, true, KeyHeld},    {KeyHeld, false, KeyReleased},
      {KeyReleased, true, KeyPressed},  {KeyReleased, false, KeyUp},
  };
  for (const KeyCase& c : cases) {
    EXPECT_EQ(UpdateKeyPhase(c.previous, c.down), c.expected) << "from " << c.previous << " down " << c.down;
  }
}

TEST(KeyPhaseTest, MultiFrameSequences) {
  struct Sequence {
    const char* name;
    std::vector<bool> downs;
    std::vector<KeyPhase> phases;
  };
  const Sequence sequences[] = {
      {"down from the start", {true, true}, {KeyPressed, KeyHeld}},
      {"one frame down", {true, false, false}, {KeyPressed, KeyReleased, KeyUp}},
      {"one frame up between presses",
       {true, true, false, true, true},
       {KeyPressed, KeyHeld, KeyReleased, KeyPressed, KeyHeld}},
  };
  for (const Sequence& s : sequences) {
    // Every sequence starts from KeyUp and feeds each result back in as the next previous phase,
    // the way a frame loop does.
    KeyPhase phase = KeyUp;
    for (size_t i = 0; i < s.downs.size(); i++) {
      phase = UpdateKeyPhase(phase, s.downs[i]);
      EXPECT_EQ(phase, s.phases[i]) << s.name << " frame " << i;
    }
  }
}

TEST(KeyPhaseTest, EachKeyReadsItsOwnScanCode) {
  FreshProcess();
  struct Step {
    bool space;
    bool esc;
    bool d;
    KeyPhase keySpace;
    KeyPhase keyEsc;
    KeyPhase keyD;
  };
  const Step steps[] = {
      {true, false, false, KeyPressed, KeyUp, KeyUp},        {true, true, false, KeyHeld, KeyPressed, KeyUp},
      {false, true, true, KeyReleased, KeyHeld, KeyPressed}, {false, false, true, KeyUp, KeyReleased, KeyHeld},
      {false, false, false, KeyUp, KeyUp, KeyReleased},
  };
  // All three keys are set each step, in different patterns, so two keys that shared a scan code
  // would fail the check; in step 1, for example, Space is held while Esc is pressed.
  for (size_t i = 0; i < std::size(steps); i++) {
    const Step& s = steps[i];
    fake.keys[57] = s.space;  // Space
    fake.keys[1] = s.esc;     // Esc
    fake.keys[32] = s.d;      // D
    UpdateKeyPhases();
    EXPECT_EQ(keySpace, s.keySpace) << "step " << i;
    EXPECT_EQ(keyEsc, s.keyEsc) << "step " << i;
    EXPECT_EQ(keyD, s.keyD) << "step " << i;
  }
}

namespace {

// After a demo the keys that ended it count as up until all are released:
// the press starts nothing and its release is no release.
TEST(KeyPhaseTest, KeysHeldOverReadAsUpUntilAllAreReleased) {
  FreshProcess();
  fake.keys[57] = true;
  fake.keys[32] = true;
  UpdateKeyPhases();
  ASSERT_EQ(keySpace, KeyPressed);
  // Space and D are both down here, so both are held over.
  HoldKeysOver();
  struct Step {
    bool space;
    bool d;
    KeyPhase keySpace;
    KeyPhase keyD;
  };
  // Space is released and pressed again in steps 1 and 2, but D stays down, so both still read up;
  // only step 3, with every key up, ends the hold, and step 4's press then reads as KeyPressed.
  const Step steps[] = {
      {true, true, KeyUp, KeyUp},       {false, true, KeyUp, KeyUp},  // Space let go: no release
      {true, true, KeyUp, KeyUp},                                     // down again while D is still held
      {false, false, KeyUp, KeyUp},                                   // all up: over
      {true, false, KeyPressed, KeyUp}, {false, false, KeyReleased, KeyUp},
  };
  for (size_t i = 0; i < std::size(steps); i++) {
    fake.keys[57] = steps[i].space;
    fake.keys[32] = steps[i].d;
    UpdateKeyPhases();
    EXPECT_EQ(keySpace, steps[i].keySpace) << "step " << i;
    EXPECT_EQ(keyD, steps[i].keyD) << "step " << i;
  }
}

}  // namespace
