// The result screen through the real frame loop: the timeline of its lines,
// the ranking entry once per visit, the placement line, and the ways out
// with the exhibition allowance.
#include "screens/result_screen.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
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
#include "world/crow.h"

namespace {

namespace fs = std::filesystem;
using Table = std::array<std::int32_t, 10>;

// Expected texts, compared byte for byte with what the screen draws; the layout test's widths rely
// on these byte lengths.
const char* const kGameOver = "Game Over";
// The trailing full-width space makes this 23 bytes, the same as kEscLine, so both choices centre
// at x 240.
const char* const kRetry = "Space : リトライ　";
const char* const kEscLine = " Esc  : タイトルへ";
const char* const kToTitle = "Space : タイトルへ";
const char* const kThanks = "遊んで頂きありがとうございました！";
const char* const kNoPlace = "残念…ランキング圏外です";
const char* const kBelowZero = "…";

// The distance right-aligned in 8 columns keeps the line at 22 bytes for any distance of up to 8
// digits.
std::string DistanceLine(int metres) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "飛距離 : %8d m", metres);
  return buffer;
}

// 53 bytes for a one-digit place, which gives the 371 px width used in the layout test.
std::string PlaceLine(int place) {
  return "おめでとう！ " + std::to_string(place) + "位にランクインしました";
}

std::string RetriesLine(int left) {
  return "Space : リトライ (あと" + std::to_string(left) + "回まで)";
}

// Copies the live ranking table; the copy assumes ranking.entries holds exactly ten entries.
Table Entries() {
  Table t;
  std::copy(std::begin(ranking.entries), std::end(ranking.entries), t.begin());
  return t;
}

// Distance and place lines are white, choices grey, and a choice whose key is held turns yellow.
const PlatColour kWhite = PlatColor(255, 255, 255);
const PlatColour kGrey = PlatColor(230, 230, 230);
const PlatColour kYellow = PlatColor(255, 255, 0);

class ResultScreenTest : public testing::Test {
 protected:
  // Each test starts from a fresh process state with its own ranking file in a scratch folder,
  // free play and an allowance of two retries.
  void SetUp() override {
    FreshProcess();
    dir = scratch.path.string();
    file = scratch.File("__ranking.dat");
    // ranking.path points into the fixture's string, so the string must live as long as the
    // ranking uses it.
    ranking.path = file.c_str();
    ASSERT_EQ(StartUp(game), 0);
    gameContext.exhibition = 0;
    gameContext.retriesAllowed = 2;
    gameContext.retriesUsed = 0;
    // Clearing the fake's calls before every frame leaves only that frame's drawing to inspect.
    frames.beforeFrame = [] { fake.calls.clear(); };
  }
  // Restores the path so the ranking no longer points into this fixture's string once the fixture
  // is gone.
  void TearDown() override { ranking.path = "__ranking.dat"; }

  Pigeon& pigeon() { return *game.pigeon; }

  // The flight ended at `metres`: the bird lies where it fell and the
  // scene switches to the result screen.
  void Enter(int metres) {
    // Leaves the bird out of lives and falling, a finished flight; lastDistance is the number the
    // screen prints.
    pigeon().x = metres * 50.0;
    pigeon().lives = 0;
    pigeon().gameOver = true;
    pigeon().falling = true;
    gameContext.lastDistance = metres;
    gameContext.scene = SceneResult;
  }

  // Steps the real loop up to time t with the given keys; a failed step aborts the test.
  void Frame(int t, bool space = false, bool esc = false) {
    ASSERT_TRUE(frames.StepTo(t, {.space = space, .esc = esc}));
  }

  // Index of the dimming box in this frame's calls, or -1.
  int DimIndex() const {
    for (size_t i = 0; i < fake.calls.size(); i++) {
      const FakeCall& c = fake.calls[i];
      if (c.op == Op::Box && c.x == 0 && c.y == 0 && c.x2 == 640 && c.y2 == 480 &&
          c.colour == PlatColor(100, 100, 120)) {
        return static_cast<int>(i);
      }
    }
    return -1;
  }

