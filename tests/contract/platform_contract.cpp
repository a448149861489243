// One table of what every platform the game runs on must do alike: the SDL
// platform, the recording fake and the null platform. The same cases are
// built into one binary per platform, each linking its own observer
// (observer.h), so a double that drifts from the real platform fails here
// rather than letting a behaviour test pass that the game would fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "app/plat/platform.h"
#include "app/state/flight_random.h"
#include "contract/observer.h"
#include "support/png.h"
#include "support/scratch.h"

namespace {

constexpr PlatColour kWhite = 0xffffff;

int Start() {
  return PlatInit(640, 480, 16, 60, false, false);
}

// A short mono 16-bit WAV.
void WriteWav(const std::string& path) {
  constexpr std::uint32_t kSamples = 441;
  std::ofstream out(path, std::ios::binary);
  const auto u32 = [&out](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
      out.put(static_cast<char>(v >> (8 * i)));
    }
  };
  const auto u16 = [&out](std::uint16_t v) {
    out.put(static_cast<char>(v));
    out.put(static_cast<char>(v >> 8));
  };
  out.write("RIFF", 4);
  u32(36 + kSamples * 2);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);  // PCM
  u16(1);  // mono
  u32(22050);
  u32(22050 * 2);
  u16(2);
  u16(16);
  out.write("data", 4);
  u32(kSamples * 2);
  for (std::uint32_t i = 0; i < kSamples; ++i) {
    u16(static_cast<std::uint16_t>(i % 50 < 25 ? 2000 : -2000));
  }
}

// The pictures and sounds the cases load, in a scratch folder.
struct Files {
  ScratchDir dir{"myupo_contract"};
  std::string sheet = Picture("sheet.png", 64, 64);  // four 32×32 cells
  std::string grid = Picture("grid.png", 24, 12);    // six 8×6 cells
  std::string odd = Picture("odd.png", 40, 20);      // cells clipped at the edge
  std::string wav = dir.File("beep.wav");

  Files() { WriteWav(wav); }

  // Each pixel coloured by its place, as CellShown reads it back.
  std::string Picture(const char* name, int w, int h) {
    const std::string path = dir.File(name);
    WritePng(path, w, h, false, [](int x, int y) {
      return Rgba{static_cast<std::uint8_t>(x + 1), static_cast<std::uint8_t>(y + 1), 128, 255};
    });
    return path;
  }
};

// Everything the game draws or plays, with the handles given.
void DrawEverything(int image, int font, int sound) {
  PlatClear();
  PlatDrawBox(10, 10, 60, 60, kWhite, true);
  PlatDrawBox(70, 10, 120, 60, kWhite, false);
  PlatDrawDot(5, 5, kWhite);
  PlatDrawImage(200, 200, image, false);
  PlatDrawImage(300, 200, image, true);
  PlatDrawImageRot(400, 200, 2.0, 0.5, image, true, true, false);
  PlatDrawText(10, 300, "ミュポ", kWhite, font);
  PlatDrawTextF(10, 340, kWhite, font, "%d m", 123);
  PlatDrawTextDefF(10, 380, kWhite, "%s", "ミュポ");
  PlatPlaySound(sound, PlayOnce, true);
  PlatSetVolume(200, sound);
  PlatStopSound(sound);
  PlatFlip();
}

// What a started platform shows of a white box drawn at the given corner:
// the check that Shown() can see anything at all.
void ExpectABoxShows(int x, int y) {
  const long before = Shown();
  PlatDrawBox(x, y, x + 20, y + 20, kWhite, true);
  EXPECT_GT(Shown(), before) << "a box drawn while started did not show";
}

// Loads that fail and measures that give nothing, with the handles a
// started platform gave out (or would give out first).
void ExpectNothingLoadsOrMeasures(const Files& files, int oldFont) {
  EXPECT_EQ(PlatLoadImage(files.sheet.c_str()), -1);
  int frames[4] = {7, 7, 7, 7};
  EXPECT_EQ(PlatLoadFrames(files.sheet.c_str(), 4, 2, 2, 32, 32, frames), -1);
  for (const int handle : frames) {
    EXPECT_EQ(handle, -1);
  }
  EXPECT_EQ(PlatLoadSound(files.wav.c_str(), 3), -1);
  EXPECT_EQ(PlatCreateFont(20), -1);
  EXPECT_EQ(PlatTextWidth("ミュポ", -1, oldFont), 0);
  EXPECT_EQ(PlatTextWidthF(oldFont, "%d", 123), 0);
  // No window: the loop is told to stop, and no key reads down.
  HoldKey(ScanSpace);
  EXPECT_NE(PlatPump(), 0);
  EXPECT_EQ(PlatKeyDown(ScanSpace), 0);
}

