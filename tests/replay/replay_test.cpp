// Flights recorded by the real loop on the null platform and flown again
// from their replays: the same distance and the same records at the end,
// and anything that is not the flight as recorded refused with its reason.
#include <gtest/gtest.h>

#include <string>

#include "app/records.h"
#include "replay/flight_tape.h"
#include "replay/refly.h"
#include "replay/replay_file.h"
#include "replay/replay_support.h"
#include "support/heap_counter.h"

namespace {

// Each case's flights are flown again from their bytes and must match the live flight on distance,
// records digest and frame count.
TEST(Replay, ReflightsFlyToTheRecordedDistanceAndState) {
  struct Case {
    const char* name;
    VisitorScript script;
    int retries;
  };
  const Case cases[] = {
      {"no key at all", {.seed = 1, .tapEvery = 1000000}, 0},
      {"taps", {.seed = 2, .tapEvery = 12}, 0},
      {"taps and dives, crows", {.seed = 3, .tapEvery = 9, .holdFrames = 4, .diveEvery = 90}, 0},
      {"three flights in a row", {.seed = 4, .tapEvery = 10, .diveEvery = 150}, 2},
  };
  for (const Case& c : cases) {
    const std::vector<RecordedFlight> flights = RecordFlights(c.script, c.retries);
    // One replay per flight is expected, so every flight in the series must reach the result
    // screen.
    ASSERT_EQ(flights.size(), static_cast<std::size_t>(c.retries + 1)) << c.name;
    for (const RecordedFlight& flight : flights) {
      ASSERT_FALSE(flight.bytes.empty()) << c.name;
      // Records are compared before and after, so a re-flight may read them but must not write
      // them.
      const GameRecords before = SaveGameRecords();
      const ReflyResult result = Refly(flight.bytes.data(), flight.bytes.size());
      EXPECT_TRUE(result.valid) << c.name << ": " << result.reason;
      EXPECT_EQ(result.distance, flight.distance) << c.name;
      EXPECT_EQ(result.digest, flight.digest) << c.name;
      EXPECT_EQ(static_cast<int>(result.frames), flight.frames) << c.name;
      EXPECT_TRUE(SaveGameRecords() == before) << c.name << ": the re-flight left the records changed";
    }
  }
}

TEST(Replay, AFlightLeftWithEscIsNotKept) {
  const std::vector<RecordedFlight> flights = RecordFlights({.seed = 5, .tapEvery = 10, .escAfter = 200});
  ASSERT_EQ(flights.size(), 1u);
  EXPECT_GE(flights[0].frames, 200) << "the flight was left before Esc";
  EXPECT_TRUE(flights[0].bytes.empty());
}

TEST(Replay, AReplayOtherThanTheFlightIsRefused) {
  const std::vector<RecordedFlight> flights =
      RecordFlights({.seed = 6, .tapEvery = 9, .holdFrames = 4, .diveEvery = 100});
  ASSERT_EQ(flights.size(), 1u);
  const RecordedFlight& flight = flights[0];
  // The re-coded original is checked first so that later refusals are due to the edits, not to the
  // helpers.
  const std::vector<TapeAnswer> answers = DecodeAnswers(flight.bytes);
  ASSERT_GT(answers.size(), 100u);
  // As recorded, re-coded: still valid (the helpers themselves are right).
  ASSERT_TRUE(Refly(ReplaceAnswers(flight.bytes, answers, flight.distance).data(),
                    ReplaceAnswers(flight.bytes, answers, flight.distance).size())
                  .valid);

  // Index of the first answer of the key kind, where an extra key answer is inserted.
  std::size_t firstKey = 0;
  while (answers[firstKey].kind != AnswerKey) {
    ++firstKey;
  }
  std::size_t firstRandom = 0;
  while (firstRandom < answers.size() && answers[firstRandom].kind != AnswerRandom) {
    ++firstRandom;
  }
  ASSERT_LT(firstRandom, answers.size()) << "the flight met no crow";

  struct Case {
    const char* name;
    std::vector<TapeAnswer> answers;
    std::int32_t distance;
    const char* reason;
  };
  std::vector<TapeAnswer> extraKey = answers;
  extraKey.insert(extraKey.begin() + static_cast<long>(firstKey), TapeAnswer{AnswerKey, 1});
  std::vector<TapeAnswer> clockForRandom = answers;
  // Only the kind changes: a clock answer takes the crow's slot, carrying the value of the answer
  // before it.
  clockForRandom[firstRandom] = {AnswerClock, answers[firstRandom - 1].value};
  // Dropping the last 40 answers leaves the flight unfinished.
  std::vector<TapeAnswer> cut(answers.begin(), answers.end() - 40);
  std::vector<TapeAnswer> more = answers;
  // The last clock value seen, so the appended frame's clock moves 16 ms forward, as a real next
  // frame would.
  std::int32_t lastClock = 0;
  for (const TapeAnswer& a : answers) {
    lastClock = a.kind == AnswerClock ? a.value : lastClock;
  }
  more.push_back({AnswerFrame, 0});
  more.push_back({AnswerClock, lastClock + 16});
  // Every key answer reports Space down, a tape the flight did not produce.
  std::vector<TapeAnswer> spaceHeld = answers;
  for (TapeAnswer& a : spaceHeld) {
    a.value = a.kind == AnswerKey ? 1 : a.value;
  }
  // The expected reason is built from the actual distance, since the flight's length depends on
  // the seed.
  const std::string claim =
      "flies " + std::to_string(flight.distance) + " m, claims " + std::to_string(flight.distance + 1) + " m";
  const Case cases[] = {
      {"a key asked where none was", extraKey, flight.distance, "out of step"},
      {"a clock where a crow's number was", clockForRandom, flight.distance, "out of step"},
      {"the last frames cut off", cut, flight.distance, "answers run out before the flight ends"},
      {"frames after the result screen", more, flight.distance, "answers left over"},
      {"a metre more claimed", answers, flight.distance + 1, claim.c_str()},
  };
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> bytes = ReplaceAnswers(flight.bytes, c.answers, c.distance);
    ASSERT_FALSE(bytes.empty()) << c.name;
    const ReflyResult result = Refly(bytes.data(), bytes.size());
    EXPECT_FALSE(result.valid) << c.name;
    EXPECT_EQ(result.reason, c.reason) << c.name;
  }
  // Space held from the first frame on does not reach the same distance or
  // is no flight at all.
  const std::vector<std::uint8_t> held = ReplaceAnswers(flight.bytes, spaceHeld, flight.distance);
  // Only refusal is checked here: the reason depends on how the altered flight goes.
  EXPECT_FALSE(Refly(held.data(), held.size()).valid);
}