  // The texts drawn over the dimming, in order.
  std::vector<FakeCall> Overlay() const {
    std::vector<FakeCall> out;
    const int dim = DimIndex();
    EXPECT_GE(dim, 0) << "no dimming box";
    // With no dimming the loop is skipped and the list is empty after the failed expectation.
    for (size_t i = static_cast<size_t>(dim + 1); dim >= 0 && i < fake.calls.size(); i++) {
      if (fake.calls[i].op == Op::Text) {
        out.push_back(fake.calls[i]);
      }
    }
    return out;
  }
  std::vector<std::string> OverlayTexts() const {
    std::vector<std::string> out;
    for (const FakeCall& c : Overlay()) {
      out.push_back(c.text);
    }
    return out;
  }
  // The first overlay text equal to text; the overlay draws each choice at most once.
  std::optional<FakeCall> OverlayText(const std::string& text) const {
    for (const FakeCall& c : Overlay()) {
      if (c.text == text) {
        return c;
      }
    }
    return std::nullopt;
  }
  int EnterSounds() const { return fake.PlaysOf(soundBank.soundEnter); }
  // Leaving the result screen resets the bird to its start and sets resultFresh again, so the next
  // visit begins its own timeline and ranking entry.
  void ExpectPigeonReset() {
    EXPECT_EQ(pigeon().x, -360.0);
    EXPECT_EQ(pigeon().lives, 3);
    EXPECT_FALSE(pigeon().gameOver);
    EXPECT_TRUE(game.result.resultFresh);
  }
  std::string ReadRankingFile() const {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // game is declared before frames because frames is built with a reference to it.
  Game game;
  FrameStepper frames{game};
  ScratchDir scratch{"myupo_result"};
  std::string dir;
  std::string file;
};

// Lines appear only once their time has strictly passed since the visit's first frame: distance
// after 700 ms, place after 1400, choices after 2100.
TEST_F(ResultScreenTest, LinesComeInStrictlyAfterTheirTimes) {
  Enter(123);
  struct Step {
    int elapsed;
    std::vector<std::string> texts;
  };
  // Two Game Over texts: the shadow and the face.
  const std::vector<std::string> base = {kGameOver, kGameOver};
  std::vector<std::string> withDistance = base;
  withDistance.push_back(DistanceLine(123));
  std::vector<std::string> withPlace = withDistance;
  withPlace.push_back(PlaceLine(1));
  std::vector<std::string> withChoices = withPlace;
  withChoices.push_back(kRetry);
  withChoices.push_back(kEscLine);
  const Step steps[] = {
      {0, base},         {700, base},       {701, withDistance}, {1400, withDistance},
      {1401, withPlace}, {2100, withPlace}, {2101, withChoices}, {60000, withChoices},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.elapsed);
    Frame(5000 + s.elapsed);
    EXPECT_EQ(OverlayTexts(), s.texts);
    EXPECT_EQ(gameContext.scene, SceneResult);
    // No enter sound while only watching: the sound marks a choice taken.
    EXPECT_EQ(EnterSounds(), 0);
  }
  // The visit's start is the time of its first frame on the result screen.
  EXPECT_EQ(game.result.resultTick, 5000);
}

TEST_F(ResultScreenTest, LayoutWithOddTextWidths) {
  // 7 px a byte gives odd widths, which shows how halving rounds when centring.
  fake.textWidthPerByte = 7;
  Enter(45);
  Frame(1000);
  // 2101 ms after the first frame, so every line is drawn.
  Frame(3101);
  const int dim = DimIndex();
  ASSERT_GE(dim, 0);
  // The frozen play field comes first, the dimming over it.
  int lastFieldDraw = -1;
  // The last field draw must come before the dimming box, so the field sits underneath it.
  for (size_t i = 0; i < fake.calls.size(); i++) {
    const Op op = fake.calls[i].op;
    if (op == Op::Image || op == Op::Dot || op == Op::ImageRot) {
      lastFieldDraw = static_cast<int>(i);
    }
  }
  ASSERT_GE(lastFieldDraw, 0) << "the play field was not drawn";
  EXPECT_LT(lastFieldDraw, dim);
  ASSERT_GE(dim, 1);
  // The box is drawn at alpha 128 and blending is switched off right after it, so the texts are
  // drawn unblended.
  EXPECT_EQ(fake.calls[dim - 1].op, Op::Blend);
  EXPECT_EQ(fake.calls[dim - 1].mode, BlendAlpha);
  EXPECT_EQ(fake.calls[dim - 1].value, 128);
  EXPECT_TRUE(fake.calls[dim].flag);
  EXPECT_EQ(fake.calls[dim + 1].op, Op::Blend);
  EXPECT_EQ(fake.calls[dim + 1].mode, BlendNone);

  struct Line {
    std::string text;
    int x;
    int y;
    PlatColour colour;
  };
  // Centred at 320 - w / 2, 7 px a byte: "Game Over" 9 bytes (63 px, its
  // shadow 1 px right and down), the distance line 22 bytes (154 px), the
  // placement 53 (371 px, half 185), each choice 23 (161 px, half 80).
  const Line expected[] = {
      {kGameOver, 290, 121, PlatColor(150, 150, 0)},
      {kGameOver, 289, 120, PlatColor(255, 255, 200)},
      {DistanceLine(45), 243, 175, kWhite},
      {PlaceLine(1), 135, 200, kWhite},
      {kRetry, 240, 280, kGrey},
      {kEscLine, 240, 302, kGrey},
  };
  const std::vector<FakeCall> overlay = Overlay();
  ASSERT_EQ(overlay.size(), std::size(expected));
  for (size_t i = 0; i < overlay.size(); i++) {
    SCOPED_TRACE(expected[i].text);
    EXPECT_EQ(overlay[i].text, expected[i].text);
    EXPECT_EQ(overlay[i].x, expected[i].x);
    EXPECT_EQ(overlay[i].y, expected[i].y);
    EXPECT_EQ(overlay[i].colour, expected[i].colour);
    EXPECT_EQ(overlay[i].handle, gameContext.fontSmall);
  }
}