void BeforeTheFirstStartNothingLoads() {
  const Files files;
  ExpectNothingLoadsOrMeasures(files, 0);
}

void BeforeTheFirstStartNothingShows() {
  // Handles a started platform might give out first, never loaded here.
  for (const int handle : {0, 1, 100}) {
    DrawEverything(handle, handle, handle);
  }
  EXPECT_EQ(Shown(), 0);
  ASSERT_EQ(Start(), 0);
  EXPECT_EQ(Shown(), 0);
  ExpectABoxShows(500, 400);
}

void AfterTheEndNothingLoadsAndOldHandlesGiveNothing() {
  const Files files;
  ASSERT_EQ(Start(), 0);
  const int font = PlatCreateFont(20);
  ASSERT_GE(font, 0);
  ASSERT_GT(PlatTextWidth("ミュポ", -1, font), 0);
  ASSERT_GE(PlatLoadImage(files.sheet.c_str()), 0);
  ASSERT_GE(PlatLoadSound(files.wav.c_str(), 3), 0);
  PlatEnd();
  ExpectNothingLoadsOrMeasures(files, font);
  PlatEnd();  // a second end changes nothing
  ExpectNothingLoadsOrMeasures(files, font);
}

void AfterTheEndNothingShows() {
  const Files files;
  ASSERT_EQ(Start(), 0);
  const int image = PlatLoadImage(files.sheet.c_str());
  const int font = PlatCreateFont(20);
  const int sound = PlatLoadSound(files.wav.c_str(), 3);
  ASSERT_GE(image, 0);
  ASSERT_GE(font, 0);
  ASSERT_GE(sound, 0);
  PlatEnd();
  DrawEverything(image, font, sound);
  ASSERT_EQ(Start(), 0);
  EXPECT_EQ(Shown(), 0);
  ExpectABoxShows(500, 400);
}

struct Handles {
  int image = -1;
  int frames[4] = {-1, -1, -1, -1};
  int sound = -1;
  int font = -1;
  bool operator==(const Handles&) const = default;
};

Handles LoadOneOfEach(const Files& files) {
  Handles h;
  h.image = PlatLoadImage(files.sheet.c_str());
  EXPECT_EQ(PlatLoadFrames(files.sheet.c_str(), 4, 2, 2, 32, 32, h.frames), 0);
  h.sound = PlatLoadSound(files.wav.c_str(), 3);
  h.font = PlatCreateFont(20);
  return h;
}

std::string Describe(const Handles& h) {
  return "image " + std::to_string(h.image) + ", frames " + std::to_string(h.frames[0]) + " " +
         std::to_string(h.frames[1]) + " " + std::to_string(h.frames[2]) + " " + std::to_string(h.frames[3]) +
         ", sound " + std::to_string(h.sound) + ", font " + std::to_string(h.font);
}

// After PlatEnd and PlatInit the handles count from the start again, so a
// handle kept from the last start names whatever loads first this time.
void ARestartHandsOutTheSameHandlesAgain() {
  const Files files;
  ASSERT_EQ(Start(), 0);
  const Handles first = LoadOneOfEach(files);
  ASSERT_GE(first.image, 0);
  ASSERT_GE(first.sound, 0);
  ASSERT_GE(first.font, 0);
  PlatEnd();
  ASSERT_EQ(Start(), 0);
  const Handles again = LoadOneOfEach(files);
  EXPECT_EQ(again, first) << "after the restart: " << Describe(again) << "\nat the first start: " << Describe(first);
}

// A second PlatInit while started is no restart: everything loaded stays.
void StartingTwiceKeepsWhatWasLoaded() {
  const Files files;
  ASSERT_EQ(Start(), 0);
  const Handles first = LoadOneOfEach(files);
  ASSERT_EQ(Start(), 0);
  ShownCell cell;
  ASSERT_TRUE(CellShown(first.image, cell));
  EXPECT_EQ(cell, (ShownCell{0, 0, 64, 64}));
  EXPECT_GT(PlatTextWidth("ミュポ", -1, first.font), 0);
  const Handles second = LoadOneOfEach(files);
  EXPECT_NE(second.image, first.image);
  EXPECT_NE(second.sound, first.sound);
  EXPECT_NE(second.font, first.font);
}

