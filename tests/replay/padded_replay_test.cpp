// A replay is the flight and nothing more: the range decoder reads just the
// bytes the encoder wrote, so bytes after the last answer (inside the coded
// length, the checksum made right) are found and the replay refused by
// every re-flight, while every replay the game wrote still flies.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/game.h"
#include "app/records.h"
#include "pigeon/pigeon.h"
#include "replay/answer_coder.h"
#include "replay/flight_tape.h"
#include "replay/range_coder.h"
#include "replay/refly.h"
#include "replay/replay_file.h"
#include "replay/replay_support.h"

namespace {

// The server keeps no replay larger than this.
constexpr std::size_t kBoardsLargestReplay = 256 * 1024;

std::vector<std::vector<std::uint8_t>> FixtureReplays() {
  std::vector<std::filesystem::path> paths;
  for (const auto& entry : std::filesystem::directory_iterator(MYUPO_SOURCE_DIR "/tests/fixtures/replays")) {
    if (entry.path().extension() == ".myr") {
      paths.push_back(entry.path());
    }
  }
  std::sort(paths.begin(), paths.end());
  std::vector<std::vector<std::uint8_t>> replays;
  for (const auto& path : paths) {
    std::ifstream in(path, std::ios::binary);
    replays.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return replays;
}

// Flights of the fixtures and flights recorded here, several after one another.
std::vector<std::vector<std::uint8_t>> HonestReplays() {
  std::vector<std::vector<std::uint8_t>> replays = FixtureReplays();
  EXPECT_GE(replays.size(), 4u) << "the fixtures' replays were not found";
  const VisitorScript scripts[] = {{.seed = 11, .tapEvery = 1000000},
                                   {.seed = 12, .tapEvery = 9, .holdFrames = 4, .diveEvery = 90},
                                   {.seed = 13, .tapEvery = 14, .diveEvery = 200}};
  for (const VisitorScript& script : scripts) {
    for (RecordedFlight& flight : RecordFlights(script, script.seed == 13 ? 2 : 0)) {
      EXPECT_FALSE(flight.bytes.empty()) << "seed " << script.seed;
      replays.push_back(std::move(flight.bytes));
    }
  }
  return replays;
}

std::int64_t BytesAfter(const std::vector<std::uint8_t>& bytes) {
  Replay replay;
  std::string reason;
  if (!ReadReplay(bytes.data(), bytes.size(), replay, reason)) {
    ADD_FAILURE() << reason;
    return -2;
  }
  return BytesAfterLastAnswer(replay);
}

TEST(PaddedReplay, TheDecoderReadsJustTheBytesTheEncoderWrote) {
  // Answers of any kind in any order, clocks anywhere: the count of bytes
  // must not depend on what is coded, carries and runs of 0xff included.
  std::uint32_t lcg = 777;
  const auto next = [&lcg] {
    lcg = lcg * 1664525u + 1013904223u;
    return lcg >> 1;
  };
  bool sawRun = false;
  for (int count : {0, 1, 2, 3, 5, 8, 13, 40, 100, 1000, 20000}) {
    for (int round = 0; round < 20; ++round) {
      std::vector<std::uint8_t> coded;
      RangeEncoder encoder;
      encoder.out = &coded;
      AnswerModel model(0);
      // Some rounds mostly frames and keys, which code to very few bits.
      const std::uint32_t kinds = round % 2 == 0 ? 4 : 3;
      for (int i = 0; i < count; ++i) {
        const auto kind = static_cast<AnswerKind>(next() % kinds);
        const auto value = static_cast<std::int32_t>(kind == AnswerClock ? next() & 0x7fffffffu : next() % 2);
        EncodeAnswer(encoder, model, kind, value);
      }
      encoder.Flush();
      AnswerModel back(0);
      RangeDecoder decoder(coded.data(), coded.size());
      for (int i = 0; i < count; ++i) {
        AnswerKind kind = AnswerFrame;
        std::int32_t value = 0;
        DecodeAnswer(decoder, back, kind, value);
      }
      ASSERT_FALSE(decoder.overrun) << count << " answers, round " << round;
      ASSERT_EQ(decoder.next, coded.size()) << count << " answers, round " << round;
      sawRun = sawRun || std::count(coded.begin(), coded.end(), 0xff) > 0;
    }
  }
  EXPECT_TRUE(sawRun) << "no coded byte was 0xff: the encoder's cached runs went untried";
}

TEST(PaddedReplay, BytesAfterTheLastAnswerAreCounted) {
  for (const std::vector<std::uint8_t>& honest : HonestReplays()) {
    EXPECT_EQ(BytesAfter(honest), 0) << honest.size() << " bytes";
    for (std::size_t extra : {std::size_t{1}, std::size_t{4}, std::size_t{5}, std::size_t{1000}}) {
      EXPECT_EQ(BytesAfter(PadReplay(honest, extra)), static_cast<std::int64_t>(extra)) << honest.size() << " bytes";
    }
    // Its last coded byte cut off: the answers run out instead.
    Replay cut;
    std::string reason;
    ASSERT_TRUE(ReadReplay(honest.data(), honest.size(), cut, reason)) << reason;
    cut.coded.pop_back();
    const std::vector<std::uint8_t> shorter = WriteReplay(cut);
    EXPECT_EQ(BytesAfter(shorter), -1) << honest.size() << " bytes";
  }
}

TEST(PaddedReplay, EveryReflightRefusesIt) {
  const std::vector<std::vector<std::uint8_t>> honest = {FixtureReplays().at(0),
                                                         RecordFlights({.seed = 14, .tapEvery = 10}).at(0).bytes};
  for (const std::vector<std::uint8_t>& good : honest) {
    ASSERT_TRUE(Refly(good.data(), good.size()).valid);
    const std::size_t extras[] = {
        1, 3, 5, 64, kBoardsLargestReplay - good.size(), kReplayFixedBytes + kMaxCodedBytes - good.size()};
    for (std::size_t extra : extras) {
      const std::vector<std::uint8_t> padded = PadReplay(good, extra);
      const ReflyResult result = Refly(padded.data(), padded.size());
      EXPECT_FALSE(result.valid) << extra << " bytes more";
      EXPECT_EQ(result.reason, kBytesAfterLastAnswer) << extra << " bytes more";
      // As the board's worker and the title's demo fly it: not a frame.
      const GameRecords before = SaveGameRecords();
      Game flight;
      flight.pigeon = std::make_unique<Pigeon>();
      Reflight reflight;
      std::string reason;
      EXPECT_FALSE(reflight.Start(padded.data(), padded.size(), flight, reason)) << extra << " bytes more";
      EXPECT_EQ(reason, kBytesAfterLastAnswer) << extra << " bytes more";
      EXPECT_TRUE(SaveGameRecords() == before) << extra << " bytes more";
    }
    // A byte past the file's limit is refused as any file that long.
    const std::vector<std::uint8_t> tooLong = PadReplay(good, kReplayFixedBytes + kMaxCodedBytes + 1 - good.size());
    EXPECT_EQ(Refly(tooLong.data(), tooLong.size()).reason, "wrong length");
  }
}

TEST(PaddedReplay, TheTapeFindsThemAtTheFlightsEnd) {
  // The tape itself, whoever plays it: every answer taken as its kind, and
  // then only the bytes left unread tell.
  const std::vector<std::uint8_t> good = RecordFlights({.seed = 15, .tapEvery = 12}).at(0).bytes;
  const std::vector<TapeAnswer> answers = DecodeAnswers(good);
  ASSERT_GT(answers.size(), 100u);
  for (std::size_t extra : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{300}}) {
    const std::vector<std::uint8_t> bytes = PadReplay(good, extra);
    Replay replay;
    std::string reason;
    ASSERT_TRUE(ReadReplay(bytes.data(), bytes.size(), replay, reason)) << reason;
    FlightPlayer player(replay);
    for (const TapeAnswer& answer : answers) {
      std::int32_t value = 0;
      ASSERT_TRUE(player.Take(answer.kind, value)) << player.problem;
      ASSERT_EQ(value, answer.value);
    }
    EXPECT_EQ(player.Leftover(), extra == 0 ? "" : kBytesAfterLastAnswer) << extra << " bytes more";
  }
}

}  // namespace
