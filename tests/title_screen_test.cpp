// The title overlay through the real frame loop: its exact layout over the
// idle play field, the ranking rows, and the Space and Esc releases.
#include "screens/title_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/game.h"
#include "app/state/game_context.h"
#include "app/state/keys.h"
#include "app/state/sound_bank.h"
#include "fake_platform.h"
#include "pigeon/pigeon.h"
#include "screens/ranking.h"
#include "support/test_support.h"

namespace {

const char* const kTitle = "ミュポ";
const char* const kPrompt = "press space to start";
const char* const kHeading = "飛距離ランキング";
// Compared byte for byte with the recorded texts, so the spaces, newlines and full-width
// characters must match exactly.
const char* const kDescription = " カラスを避けながら、できるだけ遠く\n へ飛ぶゲーム。目指せランクイン。";
const char* const kControls =
    "\n\n\nミュポの操作方法:\n 1:Space連打　…羽ばたく\n 2:Space離す　…滑空\n 3:Space長押し…急降下 \n "
    "※急降下→滑空で加速";

const PlatColour kWhite = PlatColor(255, 255, 255);
const PlatColour kYellow = PlatColor(255, 255, 0);

// The place is right-aligned in 2 columns and the metres in 8, so place 1 with 0 m reads " 1位 :
// 0 m". Wider numbers just widen the row, as -1234567 does.
std::string Row(int place, int metres) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%2d位 : %8d m", place, metres);
  return buffer;
}

// One expected platform call of the overlay; only the fields that matter
// for its kind are compared.
struct Expected {
  // Clear is only a default: every builder sets its own kind.
  Op op = Op::Clear;
  int x = 0;
  int y = 0;
  int x2 = 0;
  int y2 = 0;
  PlatColour colour = 0;
  int blend = 0;
  std::string text;
  int font = 0;
};

Expected Text(int x, int y, const std::string& text, PlatColour colour, int font) {
  Expected e;
  e.op = Op::Text;
  e.x = x;
  e.y = y;
  e.colour = colour;
  e.text = text;
  e.font = font;
  return e;
}

Expected Blend(int mode) {
  Expected e;
  e.op = Op::Blend;
  e.blend = mode;
  return e;
}

// A panel is three calls in this order: switch to alpha blending, a filled box, then switch
// blending off.
std::vector<Expected> Panel(int x1, int y1, int x2, int y2, PlatColour colour) {
  Expected box;
  box.op = Op::Box;
  box.x = x1;
  box.y = y1;
  box.x2 = x2;
  box.y2 = y2;
  box.colour = colour;
  return {Blend(BlendAlpha), box, Blend(BlendNone)};
}

class TitleScreenTest : public testing::Test {
 protected:
  void SetUp() override {
    FreshProcess();
    ASSERT_EQ(StartUp(game), 0);
    gameContext.scene = SceneTitle;
    // Clearing the fake's log before each frame makes every check see only the last frame's calls.
    frames.beforeFrame = [] { fake.calls.clear(); };
  }

  void Frame(int t, bool space = false, bool esc = false) {
    // StepTo sets the platform clock to t, so the frame's length is the wrapped distance from the
    // previous tick.
    ASSERT_TRUE(frames.StepTo(t, {.space = space, .esc = esc}));
  }

  // The overlay's calls: from the title's shadow to the end of the frame,
  // without the final present.
  std::vector<FakeCall> Overlay() const {
    std::vector<FakeCall> out;
    bool started = false;
    for (const FakeCall& c : fake.calls) {
      // Collection starts at the first text equal to the title, which is its shadow, and keeps
      // every call after it.
      started = started || (c.op == Op::Text && c.text == kTitle);
      // The present and any sound played in the frame are not part of the layout.
      if (started && c.op != Op::Flip && c.op != Op::Play) {
        out.push_back(c);
      }
    }
    return out;
  }

  // Where the two centred texts start: 320 - w / 2 for the title (its
  // shadow 2 px right and down) and the prompt.
  struct Centres {
    int title;
    int prompt;
  };