// Loading the same file twice, or making two fonts of one size, gives two
// handles: a sound's volume or a font's cache is its own.
void EveryLoadGetsAHandleOfItsOwn() {
  const Files files;
  ASSERT_EQ(Start(), 0);
  const Handles a = LoadOneOfEach(files);
  const Handles b = LoadOneOfEach(files);
  const std::set<int> images = {a.image,     b.image,     a.frames[0], a.frames[1], a.frames[2],
                                a.frames[3], b.frames[0], b.frames[1], b.frames[2], b.frames[3]};
  EXPECT_EQ(images.size(), 10u) << Describe(a) << "\n" << Describe(b);
  EXPECT_EQ(images.count(-1), 0u);
  EXPECT_GE(a.sound, 0);
  EXPECT_NE(a.sound, b.sound);
  EXPECT_GE(a.font, 0);
  EXPECT_NE(a.font, b.font);
}

void ARestartForgetsTheBlend() {
  ASSERT_EQ(Start(), 0);
  PlatSetBlend(BlendAlpha, 0);
  PlatEnd();
  ASSERT_EQ(Start(), 0);
  ExpectABoxShows(500, 400);
}

void TextIsMeasuredWholeWithLengthMinusOne() {
  ASSERT_EQ(Start(), 0);
  const int font = PlatCreateFont(20);
  ASSERT_GE(font, 0);
  const std::string title = "ミュポ";
  const int whole = PlatTextWidth(title.c_str(), static_cast<int>(title.size()), font);
  ASSERT_GT(whole, 0);
  enum Expect { Zero, Part, Whole };
  struct Case {
    const char* text;
    int length;
    Expect expect;
  };
  const Case cases[] = {
      {"ミュポ", -1, Whole}, {"ミュポ", -9, Whole}, {"ミュポ", 9, Whole},
      {"ミュポ", 3, Part},   {"ミュポ", 0, Zero},   {"", -1, Zero},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " length " + std::to_string(c.length));
    const int w = PlatTextWidth(c.text, c.length, font);
    switch (c.expect) {
      case Zero:
        EXPECT_EQ(w, 0);
        break;
      case Part:
        EXPECT_GT(w, 0);
        EXPECT_LT(w, whole);
        break;
      case Whole:
        EXPECT_EQ(w, whole);
        break;
    }
  }
  // The formatted text is measured as the same text given whole.
  EXPECT_EQ(PlatTextWidthF(font, "%s", "ミュポ"), whole);
  EXPECT_EQ(PlatTextWidthF(font, "%d m", 123), PlatTextWidth("123 m", -1, font));
  EXPECT_GT(PlatTextWidth("123 m", -1, font), 0);
  // Nothing to measure with: no font made, or no text.
  EXPECT_EQ(PlatTextWidth("ミュポ", -1, font + 1000), 0);
  EXPECT_EQ(PlatTextWidth("ミュポ", -1, -1), 0);
  EXPECT_EQ(PlatTextWidth(nullptr, -1, font), 0);
}

void SoundsLoadOnlyFromAFileThatIsThere() {
  Files files;
  {
    std::ofstream junk(files.dir.File("junk.wav"));
    junk << "not a sound, but long enough to hold a header";
  }
  std::filesystem::create_directory(files.dir.File("folder.wav"));
  // The browser's data folder holds the tune as Ogg Vorbis in place of its
  // WAV; the game still asks for the WAV.
  std::filesystem::copy_file(std::string(MYUPO_SOURCE_DIR) + "/tests/fixtures/tone.ogg", files.dir.File("tune.ogg"));
  struct Case {
    const char* name;
    bool loads;
  };
  const Case cases[] = {
      {"beep.wav", true},  {"tune.wav", true},    {"missing.wav", false},
      {"junk.wav", false}, {"folder.wav", false}, {"missing.ogg", false},
  };
  ASSERT_EQ(Start(), 0);
  for (const Case& c : cases) {
    const int sound = PlatLoadSound(files.dir.File(c.name).c_str(), 3);
    EXPECT_EQ(sound >= 0, c.loads) << c.name << " gave " << sound;
  }
  EXPECT_EQ(PlatLoadSound(nullptr, 3), -1);
}

