// Which texts get the dark edge: everything drawn over the play field (the
// distance, the debug lines, the banner) and the result screen's lines; not
// the title's texts on their panels nor the result heading with its own
// shadow. The edge never stays on past the frame.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/game.h"
#include "app/state/game_context.h"
#include "fake_platform.h"
#include "pigeon/pigeon.h"
#include "screens/centred_text.h"
#include "screens/ranking.h"
#include "support/test_support.h"

namespace {

std::vector<FakeCall> TextCalls() {
  std::vector<FakeCall> out;
  for (const FakeCall& c : fake.calls) {
    if (c.op == Op::Text) {
      out.push_back(c);
    }
  }
  return out;
}

class TextEdgeTest : public testing::Test {
 protected:
  void SetUp() override {
    FreshProcess();
    ASSERT_EQ(StartUp(game), 0);
    gameContext.exhibition = 0;
    frames.beforeFrame = [] { fake.calls.clear(); };
  }
  void Frame(int t) {
    ASSERT_TRUE(frames.StepTo(t));
    EXPECT_FALSE(fake.textEdge) << "the edge stayed on after the frame";
  }
  Game game;
  FrameStepper frames{game};
};

}  // namespace

TEST_F(TextEdgeTest, TitleTextsHaveNoEdge) {
  Frame(16);
  const std::vector<FakeCall> texts = TextCalls();
  ASSERT_GE(texts.size(), 5u);
  for (const FakeCall& c : texts) {
    EXPECT_FALSE(c.edged) << c.text;
  }
}

TEST_F(TextEdgeTest, EveryTextOverTheFieldIsEdged) {
  gameContext.scene = ScenePlay;
  gameContext.debug = true;
  game.pigeon->x = 12 * 50.0;  // the distance counter shows
  game.pigeon->narrator.active = true;
  Frame(16);
  const std::vector<FakeCall> texts = TextCalls();
  ASSERT_GE(texts.size(), 5u);  // four debug calls and the counter at least
  bool counter = false;
  for (const FakeCall& c : texts) {
    EXPECT_TRUE(c.edged) << c.text;
    EXPECT_EQ(c.edge, kTextEdge) << c.text;
    counter = counter || c.text == "12 m";
  }
  EXPECT_TRUE(counter);
}

TEST_F(TextEdgeTest, ResultLinesAreEdgedButNotTheHeading) {
  ranking.path = "/nonexistent-folder/__ranking.dat";  // nothing written
  game.pigeon->lives = 0;
  gameContext.lastDistance = 3;
  gameContext.scene = SceneResult;
  Frame(1000);
  Frame(4000);  // every line shows
  int lines = 0;
  int headings = 0;
  bool overlay = false;
  for (const FakeCall& c : fake.calls) {
    if (c.op == Op::Box && c.x2 == 640 && c.y2 == 480) {
      overlay = true;  // the veil: what follows is the result screen's own
    }
    if (c.op != Op::Text || !overlay) {
      continue;
    }
    if (c.text == "Game Over") {
      ++headings;
      EXPECT_FALSE(c.edged);
    } else {
      ++lines;
      EXPECT_TRUE(c.edged) << c.text;
      EXPECT_EQ(c.edge, kTextEdge) << c.text;
    }
  }
  EXPECT_EQ(headings, 2);  // the heading and its shadow
  EXPECT_GE(lines, 4);     // distance, place, Space, Esc
}
