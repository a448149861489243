/*
 * Tests pin the board client's pure rules, each fed a status code or a raw body string. One test
 * decides whether a sent flight counts as sent, is tried again or is dropped. Others check which
 * bodies read as the board's own flight answer and which 404s mean the board itself is missing.
 * The last check how retry waits grow, and how seed and top-list answers are read. Every parser
 * test also checks that a rejected body leaves the output as it was.
 */
#include "app/board/board_rules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// The cases show the verdict rules: only 200 or 201 with a flight answer as body counts as sent.
// 202, 204 and every 3xx are tried again, as are 5xx and status 0. So are 404 and 429, while other
// 4xx and 600 drop. The body matters only for 200 and 201, so 422 with a good answer still drops.
TEST(BoardRules, WhichAnswersEndASendingAndWhichAreTriedAgain) {
  // The board's answer to a flight, as its server writes it.
  const char* kept = R"({"distance":350,"id":"5a9f997b0f46a7ff71f99d4ccebd29c9","place":1})";
  const char* error = R"({"error":"the seed expired"})";
  // A page from something in the path, not the board, that must never pass as an answer.
  const char* portal = "<html><head><title>Welcome to the hall's Wi-Fi</title></head></html>";
  const struct {
    int status;
    const char* body;
    SendVerdict verdict;
  } cases[] = {
      {0, "", SendVerdict::Retry},
      {200, kept, SendVerdict::Sent},
      {201, kept, SendVerdict::Sent},
      {201, R"({ "id" : "5a9f997b0f46a7ff71f99d4ccebd29c9", "distance" : -1, "place" : 12 })", SendVerdict::Sent},
      // Something between the game and the board answered in its place.
      {200, portal, SendVerdict::Retry},
      {200, "", SendVerdict::Retry},
      {201, "{}", SendVerdict::Retry},
      {202, kept, SendVerdict::Retry},
      {204, "", SendVerdict::Retry},
      {301, "", SendVerdict::Retry},
      {302, portal, SendVerdict::Retry},
      {307, "", SendVerdict::Retry},
      {308, kept, SendVerdict::Retry},
      {400, error, SendVerdict::Drop},
      // No such board, or no such address: the operator may make it later.
      {404, R"({"error":"no such board"})", SendVerdict::Retry},
      {404, portal, SendVerdict::Retry},
      {404, "", SendVerdict::Retry},
      {403, error, SendVerdict::Drop},
      {405, "", SendVerdict::Drop},
      {409, error, SendVerdict::Drop},
      {413, error, SendVerdict::Drop},
      {422, error, SendVerdict::Drop},
      {422, kept, SendVerdict::Drop},
      {428, "", SendVerdict::Drop},
      {429, error, SendVerdict::Retry},
      {430, "", SendVerdict::Drop},
      {500, portal, SendVerdict::Retry},
      {502, "", SendVerdict::Retry},
      {503, error, SendVerdict::Retry},
      {599, "", SendVerdict::Retry},
      {600, kept, SendVerdict::Drop},
  };
  // The status and body are streamed into the failure message, so a failing case names itself.
  for (const auto& c : cases) {
    EXPECT_EQ(VerdictOf(c.status, c.body), c.verdict) << c.status << " " << c.body;
  }
}

// Together these cases set the shape of a flight answer. It is a top-level object with id,
// distance and place, in any order and with any whitespace. The id is exactly 32 lowercase hex
// characters. Distance is an integer that fits 32 bits and may be 0 or -1. Place must be above
// zero. A truncated body, a wrapping array or a wrapping page all fail.
TEST(BoardRules, OnlyTheBoardsFlightAnswerReadsAsOne) {
  // "@" stands for a flight's id.
  const struct {
    const char* body;
    bool board;
  } cases[] = {
      {R"({"distance":350,"id":"@","place":1})", true},
      {R"({"id":"@","distance":-1,"place":200})", true},
      {"\n {\"place\": 3,\r\n \"distance\": 0, \"id\": \"@\"}\n", true},
      {"", false},
      {"OK", false},
      {R"({"distance":350,"id":"@"})", false},
      {R"({"distance":350,"place":1})", false},
      {R"({"id":"@","place":1})", false},
      {R"({"distance":350,"id":"5a9f997b0f46a7ff71f99d4ccebd29c","place":1})", false},
      {R"({"distance":350,"id":"5a9f997b0f46a7ff71f99d4ccebd29c9a","place":1})", false},
      {R"({"distance":350,"id":"5A9F997B0F46A7FF71F99D4CCEBD29C9","place":1})", false},
      {R"({"distance":350,"id":"5a9f997b0f46a7ff71f99d4ccebd29cg","place":1})", false},
      {R"({"distance":350,"id":5,"place":1})", false},
      {R"({"distance":"350","id":"@","place":1})", false},
      {R"({"distance":350x,"id":"@","place":1})", false},
      {R"({"distance":350,"id":"@","place":0})", false},
      {R"({"distance":350,"id":"@","place":-2})", false},
      {R"({"distance":99999999999,"id":"@","place":1})", false},
      {R"({"distance":350,"id":"@","place":1)", false},
      {R"([{"distance":350,"id":"@","place":1}])", false},
      {R"(<html><body>{"distance":350,"id":"@","place":1}</body></html>)", false},
  };
  for (const auto& c : cases) {
    std::string body = c.body;
    // Only the first "@" is replaced; every case holds at most one.
    if (const std::size_t at = body.find('@'); at != std::string::npos) {
      body.replace(at, 1, "5a9f997b0f46a7ff71f99d4ccebd29c9");
    }
    EXPECT_EQ(IsBoardFlightAnswer(body), c.board) << body;
  }
}