void RandomAnswersStayWithinZeroToMax() {
  // Scripted answers, for the platform that takes a script: any answer a
  // test scripts comes out within the range the game asked for.
  struct Case {
    int max;
    int scripted;
  };
  const Case cases[] = {{10, 5}, {10, 11}, {10, -1}, {0, 0}, {0, 3}, {-5, 2}, {480, 1000}, {25, 25}, {1, 2}};
  for (const Case& c : cases) {
    ScriptRandoms({c.scripted});
    const int r = PlatRandom(c.max);
    EXPECT_GE(r, 0) << "max " << c.max << ", scripted " << c.scripted;
    EXPECT_LE(r, std::max(c.max, 0)) << "max " << c.max << ", scripted " << c.scripted;
  }
  // The platform's own draws.
  ScriptRandoms({});
  for (const int max : {0, 1, 7, 480, -3}) {
    for (int i = 0; i < 500; ++i) {
      const int r = PlatRandom(max);
      ASSERT_GE(r, 0) << "max " << max;
      ASSERT_LE(r, std::max(max, 0)) << "max " << max;
    }
  }
}

void RandomAnswersFollowTheFlightsSeed() {
  // A seed once per flight: the platform's answers are then the game's own
  // generator's from that seed, which a replay draws again. The fake
  // answers from a script instead, whatever the seed.
  if (std::string(PlatformName()) == "fake") {
    return;
  }
  const int maxes[] = {480, 10, 25, 480, 10, 25, 0, 1, 2147483647};
  std::set<std::uint64_t> seeds;
  for (int flight = 0; flight < 3; ++flight) {
    const std::uint64_t seed = PlatSeed();
    seeds.insert(seed);
    FlightRandom expected = SeedFlightRandom(seed);
    for (const int max : maxes) {
      EXPECT_EQ(PlatRandom(max), DrawFlightRandom(expected, max)) << "seed " << seed << ", max " << max;
    }
  }
  EXPECT_EQ(seeds.size(), 3u) << "a new seed each time";
}

void ColoursClampToTheChannelRange() {
  struct Case {
    int r, g, b;
    PlatColour expected;
  };
  const Case cases[] = {
      {1, 2, 3, 0x010203},     {255, 100, 0, 0xff6400}, {256, 0, 0, 0xff0000},       {-1, 0, 0, 0x000000},
      {0, 300, -20, 0x00ff00}, {0, 0, 511, 0x0000ff},   {-256, 1000, 128, 0x00ff80},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PlatColor(c.r, c.g, c.b), c.expected) << c.r << "," << c.g << "," << c.b;
  }
}

void SheetsAreCutByAcrossAndThePictureSize() {
  const Files files;
  struct Case {
    const char* name;
    const std::string* picture;
    int count, across, down, w, h;
    int result;
    ShownCell cells[5];  // w 0: that cell gets no image
  };
  const std::string missing = files.dir.File("missing.png");
  const Case cases[] = {
      {"2 across 2 down",
       &files.sheet,
       4,
       2,
       2,
       32,
       32,
       0,
       {{0, 0, 32, 32}, {32, 0, 32, 32}, {0, 32, 32, 32}, {32, 32, 32, 32}}},
      {"4 across: half past the right edge", &files.sheet, 4, 4, 1, 32, 32, 0, {{0, 0, 32, 32}, {32, 0, 32, 32}}},
      {"1 across: half past the bottom", &files.sheet, 4, 1, 4, 32, 32, 0, {{0, 0, 32, 32}, {0, 32, 32, 32}}},
      {"3 across, 5 of 6",
       &files.grid,
       5,
       3,
       2,
       8,
       6,
       0,
       {{0, 0, 8, 6}, {8, 0, 8, 6}, {16, 0, 8, 6}, {0, 6, 8, 6}, {8, 6, 8, 6}}},
      {"clipped at the edges", &files.odd, 2, 2, 1, 32, 32, 0, {{0, 0, 32, 20}, {32, 0, 8, 20}}},
      {"none across", &files.sheet, 4, 0, 1, 32, 32, -1, {}},
      {"empty cells", &files.sheet, 4, 2, 2, 0, 32, -1, {}},
      {"no picture", &missing, 4, 2, 2, 32, 32, -1, {}},
  };
  ASSERT_EQ(Start(), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int handles[6] = {7, 7, 7, 7, 7, 7};
    EXPECT_EQ(PlatLoadFrames(c.picture->c_str(), c.count, c.across, c.down, c.w, c.h, handles), c.result);
    EXPECT_EQ(handles[c.count], 7) << "wrote past count";
    for (int i = 0; i < c.count; ++i) {
      if (c.cells[i].w == 0) {
        EXPECT_EQ(handles[i], -1) << "cell " << i;
        continue;
      }
      ShownCell cell;
      ASSERT_GE(handles[i], 0) << "cell " << i;
      ASSERT_TRUE(CellShown(handles[i], cell)) << "cell " << i;
      EXPECT_EQ(cell, c.cells[i]) << "cell " << i << " shows " << cell.x << "," << cell.y << " " << cell.w << "x"
                                  << cell.h;
    }
  }
}