// Recording must not allocate per answer; the replay is re-recorded from its decoded answers
// inside the heap counter.
TEST(Replay, RecordingTakesNothingFromTheHeapOnceAFlightBegan) {
  if (!HeapCounterAvailable()) {
    GTEST_SKIP() << "the sanitizer owns the heap";
  }
  const std::vector<RecordedFlight> flights =
      RecordFlights({.seed = 8, .tapEvery = 9, .holdFrames = 4, .diveEvery = 100});
  const std::vector<TapeAnswer> answers = DecodeAnswers(flights.at(0).bytes);
  // Over a thousand answers, so any per-answer or growing-buffer allocation would show.
  ASSERT_GT(answers.size(), 1000u);
  Replay replay;
  std::string reason;
  ASSERT_TRUE(ReadReplay(flights[0].bytes.data(), flights[0].bytes.size(), replay, reason));
  FlightRecorder recorder;
  recorder.Begin(replay.id, replay.seed, replay.start);
  const HeapCount during = HeapAllocationsDuring([&] {
    for (const TapeAnswer& a : answers) {
      recorder.Put(a.kind, a.value);
    }
  });
  EXPECT_EQ(during.thisThread, 0) << "over " << replay.frames << " frames";
  // The second recording must reproduce the game's file exactly, so coding depends only on the
  // answers.
  EXPECT_EQ(recorder.Finish(replay.distance), flights[0].bytes) << "the same answers code to the same file";
}

TEST(Replay, EveryChangedByteIsRefused) {
  const std::vector<RecordedFlight> flights = RecordFlights({.seed = 7, .tapEvery = 15});
  ASSERT_EQ(flights.size(), 1u);
  const std::vector<std::uint8_t>& good = flights[0].bytes;
  ASSERT_TRUE(Refly(good.data(), good.size()).valid);
  // Every byte is tried with its lowest and highest bit flipped, and each change must be refused
  // with a non-empty reason.
  for (std::size_t i = 0; i < good.size(); ++i) {
    for (const std::uint8_t flip : {0x01, 0x80}) {
      std::vector<std::uint8_t> bad = good;
      bad[i] ^= flip;
      const ReflyResult result = Refly(bad.data(), bad.size());
      EXPECT_FALSE(result.valid) << "byte " << i << " ^ " << int{flip};
      EXPECT_FALSE(result.reason.empty());
    }
  }
  // Truncated files, from empty to one byte short, must also be refused.
  for (std::size_t keep : {std::size_t{0}, std::size_t{4}, std::size_t{95}, good.size() - 1}) {
    const ReflyResult result = Refly(good.data(), keep);
    EXPECT_FALSE(result.valid) << keep << " bytes";
  }
}

}  // namespace
