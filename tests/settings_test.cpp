/*
 * Tests that ReadSettings turns a settings file into gameContext values: the first line sets
 * exhibition, the second retriesAllowed, the third demoAfterSeconds, and the fourth is read by
 * ReadBoardAddress. ParseInt32, DemoSeconds and BoardAddress are also checked on plain text,
 * without a file. SetUp gives each test a fresh process state and the defaults that the entry
 * routine sets. Write then replaces the file before each read. Tests built on tables reset the
 * defaults for each case, because a file that is present overwrites them even when it is empty.
 */
#include "app/state/settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "app/state/game_context.h"
#include "app/state/parse_int.h"
#include "fake_platform.h"
#include "support/test_support.h"

namespace {

// The bounds where ParseInt32 saturates.
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FreshProcess();
    // As the entry routine leaves them just before reading the file.
    gameContext.exhibition = 1;
    gameContext.retriesAllowed = 2;
    // The path inside the scratch folder; no file exists until Write is called.
    path = dir.File("__config.dat");
  }

  void Write(const std::string& content) {
    // Binary mode keeps "\r\n" as written, and trunc replaces what the last case wrote.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
  }

  ScratchDir dir{"myupo_settings"};
  std::string path;
};

TEST_F(SettingsTest, MissingFileKeepsTheDefaults) {
  ReadSettings(path.c_str());
  EXPECT_EQ(gameContext.exhibition, 1);
  EXPECT_EQ(gameContext.retriesAllowed, 2);
  // A missing file leaves the defaults as they were.
  EXPECT_EQ(gameContext.retriesUsed, 0);
}

TEST_F(SettingsTest, AFolderInPlaceOfTheFileKeepsTheDefaults) {
  std::filesystem::create_directory(path);
  ReadSettings(path.c_str());
  // Exhibition mode, three flights per visitor.
  EXPECT_EQ(gameContext.exhibition, 1);
  EXPECT_EQ(gameContext.retriesAllowed, 2);
  // The folder is left in place; ReadSettings does not remove it.
  EXPECT_TRUE(std::filesystem::is_directory(path));
}

struct SettingsCase {
  const char* name;
  std::string content;
  std::int32_t exhibition;
  std::int32_t retriesAllowed;
};

TEST_F(SettingsTest, TableOfFiles) {
  const std::string zeros255(255, '0');
  const std::string sevenPadded = "7" + std::string(254, ' ');
  // A nonzero first value gives 1 and zero gives 0, while retriesAllowed is the second value minus
  // one: "1\n3\n" gives 1 and 2. A missing second line reads as 0, giving -1. Overflow saturates
  // before the subtraction, so both too-big values give kMax - 1, and kMin stays kMin instead of
  // wrapping.
  const SettingsCase cases[] = {
      {"empty", "", 0, -1},
      {"one line 1", "1\n", 1, -1},
      {"one line 0", "0\n", 0, -1},
      {"one line without end", "5", 1, -1},
      {"lines 1 and 3", "1\n3\n", 1, 2},
      {"lines 1 and 1", "1\n1\n", 1, 0},
      {"lines 0 and 9", "0\n9\n", 0, 8},
      {"lines 0 and -4", "0\n-4\n", 0, -5},
      {"first line 2", "2\n3\n", 1, 2},
      {"first line -7", "-7\n3\n", 1, 2},
      {"second line 0", "1\n0\n", 1, -1},
      {"second line without end", "1\n6", 1, 5},
      {"third line ignored", "1\n4\n99\n", 1, 3},
      {"empty first line", "\n4\n", 0, 3},
      {"windows line ends", "1\r\n3\r\n", 1, 2},
      {"white space and sign", "  \t+1\n   +12\n", 1, 11},
      {"digits then text", "3abc\n12x7\n", 1, 11},
      {"not numbers", "abc\nxyz\n", 0, -1},
      {"lone sign", "-\n+\n", 0, -1},
      {"sign then space", "- 5\n- 5\n", 0, -1},
      {"huge first line", "99999999999999999999\n2\n", 1, 1},
      {"huge negative first line", "-99999999999999999999\n2\n", 1, 1},
      {"huge second line", "1\n99999999999999999999\n", 1, kMax - 1},
      {"second line one past the top", "1\n2147483648\n", 1, kMax - 1},
      {"second line at the top", "1\n2147483647\n", 1, kMax - 1},
      {"second line at the bottom", "1\n-2147483648\n", 1, kMin},
      {"second line one past the bottom", "1\n-2147483649\n", 1, kMin},
      {"huge negative second line", "1\n-99999999999999999999\n", 1, kMin},
      {"second line one above the bottom", "1\n-2147483647\n", 1, kMin},
      // fgets takes 255 characters: the rest of the long line is the second value.
      {"long first line of zeros", zeros255 + "5\n9\n", 0, 4},
      {"long first line padded", sevenPadded + "42\n9\n", 1, 41},
      {"first line of 255 with its end", std::string(253, ' ') + "7\n3\n", 1, 2},
      // One more: the line end alone is left for the second read.
      {"first line of 256 with its end", std::string(254, ' ') + "7\n3\n", 1, -1},
  };
  for (const SettingsCase& c : cases) {
    // Restores the defaults that a file in the previous case overwrote.
    gameContext.exhibition = 1;
    gameContext.retriesAllowed = 2;
    Write(c.content);
    ReadSettings(path.c_str());
    EXPECT_EQ(gameContext.exhibition, c.exhibition) << c.name;
    EXPECT_EQ(gameContext.retriesAllowed, c.retriesAllowed) << c.name;
    EXPECT_EQ(gameContext.retriesUsed, 0) << c.name;
  }
}