void NothingShowsAtAlphaZeroNorForAnEmptyBox() {
  struct Case {
    const char* name;
    PlatBlendMode mode;
    int alpha;
    bool dot;
    int w, h;
    bool shows;
  };
  const Case cases[] = {
      {"box at alpha 0", BlendAlpha, 0, false, 20, 20, false},
      {"box at alpha below 0", BlendAlpha, -5, false, 20, 20, false},
      {"dot at alpha 0", BlendAlpha, 0, true, 1, 1, false},
      {"box half blended", BlendAlpha, 128, false, 20, 20, true},
      {"dot half blended", BlendAlpha, 128, true, 1, 1, true},
      {"alpha 0 without blending", BlendNone, 0, false, 20, 20, true},
      {"box no wide", BlendNone, 255, false, 0, 20, false},
      {"box no high", BlendNone, 255, false, 20, 0, false},
      {"box inside out", BlendNone, 255, false, -20, 20, false},
  };
  ASSERT_EQ(Start(), 0);
  int x = 30;
  for (const Case& c : cases) {
    const long before = Shown();
    PlatSetBlend(c.mode, c.alpha);
    if (c.dot) {
      PlatDrawDot(x, 100, kWhite);
    } else {
      PlatDrawBox(x, 100, x + c.w, 100 + c.h, kWhite, true);
    }
    PlatSetBlend(BlendNone, 255);
    EXPECT_EQ(Shown() > before, c.shows) << c.name;
    x += 40;  // each on a screen place of its own
  }
}

struct ContractCase {
  const char* name;
  void (*run)();
};

void PrintTo(const ContractCase& c, std::ostream* out) {
  *out << c.name;
}

const ContractCase kCases[] = {
    {"BeforeTheFirstStartNothingLoads", BeforeTheFirstStartNothingLoads},
    {"BeforeTheFirstStartNothingShows", BeforeTheFirstStartNothingShows},
    {"AfterTheEndNothingLoadsAndOldHandlesGiveNothing", AfterTheEndNothingLoadsAndOldHandlesGiveNothing},
    {"AfterTheEndNothingShows", AfterTheEndNothingShows},
    {"ARestartHandsOutTheSameHandlesAgain", ARestartHandsOutTheSameHandlesAgain},
    {"StartingTwiceKeepsWhatWasLoaded", StartingTwiceKeepsWhatWasLoaded},
    {"EveryLoadGetsAHandleOfItsOwn", EveryLoadGetsAHandleOfItsOwn},
    {"ARestartForgetsTheBlend", ARestartForgetsTheBlend},
    {"TextIsMeasuredWholeWithLengthMinusOne", TextIsMeasuredWholeWithLengthMinusOne},
    {"SoundsLoadOnlyFromAFileThatIsThere", SoundsLoadOnlyFromAFileThatIsThere},
    {"RandomAnswersStayWithinZeroToMax", RandomAnswersStayWithinZeroToMax},
    {"RandomAnswersFollowTheFlightsSeed", RandomAnswersFollowTheFlightsSeed},
    {"ColoursClampToTheChannelRange", ColoursClampToTheChannelRange},
    {"SheetsAreCutByAcrossAndThePictureSize", SheetsAreCutByAcrossAndThePictureSize},
    {"NothingShowsAtAlphaZeroNorForAnEmptyBox", NothingShowsAtAlphaZeroNorForAnEmptyBox},
};

class PlatformContract : public testing::TestWithParam<ContractCase> {
 protected:
  void SetUp() override { FreshPlatform(); }
  void TearDown() override { FreshPlatform(); }
};

TEST_P(PlatformContract, Holds) {
  SCOPED_TRACE(PlatformName());
  GetParam().run();
}

INSTANTIATE_TEST_SUITE_P(Contract, PlatformContract, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ContractCase>& param) { return param.param.name; });

}  // namespace