  std::vector<Expected> ExpectedOverlay(PlatColour prompt, Centres at) const {
    const int small = gameContext.fontSmall;
    const int large = gameContext.fontLarge;
    std::vector<Expected> e;
    const auto add = [&e](const std::vector<Expected>& more) { e.insert(e.end(), more.begin(), more.end()); };
    // The orange shadow is drawn first, 2 px right and down, then the white title over it.
    e.push_back(Text(at.title + 2, 22, kTitle, PlatColor(255, 200, 2), large));
    e.push_back(Text(at.title, 20, kTitle, kWhite, large));
    add(Panel(200, 389, 440, 410, PlatColor(100, 100, 200)));
    e.push_back(Text(at.prompt, 390, kPrompt, prompt, small));
    add(Panel(410, 130, 620, 375, PlatColor(100, 100, 120)));
    e.push_back(Text(420, 140, kHeading, kWhite, small));
    // Ten rows 20 px apart under the heading at y 140: row 1 at y 160 and row 10 at y 340.
    for (int i = 1; i <= 10; i++) {
      e.push_back(Text(420, 140 + 20 * i, Row(i, ranking.entries[i - 1]), kWhite, small));
    }
    add(Panel(10, 150, 400, 360, PlatColor(100, 100, 120)));
    e.push_back(Text(20, 160, kDescription, kWhite, small));
    // This text shares its origin with the description. Its three leading newlines put it below
    // the description's two lines.
    e.push_back(Text(20, 160, kControls, PlatColor(255, 255, 100), small));
    return e;
  }

  // The fake's texts are 10 px a byte: the title's 9 bytes are 90 px wide,
  // 320 - 45; the prompt's 20 bytes 200 px, 320 - 100.
  void ExpectOverlay(PlatColour prompt, Centres at = {275, 220}) const {
    const std::vector<FakeCall> actual = Overlay();
    const std::vector<Expected> expected = ExpectedOverlay(prompt, at);
    // Asserting the count first keeps the loop from indexing past the recorded calls.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++) {
      const Expected& e = expected[i];
      const FakeCall& a = actual[i];
      SCOPED_TRACE(testing::Message() << "call " << i << " " << e.op << " " << e.text);
      ASSERT_EQ(a.op, e.op);
      if (e.op == Op::Text) {
        EXPECT_EQ(a.text, e.text);
        EXPECT_EQ(a.x, e.x);
        EXPECT_EQ(a.y, e.y);
        EXPECT_EQ(a.colour, e.colour);
        // For a text call the fake's handle holds the font.
        EXPECT_EQ(a.handle, e.font);
      } else if (e.op == Op::Box) {
        EXPECT_EQ(a.x, e.x);
        EXPECT_EQ(a.y, e.y);
        EXPECT_EQ(a.x2, e.x2);
        EXPECT_EQ(a.y2, e.y2);
        EXPECT_EQ(a.colour, e.colour);
        EXPECT_TRUE(a.flag) << "filled";
      } else {
        // Any other expected call is a blend change. Only the alpha one has its level checked,
        // 128.
        EXPECT_EQ(a.mode, e.blend);
        if (e.blend == BlendAlpha) {
          EXPECT_EQ(a.value, 128);
        }
      }
    }
  }

  int EnterSounds() const { return fake.PlaysOf(soundBank.soundEnter); }

  Game game;
  FrameStepper frames{game};
};

TEST_F(TitleScreenTest, LayoutWithoutARankingFile) {
  Frame(1000);
  ExpectOverlay(kWhite);
  EXPECT_EQ(Row(1, 0), " 1位 :        0 m");
  EXPECT_EQ(Row(10, 0), "10位 :        0 m");
}

TEST_F(TitleScreenTest, LayoutWithOddWidthsAndNegativeEntries) {
  // An odd width per byte checks that centring rounds half of 63 down to 31.
  fake.textWidthPerByte = 7;
  // Entries that fill the 8-digit field, and negative ones, check the row format at its edges.
  const std::int32_t entries[10] = {99999999, 1234, 0, 0, 0, 0, 0, 0, -7, -1234567};
  std::copy(std::begin(entries), std::end(entries), std::begin(ranking.entries));
  Frame(1000);
  // At 7 px a byte: the title 63 px, 320 - 31; the prompt 140 px, 320 - 70.
  ExpectOverlay(kWhite, {289, 250});
  // The rows as the player reads them.
  const std::vector<std::string> texts = fake.Texts();
  for (const char* row : {" 1位 : 99999999 m", " 2位 :     1234 m", " 9位 :       -7 m", "10位 : -1234567 m"}) {
    EXPECT_NE(std::find(texts.begin(), texts.end(), row), texts.end()) << row;
  }
}