// Only status 404 counts. The "error" member must sit at the top level and hold exactly the
// board's text. The same words nested deeper, inside another string or in an array do not count.
TEST(BoardRules, OnlyTheBoardsOwn404SaysItHasNoSuchBoard) {
  const struct {
    int status;
    const char* body;
    bool noSuchBoard;
  } cases[] = {
      {404, R"({"error":"no such board"})", true},
      {404, "\n{ \"error\" : \"no such board\" }\r\n", true},
      {404, R"({"detail":{"error":"x"},"error":"no such board"})", true},
      {200, R"({"error":"no such board"})", false},
      {400, R"({"error":"no such board"})", false},
      {503, R"({"error":"no such board"})", false},
      {404, R"({"error":"no such route"})", false},
      {404, R"({"error":"no such board, yet"})", false},
      {404, R"({"detail":{"error":"no such board"}})", false},
      {404, R"({"message":"\"error\":\"no such board\""})", false},
      {404, R"(["error","no such board"])", false},
      {404, R"({"error":"no such board")", true},  // cut after the word: still the board's
      {404, "<html><body>{\"error\":\"no such board\"}</body></html>", false},
      {404, "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SaysNoSuchBoard(c.status, c.body), c.noSuchBoard) << c.status << " " << c.body;
  }
}

// The base wait is 1000 ms doubled for each failure after the first, held at 300000 from the tenth
// on. For example, 9 failures give 1000 * 2^8 = 256000 ms. Jitter may move a wait 25% either way,
// so 192000 to 320000 ms for that case.
TEST(BoardRules, WaitsDoubleFromOneSecondToFiveMinutesWithJitter) {
  const struct {
    int failures;
    std::int64_t baseMs;
  } cases[] = {{1, 1000},    {2, 2000},    {3, 4000},    {4, 8000},       {9, 256000},
               {10, 300000}, {11, 300000}, {40, 300000}, {100000, 300000}};
  for (const auto& c : cases) {
    std::int64_t least = INT64_MAX;
    std::int64_t most = 0;
    // The jitter values include both extremes of 32 bits, so the bounds are tested at their ends.
    for (std::uint32_t jitter : {0u, 1u, 12345u, 0x7fffffffu, 0xffffffffu}) {
      const std::int64_t wait = RetryAfterMs(c.failures, jitter);
      least = std::min(least, wait);
      most = std::max(most, wait);
    }
    EXPECT_GE(least, c.baseMs * 3 / 4) << c.failures;
    EXPECT_LE(most, c.baseMs * 5 / 4) << c.failures;
    // If every jitter gave the same wait, the jitter would have no effect; this catches that.
    EXPECT_LT(least, most) << c.failures << ": the jitter spreads the waits";
  }
}