TEST_F(ResultScreenTest, BannerStaysUnderTheDimming) {
  fake.nowMs = 500;
  // The banner is shown at 500 ms, before the flight ends.
  pigeon().narrator.Show("あらら…", 10000, 7);
  Enter(30);
  Frame(1000);
  Frame(40000);
  const int dim = DimIndex();
  int banner = -1;
  for (size_t i = 0; i < fake.calls.size(); i++) {
    if (fake.calls[i].op == Op::Text && fake.calls[i].text == "あらら…") {
      banner = static_cast<int>(i);
    }
  }
  // The banner is still drawn at 40000 ms, and before the dimming, so it is dimmed with the field.
  ASSERT_GE(banner, 0);
  EXPECT_LT(banner, dim);
}

TEST_F(ResultScreenTest, PlacementLine) {
  struct Case {
    const char* name;
    Table before;
    int metres;
    std::string placement;
    Table after;
  };
  // The place comes from where the flight would insert: after any equal entries, so a tie places
  // below and 0 m on an all-zero table takes place 10.
  const Case cases[] = {
      {"before the 0 m line", {}, -3, kBelowZero, {}},
      {"0 m on an all-zero table has place 10 unchanged", {}, 0, PlaceLine(10), {}},
      {"below a full table",
       {100, 100, 100, 100, 100, 100, 100, 100, 100, 100},
       50,
       kNoPlace,
       {100, 100, 100, 100, 100, 100, 100, 100, 100, 100}},
      {"equal to the tenth",
       {100, 100, 100, 100, 100, 100, 100, 100, 100, 100},
       100,
       PlaceLine(10),
       {100, 100, 100, 100, 100, 100, 100, 100, 100, 100}},
      {"below a tie",
       {500, 300, 300, 200, 0, 0, 0, 0, 0, 0},
       300,
       PlaceLine(4),
       {500, 300, 300, 300, 200, 0, 0, 0, 0, 0}},
      {"a new best",
       {500, 300, 300, 200, 0, 0, 0, 0, 0, 0},
       501,
       PlaceLine(1),
       {501, 500, 300, 300, 200, 0, 0, 0, 0, 0}},
      // Every flight goes to Insert; a negative one can enter a table that
      // already holds a lower one, yet still reads "…".
      {"negative above a negative tenth",
       {0, 0, 0, 0, 0, 0, 0, 0, 0, -5},
       -3,
       kBelowZero,
       {0, 0, 0, 0, 0, 0, 0, 0, 0, -3}},
  };
  int t = 1000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The table on disk, as this copy of the game loaded it: a save adds
    // the flight to what is on disk.
    {
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      for (const std::int32_t e : c.before) {
        out << e << "\n";
      }
    }
    // The game reads the table just written, so the in-memory table matches the file.
    ranking.Load();
    Enter(c.metres);
    Frame(t);
    // 1401 ms in, the place line is the fourth text and the choices are not yet drawn.
    Frame(t + 1401);
    const std::vector<std::string> texts = OverlayTexts();
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[2], DistanceLine(c.metres));
    EXPECT_EQ(texts[3], c.placement);
    EXPECT_EQ(Entries(), c.after);
    // Esc then its release returns to the title, so the next case begins with a new visit; t grows
    // by 10 s to keep time moving forward.
    Frame(t + 1500, false, true);
    Frame(t + 1516);
    ASSERT_EQ(gameContext.scene, SceneTitle);
    t += 10000;
  }
}