struct ParseCase {
  const char* text;
  std::int32_t value;
};

TEST(ParseInt32Test, ReadsLikeAtoiAndSaturates) {
  // Works like atoi: leading whitespace, one optional sign, then digits up to the first character
  // that is not a digit. Leading zeros never overflow, and out-of-range values stop at kMin or
  // kMax.
  const ParseCase cases[] = {
      {"0", 0},
      {"42", 42},
      {"-42", -42},
      {"+42", 42},
      {" \t\n\v\f\r17", 17},
      {"0012", 12},
      {"12 34", 12},
      {"1.5", 1},
      {"", 0},
      {"x1", 0},
      {"--1", 0},
      {"+-1", 0},
      {"- 1", 0},
      {"2147483647", kMax},
      {"2147483648", kMax},
      {"-2147483648", kMin},
      {"-2147483649", kMin},
      {"000000000000000000000000000000000000009", 9},
      {"123456789012345678901234567890", kMax},
      {"-123456789012345678901234567890", kMin},
  };
  for (const ParseCase& c : cases) {
    EXPECT_EQ(ParseInt32(c.text), c.value) << '"' << c.text << '"';
  }
}

}  // namespace

namespace {

// The third line: the seconds an untouched title waits before its demo.
TEST_F(SettingsTest, TheThirdLineGivesTheDemoWait) {
  const std::string longFirst(3000, '1');
  struct Case {
    const char* name;
    std::string content;
    std::int32_t seconds;
    std::int32_t exhibition;
    std::int32_t retriesAllowed;
  };
  // Only a trimmed run of digits from 1 to 86400 is taken, with no sign or unit. A blank third
  // line gives 0 even when a later line holds a number. The line may be 2048 characters long: 2043
  // spaces + 5 digits fits, and one space more gives 0.
  const Case cases[] = {
      {"no third line", "1\n3\n", 0, 1, 2},
      {"30 s", "1\n3\n30\n", 30, 1, 2},
      {"without a line end", "1\n3\n30", 30, 1, 2},
      {"trimmed, CR LF ends", "0\r\n0\r\n \t45 \r\n", 45, 0, -1},
      {"the least", "0\n0\n1\n", 1, 0, -1},
      {"a whole day", "0\n0\n86400\n", 86400, 0, -1},
      {"past a day", "0\n0\n86401\n", 0, 0, -1},
      {"zero", "0\n0\n0\n", 0, 0, -1},
      {"negative", "0\n0\n-5\n", 0, 0, -1},
      {"with a unit", "0\n0\n5 s\n", 0, 0, -1},
      {"a sign", "0\n0\n+5\n", 0, 0, -1},
      {"blank", "0\n0\n   \n7\n", 0, 0, -1},
      {"a fourth line is not the third", "0\n0\n\n9\n", 0, 0, -1},
      {"a line of 2 KB", "0\n0\n" + std::string(2043, ' ') + "12345\n", 12345, 0, -1},
      {"a line past 2 KB", "0\n0\n" + std::string(2044, ' ') + "12345\n", 0, 0, -1},
      {"long first lines, read as before", longFirst + "\n5\n60\n", 60, 1, kMax - 1},
  };
  for (const Case& c : cases) {
    Write(c.content);
    gameContext.exhibition = 1;
    gameContext.retriesAllowed = 2;
    gameContext.demoAfterSeconds = 99;
    ReadSettings(path.c_str());
    EXPECT_EQ(gameContext.demoAfterSeconds, c.seconds) << c.name;
    EXPECT_EQ(gameContext.exhibition, c.exhibition) << c.name;
    EXPECT_EQ(gameContext.retriesAllowed, c.retriesAllowed) << c.name;
  }
  // A third line the read cuts off is no number.
  EXPECT_EQ(DemoSeconds("0\n0\n12", false), 0);
  // With false, the unended last line counts as cut off and gives 0; with true, the same text
  // gives 12.
  EXPECT_EQ(DemoSeconds("0\n0\n12", true), 12);
  std::filesystem::remove(path);
  gameContext.demoAfterSeconds = 99;
  ReadSettings(path.c_str());
  // Without a file the wait is set to 0; the 99 set just before is not kept.
  EXPECT_EQ(gameContext.demoAfterSeconds, 0) << "no file: never";
}

struct BoardCase {
  const char* name;
  std::string content;
  std::string address;  // empty: no board
  bool reported;        // one line for a person
};

TEST_F(SettingsTest, TheFourthLineNamesABoard) {
  // Three valid lines, so the next line is the fourth.
  const std::string head = "1\n3\n0\n";
  const std::string name32(32, 'a');
  // An address needs http or https, a host, and a path ending in boards/ followed by 1 to 32
  // lowercase letters, digits or hyphens. Whitespace and one trailing slash are trimmed. A missing
  // or blank fourth line means no board and no report, while any other rejected line is reported.
  const BoardCase cases[] = {
      {"no fourth line", head, "", false},
      {"no third line either", "1\n3\n", "", false},
      {"empty fourth line", head + "\n", "", false},
      {"blank fourth line", head + " \t\r\n", "", false},
      {"http", head + "http://10.0.0.5:8080/api/v1/boards/hall-a\n", "http://10.0.0.5:8080/api/v1/boards/hall-a",
       false},
      {"https, no end of line", head + "https://rank.example/api/v1/boards/h2", "https://rank.example/api/v1/boards/h2",
       false},
      {"trimmed, a slash at the end", head + "  http://h/api/v1/boards/x/ \r\n", "http://h/api/v1/boards/x", false},
      {"32 letters", head + "http://h/boards/" + name32 + "\n", "http://h/boards/" + name32, false},
      {"33 letters", head + "http://h/boards/" + name32 + "b\n", "", true},
      {"capitals", head + "http://h/api/v1/boards/Hall\n", "", true},
      {"underscore", head + "http://h/api/v1/boards/hall_a\n", "", true},
      {"no name", head + "http://h/api/v1/boards/\n", "", true},
      {"no boards folder", head + "http://h/api/v1/hall-a\n", "", true},
      {"ftp", head + "ftp://h/api/v1/boards/a\n", "", true},
      {"no scheme", head + "h:8080/api/v1/boards/a\n", "", true},
      {"no host", head + "http:///boards/a\n", "", true},
      {"host only", head + "http://boards/a\n", "", true},
      {"a query", head + "http://h/boards/a?x=1\n", "", true},
      {"a space inside", head + "http://h/bo ards/a\n", "", true},
      {"too long a line", head + "http://h/boards/" + std::string(3000, 'a') + "\n", "", true},
      {"fifth line ignored", head + "http://h/boards/a\nhttp://other/boards/b\n", "http://h/boards/a", false},
  };
  for (const BoardCase& c : cases) {
    std::string why;
    EXPECT_EQ(BoardAddress(c.content, true, &why), c.address) << c.name;
    // A line is reported exactly when why is filled.
    EXPECT_EQ(!why.empty(), c.reported) << c.name << ": " << why;
    Write(c.content);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ReadBoardAddress(path.c_str()), c.address) << c.name;
    const std::string said = testing::internal::GetCapturedStderr();
    // A rejected address prints exactly one line to stderr, and an accepted or absent one prints
    // nothing.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), c.reported ? 1 : 0) << c.name << ": " << said;
  }
  // A fourth line the read cuts off is no address.
  EXPECT_EQ(BoardAddress(head + "http://h/boards/a", false), "");
  std::filesystem::remove(path);
  EXPECT_EQ(ReadBoardAddress(path.c_str()), "") << "no file: no board";
}

}  // namespace