TEST(BoardRules, ReadsTheBoardsAnswers) {
  // The seed is 16 lowercase hex digits read as one 64-bit number, and other members such as
  // "expires" are skipped.
  std::uint64_t seed = 0;
  EXPECT_TRUE(ParseBoardSeed(R"({"expires":"2026-12-14T22:00:00Z","seed":"0123456789abcdef"})", seed));
  EXPECT_EQ(seed, 0x0123456789abcdefu);
  for (const char* bad : {"", "{}", R"({"seed":"0123456789abcde"})", R"({"seed":"0123456789ABCDEF"})",
                          R"({"seed":12345})", R"({"error":"no random seed to hand out"})"}) {
    // Setting 7 first shows that a rejected answer leaves the caller's seed unchanged.
    seed = 7;
    EXPECT_FALSE(ParseBoardSeed(bad, seed)) << bad;
    EXPECT_EQ(seed, 7u) << bad;
  }

  SharedTop top;
  ASSERT_TRUE(ParseBoardTop(
      R"({"board":"hall-a","top":[{"id":"ab","distance":350,"at":"x"},{"id":"cd","distance": 285,"at":"y"}]})", top));
  EXPECT_EQ(top.count, 2);
  EXPECT_EQ(top.distances[0], 350);
  EXPECT_EQ(top.distances[1], 285);
  ASSERT_TRUE(ParseBoardTop(R"({"board":"b","top":[{"id":"e","distance":-1,"at":"z"}]})", top));
  EXPECT_EQ(top.count, 1);
  EXPECT_EQ(top.distances[0], -1);
  ASSERT_TRUE(ParseBoardTop(R"({"board":"b","top":[]})", top));
  EXPECT_EQ(top.count, 0);
  // Eleven entries with falling distances 1000 down to 990. The count stops at SharedTop::kMost
  // and the answer's order is kept, so index 9 holds 1000 - 9 = 991.
  std::string eleven = R"({"board":"b","top":[)";
  for (int i = 0; i < 11; ++i) {
    eleven += std::string(i ? "," : "") + R"({"id":"x","distance":)" + std::to_string(1000 - i) + "}";
  }
  ASSERT_TRUE(ParseBoardTop(eleven + "]}", top));
  EXPECT_EQ(top.count, SharedTop::kMost);
  EXPECT_EQ(top.distances[9], 991);
  // A count of 3, matching no good case above, shows that each rejected body leaves the previous
  // top untouched.
  top.count = 3;
  // Each body fails for a structural reason: no top array, an entry without a distance, or a
  // distance that is a string, an object or too large for 32 bits. Truncation anywhere also fails.
  for (const char* bad : {"", R"({"error":"x"})", R"({"top":{}})", R"({"top":[{"distance":"350"}]})",
                          R"({"top":[{"distance":99999999999}]})", R"({"top":[{"id":"x","at":"t"}]})",
                          R"({"board":"b","top":[{"id":"x","distance":5,"at":"t"})",
                          R"({"board":"b","top":[{"id":"x","distance":5,"at":"t"},)", R"({"top":[5]})",
                          R"({"board":{"top":[{"distance":1}]}})", R"({"board":"b","version":"v","top")"}) {
    EXPECT_FALSE(ParseBoardTop(bad, top)) << bad;
    EXPECT_EQ(top.count, 3) << bad;
  }
}

// The top list is found by walking the answer's structure. Member order, extra members and "stale"
// do not change it. Look-alike keys or brackets inside strings and nested objects are not taken as
// entries.
TEST(BoardRules, ReadsTheTopWhateverElseTheAnswerHolds) {
  const struct {
    const char* body;
    std::vector<std::int32_t> distances;
  } cases[] = {
      {R"({"board":"hall-a","top":[{"id":"ab","distance":350,"at":"x"}],"version":"17-3","stale":false})", {350}},
      {R"({"board":"hall-a","top":[{"id":"ab","distance":350,"at":"x"}],"version":"17-3","stale":true})", {350}},
      {R"({"version":"9","stale":false,"board":"b","top":[{"id":"a","distance":7,"at":"x"}]})", {7}},
      {R"({"board":"b","top":[],"version":"0","stale":false})", {}},
      // Words the old reading looked for, in other members' strings.
      {R"({"board":"top","top":[{"id":"a","distance":7,"at":"x"}],"version":"top"})", {7}},
      {R"({"board":"b","top":[{"id":"a","distance":7,"at":"x"}],"version":"\"distance\":9]"})", {7}},
      {R"({"board":"b","top":[{"id":"a","distance":7,"at":"x"}],"version":{"distance":9}})", {7}},
      {R"({"board":"b","top":[{"id":"a","at":"]\"distance\":9","distance":7}],"stale":false})", {7}},
      {R"({"board":"b","top":[{"id":"a","seen":{"distance":9},"distance":-1,"at":"x"}]})", {-1}},
      {"{ \"top\" : [ { \"distance\" : 5 } , {\"distance\":4} ] , \"stale\" : false }", {5, 4}},
  };
  for (const auto& c : cases) {
    SharedTop top;
    // Presetting 3 shows that a good answer replaces the count even when its list is empty.
    top.count = 3;
    ASSERT_TRUE(ParseBoardTop(c.body, top)) << c.body;
    EXPECT_EQ(std::vector<std::int32_t>(top.distances, top.distances + top.count), c.distances) << c.body;
    // A normal top answer must never set noSuchBoard.
    EXPECT_FALSE(top.noSuchBoard) << c.body;
  }
}

}  // namespace