// About 300 frames on one visit still add the flight to the table only once, in memory and on
// disk.
TEST_F(ResultScreenTest, EntersTheRankingOncePerVisit) {
  Enter(50);
  for (int t = 1000; t <= 6000; t += 16) {
    Frame(t);
  }
  EXPECT_EQ(Entries(), (Table{50, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(OverlayTexts()[3], PlaceLine(1));
  EXPECT_EQ(ReadRankingFile(), "50\n0\n0\n0\n0\n0\n0\n0\n0\n0\n");

  // Retry; the second flight of the same distance lands just below.
  Frame(6100, true);
  Frame(6116);
  ASSERT_EQ(gameContext.scene, ScenePlay);
  Enter(50);
  Frame(20000);
  Frame(21401);
  EXPECT_EQ(OverlayTexts()[3], PlaceLine(2));
  EXPECT_EQ(Entries(), (Table{50, 50, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(ReadRankingFile(), "50\n50\n0\n0\n0\n0\n0\n0\n0\n0\n");
}

TEST_F(ResultScreenTest, FailedRankingSaveIsNotShown) {
  // The folder does not exist, so saving cannot create the file.
  const std::string unwritable = dir + "/missing/__ranking.dat";
  ranking.path = unwritable.c_str();
  Enter(40);
  Frame(1000);
  Frame(3101);
  // The failed save changes nothing on screen: the place is still shown from the in-memory table.
  const std::vector<std::string> expected = {kGameOver, kGameOver, DistanceLine(40), PlaceLine(1), kRetry, kEscLine};
  EXPECT_EQ(OverlayTexts(), expected);
  EXPECT_EQ(Entries(), (Table{40, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_FALSE(fs::exists(unwritable));
}

// A Space press and release before the choices appear does nothing, and is not acted on later when
// they do appear.
TEST_F(ResultScreenTest, SpaceBeforeTheChoicesIsIgnoredAndForgotten) {
  Enter(10);
  Frame(1000);
  Frame(2500, true);
  Frame(2600, false);  // released at 1600 ms
  EXPECT_EQ(gameContext.scene, SceneResult);
  Frame(3101);
  Frame(3200);
  EXPECT_EQ(gameContext.scene, SceneResult);
  EXPECT_EQ(EnterSounds(), 0);
  // Still the same visit: resultFresh stays off until the screen is left.
  EXPECT_FALSE(game.result.resultFresh);
}

// Space already down when the choices appear lights Retry yellow and acts only on its release.
TEST_F(ResultScreenTest, SpaceHeldThroughTheChoicesActsOnRelease) {
  Enter(10);
  Frame(1000);
  Frame(2900, true);
  Frame(3050, true);
  Frame(3101, true);
  ASSERT_NE(OverlayText(kRetry), std::nullopt);
  EXPECT_EQ(OverlayText(kRetry)->colour, kYellow);
  EXPECT_EQ(gameContext.scene, SceneResult);
  Frame(3200, false);
  EXPECT_EQ(gameContext.scene, ScenePlay);
  EXPECT_EQ(EnterSounds(), 1);
  // In free play a retry is not counted against the allowance.
  EXPECT_EQ(gameContext.retriesUsed, 0);
  ExpectPigeonReset();
}

TEST_F(ResultScreenTest, ChoiceColoursFollowHeldKeys) {
  struct Case {
    bool space;
    bool esc;
    int frames;  // frames with the keys down: 1 pressed, 2 held
    PlatColour spaceColour;
    PlatColour escColour;
  };
  // One frame with a key down is only a press and leaves the choice grey; two frames make it held
  // and yellow.
  const Case cases[] = {
      {false, false, 2, kGrey, kGrey}, {true, false, 1, kGrey, kGrey},   {true, false, 2, kYellow, kGrey},
      {false, true, 1, kGrey, kGrey},  {false, true, 2, kGrey, kYellow}, {true, true, 2, kYellow, kYellow},
  };
  int t = 1000;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "space " << c.space << " esc " << c.esc << " frames " << c.frames);
    Enter(10);
    Frame(t);
    Frame(t + 3000);
    for (int i = 0; i < c.frames; i++) {
      Frame(t + 3001 + i, c.space, c.esc);
    }
    ASSERT_NE(OverlayText(kRetry), std::nullopt);
    ASSERT_NE(OverlayText(kEscLine), std::nullopt);
    EXPECT_EQ(OverlayText(kRetry)->colour, c.spaceColour);
    EXPECT_EQ(OverlayText(kEscLine)->colour, c.escColour);
    // Leave for the next case: any key still down comes up with Esc, which
    // acts last and so always leads to the title.
    Frame(t + 3100, c.space, true);
    Frame(t + 3116, false, false);
    ASSERT_EQ(gameContext.scene, SceneTitle);
    t += 10000;
  }
}

TEST_F(ResultScreenTest, EscLeavesAtAnyTime) {
  struct Case {
    int exhibition;
    int releaseAt;  // elapsed ms of the release frame
  };
  // Release times run from the first millisecond, before any line is drawn, to long after the
  // choices; t advances by 40 s because releases reach 30 s.
  const Case cases[] = {{0, 1}, {0, 700}, {0, 2100}, {0, 2101}, {0, 30000}, {1, 1}, {1, 1400}, {1, 2101}};
  int t = 1000;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "exhibition " << c.exhibition << " release at " << c.releaseAt);
    gameContext.exhibition = c.exhibition;
    gameContext.retriesUsed = 1;
    Enter(10);
    Frame(t, false, true);
    if (c.releaseAt > 1) {
      Frame(t + c.releaseAt - 1, false, true);
    }
    Frame(t + c.releaseAt, false, false);
    EXPECT_EQ(gameContext.scene, SceneTitle);
    EXPECT_EQ(EnterSounds(), 1);
    // Esc does not count as a retry, in free play or in exhibition.
    EXPECT_EQ(gameContext.retriesUsed, 1) << "Esc is not a retry";
    ExpectPigeonReset();
    t += 40000;
  }
}

TEST_F(ResultScreenTest, SpaceAndEscInOneFrameEndOnTheTitle) {
  struct Case {
    int exhibition;
    int retriesUsedAfter;
  };
  // With retries left the Space action runs first (a retry is counted),
  // then Esc takes the game to the title.
  const Case cases[] = {{0, 0}, {1, 1}};
  int t = 1000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exhibition);
    gameContext.exhibition = c.exhibition;
    gameContext.retriesUsed = 0;
    Enter(10);
    Frame(t);
    Frame(t + 3000, true, true);
    Frame(t + 3100, false, false);
    EXPECT_EQ(gameContext.scene, SceneTitle);
    EXPECT_EQ(gameContext.retriesUsed, c.retriesUsedAfter);
    EXPECT_EQ(EnterSounds(), 2);
    ExpectPigeonReset();
    t += 10000;
  }
}

TEST_F(ResultScreenTest, ExhibitionVisitorGetsTheAllowedRetries) {
  gameContext.exhibition = 1;
  gameContext.retriesAllowed = 2;
  struct Visit {
    std::vector<std::string> choices;
    Scene next;
    int retriesUsedAfter;
  };
  // Each visit shows the retries left, 2 then 1, and once they are used up only the title and a
  // thanks line remain.
  const Visit visits[] = {
      {{RetriesLine(2)}, ScenePlay, 1},
      {{RetriesLine(1)}, ScenePlay, 2},
      {{kToTitle, kThanks}, SceneTitle, 2},
  };
  int t = 1000;
  int place = 0;
  for (const Visit& v : visits) {
    SCOPED_TRACE(v.choices[0]);
    Enter(10);
    Frame(t);
    // The timer starts again with each visit.
    Frame(t + 700);
    // 700 ms into a new visit only the Game Over texts show, so the line timer restarts with each
    // visit.
    EXPECT_EQ(OverlayTexts().size(), 2u);
    Frame(t + 2101);
    // Each flight of 10 m lands just below the visitor's earlier ones.
    std::vector<std::string> expected = {kGameOver, kGameOver, DistanceLine(10), PlaceLine(++place)};
    expected.insert(expected.end(), v.choices.begin(), v.choices.end());
    EXPECT_EQ(OverlayTexts(), expected);
    // The press alone changes nothing; the release that follows takes the choice.
    Frame(t + 2200, true);
    EXPECT_EQ(gameContext.scene, SceneResult);
    Frame(t + 2300, false);
    EXPECT_EQ(gameContext.scene, v.next);
    EXPECT_EQ(gameContext.retriesUsed, v.retriesUsedAfter);
    EXPECT_EQ(EnterSounds(), 1);
    ExpectPigeonReset();
    t += 10000;
  }
  // The next visitor starts on the title with the full allowance.
  Frame(t);
  EXPECT_EQ(gameContext.retriesUsed, 0);
}

TEST_F(ResultScreenTest, ExhibitionWithoutRetriesOffersOnlyTheTitle) {
  gameContext.exhibition = 1;
  // A zero or negative allowance offers no retry.
  const int allowances[] = {0, -1};
  int t = 1000;
  for (int allowed : allowances) {
    SCOPED_TRACE(allowed);
    gameContext.retriesAllowed = allowed;
    gameContext.retriesUsed = 0;
    Enter(10);
    Frame(t);
    // Space held over two frames once the choices show lights both lines yellow.
    Frame(t + 2101, true);
    Frame(t + 2102, true);
    const std::optional<FakeCall> title = OverlayText(kToTitle);
    const std::optional<FakeCall> thanks = OverlayText(kThanks);
    ASSERT_NE(title, std::nullopt);
    EXPECT_EQ(title->y, 280);
    EXPECT_EQ(title->colour, kYellow);
    ASSERT_NE(thanks, std::nullopt);
    EXPECT_EQ(thanks->y, 320);
    EXPECT_EQ(thanks->colour, kYellow);
    // No Esc line: the title is the only choice, at y 280, with the thanks line below at 320.
    EXPECT_EQ(OverlayText(kEscLine), std::nullopt);
    Frame(t + 2200, false);
    EXPECT_EQ(gameContext.scene, SceneTitle);
    EXPECT_EQ(gameContext.retriesUsed, 0);
    t += 10000;
  }
}

}  // namespace

namespace {

// The result screen draws the play field as the flight left it: nothing in
// it moves, however long the screen stays.
TEST_F(ResultScreenTest, ThePlayFieldStaysStill) {
  // The bird gets a height and speed and a moving crow is added; after 200 frames of 16 ms the
  // snapshot must be unchanged.
  Enter(30);
  pigeon().y = 200.0;
  pigeon().vx = 3.0;
  pigeon().vy = 1.5;
  // The camera is moved before the snapshot, so its position counts among the still values.
  pigeon().FollowCamera();
  pigeon().entities.list.push_back(std::make_unique<Crow>(1400.0, 180.0, 5.0, -0.5));
  // The cast holds because the entity just pushed is a Crow.
  const Crow& crow = static_cast<const Crow&>(*pigeon().entities.list.back());
  struct Still {
    double x, y, vx, vy, camX, camY, crowX, crowY;
    int lives;
    bool operator==(const Still&) const = default;
  };
  const auto now = [&] {
    const Pigeon& p = pigeon();
    return Still{p.x, p.y, p.vx, p.vy, p.camX, p.camY, crow.x, crow.y, p.lives};
  };
  const Still before = now();
  int t = fake.nowMs;
  for (int k = 0; k < 200; k++) {
    t += 16;
    Frame(t);
    ASSERT_EQ(gameContext.scene, SceneResult);
    ASSERT_TRUE(now() == before) << "frame " << k;
  }
}

}  // namespace

// A result screen left untouched for 12.4 to 24.8 days reads a clock that
// seems to lie before its start (the 31-bit ticks' difference wraps): that
// is still long past, so its lines stay and Space works.
TEST_F(ResultScreenTest, AScreenLeftForWeeksKeepsItsLinesAndSpaceWorks) {
  for (const int away : {(1 << 30) + 5, 0x7fffffff - 100}) {
    SCOPED_TRACE(away);
    Enter(123);
    Frame(5000);
    ASSERT_EQ(game.result.resultTick, 5000);
    fake.calls.clear();
    // The fake clock is masked to 31 bits, so 5000 + away can wrap: with away = 0x7fffffff - 100
    // it reads 4899, just before the visit's start of 5000.
    SetPlatformClock(static_cast<int>((5000u + static_cast<unsigned>(away)) & 0x7fffffffu));
    ASSERT_TRUE(RunFrame(game));
    const std::vector<std::string> texts = OverlayTexts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), DistanceLine(123)), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), kRetry), texts.end());
    // Space down for one frame and up for the next acts as a retry, as it would on a fresh screen.
    fake.nowMs += 16;
    SetKeys({.space = true});
    ASSERT_TRUE(RunFrame(game));
    fake.nowMs += 16;
    SetKeys({});
    ASSERT_TRUE(RunFrame(game));
    EXPECT_EQ(gameContext.scene, ScenePlay);
    // Sets resultFresh for the next value and puts the clock back at 0, so Frame(5000) steps
    // forward and starts a new visit.
    game.result.resultFresh = true;
    fake.nowMs = 0;
  }
}