TEST_F(TitleScreenTest, TheSharedBoardsRowsOrItsWordThatItIsNotMade) {
  SharedTop two;
  two.count = 2;
  two.distances[0] = 350;
  two.distances[1] = -1;
  SharedTop notMade;
  notMade.noSuchBoard = true;
  notMade.count = 1;  // rows with that word are not the board's
  notMade.distances[0] = 99;
  const struct {
    const char* name;
    const SharedTop* shared;         // null: the board is not known to answer
    std::vector<std::string> lines;  // the ranking panel's, from its heading down
  } cases[] = {
      {"two flights, 0 m below",
       &two,
       {"共有ランキング", Row(1, 350), Row(2, -1), Row(3, 0), Row(4, 0), Row(5, 0), Row(6, 0), Row(7, 0), Row(8, 0),
        Row(9, 0), Row(10, 0)}},
      {"no such board", &notMade, {"共有ランキング", "ボード未登録"}},
      {"no answer: the local table",
       nullptr,
       {kHeading, Row(1, 0), Row(2, 0), Row(3, 0), Row(4, 0), Row(5, 0), Row(6, 0), Row(7, 0), Row(8, 0), Row(9, 0),
        Row(10, 0)}},
  };
  int t = 1000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The stub fills top only when the case gives a board, and returns whether it did. A false
    // answer leaves the local table on the panel.
    game.sharedTop = [&c](SharedTop& top) {
      if (c.shared != nullptr) {
        top = *c.shared;
      }
      return c.shared != nullptr;
    };
    // Each case is one more 16 ms frame of the same game.
    Frame(t += 16);
    std::vector<std::string> lines;
    for (const FakeCall& call : Overlay()) {
      // Every text at x 420 is a line of the ranking panel, and each sits 20 px below the one
      // before it, from the heading at 140.
      if (call.op == Op::Text && call.x == 420) {
        EXPECT_EQ(call.y, 140 + 20 * static_cast<int>(lines.size())) << call.text;
        EXPECT_EQ(call.colour, kWhite) << call.text;
        lines.push_back(call.text);
      }
    }
    EXPECT_EQ(lines, c.lines);
  }
}

TEST_F(TitleScreenTest, OverlayComesAfterTheIdlePlayField) {
  Frame(1000);
  int lastFieldDraw = -1;
  int title = -1;
  for (size_t i = 0; i < fake.calls.size(); i++) {
    const Op op = fake.calls[i].op;
    // Image and dot calls draw the field. The last of them must come before the title text.
    if (op == Op::Image || op == Op::Dot) {
      lastFieldDraw = static_cast<int>(i);
    }
    if (title < 0 && op == Op::Text && fake.calls[i].text == kTitle) {
      title = static_cast<int>(i);
    }
  }
  ASSERT_GE(lastFieldDraw, 0);
  EXPECT_LT(lastFieldDraw, title);
}

TEST_F(TitleScreenTest, HoldingSpaceTurnsThePromptYellowAndStartsNothing) {
  Frame(1000, true);
  ExpectOverlay(kWhite);  // just pressed, not yet held
  // About two seconds of 16 ms frames with Space held never leave the title: holding alone starts
  // nothing.
  for (int t = 1016; t < 3000; t += 16) {
    Frame(t, true);
    ASSERT_EQ(gameContext.scene, SceneTitle);
  }
  ExpectOverlay(kYellow);
  EXPECT_EQ(EnterSounds(), 0);
  // Releasing Space at 3000 starts play and plays the enter sound once, as a one-shot.
  Frame(3000, false);
  EXPECT_EQ(gameContext.scene, ScenePlay);
  EXPECT_EQ(EnterSounds(), 1);
  const std::vector<FakeCall> plays = fake.Calls(Op::Play);
  ASSERT_FALSE(plays.empty());
  EXPECT_EQ(plays.back().mode, PlayOnce);
  EXPECT_TRUE(plays.back().flag);
}

TEST_F(TitleScreenTest, KeyReleases) {
  struct Case {
    const char* name;
    bool space;
    bool esc;
    Scene next;
    int enterSounds;
  };
  const Case cases[] = {
      {"Space starts a flight", true, false, ScenePlay, 1},
      {"Esc quits", false, true, SceneQuit, 0},
      {"both: the sound plays and Esc, handled last, quits", true, true, SceneQuit, 1},
      {"nothing released", false, false, SceneTitle, 0},
  };
  int t = 1000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases are a second apart and reset the scene, so none of them leans on the one before.
    t += 1000;
    gameContext.scene = SceneTitle;
    Frame(t, c.space, c.esc);
    // The frame with the keys down changes nothing. The change comes on the next frame, when the
    // keys are released.
    EXPECT_EQ(gameContext.scene, SceneTitle);
    Frame(t + 16);
    EXPECT_EQ(gameContext.scene, c.next);
    EXPECT_EQ(EnterSounds(), c.enterSounds);
  }
}

TEST_F(TitleScreenTest, QuitShutsTheGameDownOnTheNextFrame) {
  Frame(1000, false, true);
  Frame(1016);
  ASSERT_EQ(gameContext.scene, SceneQuit);
  // The frame after the quit scene is set ends the run: StepTo returns false and the fake records
  // the end.
  EXPECT_FALSE(frames.StepTo(1032));
  EXPECT_TRUE(fake.ended);
}

}  // namespace
