// The answers' coder gives back exactly what it was given, clocks that
// wrap, jump or run backwards included, and the file's reader refuses
// what breaks its limits before it expands anything.
#include "replay/answer_coder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/state/ticks.h"
#include "replay/flight_tape.h"
#include "replay/replay_file.h"

namespace {

// One recorded answer, a kind with its value; the defaulted equality lets whole vectors of answers
// be compared with one ==.
struct Answer {
  AnswerKind kind;
  std::int32_t value;
  bool operator==(const Answer&) const = default;
};

// Encodes every answer, flushes, reports the coded size, then decodes with a second model built
// from the same start. The models change as answers pass, so both must start alike and see the
// same answers in the same order. Decoding stops at the first failure, so a short result fails the
// caller's equality.
std::vector<Answer> RoundTrip(std::int32_t start, const std::vector<Answer>& answers, std::size_t& codedBytes) {
  std::vector<std::uint8_t> coded;
  RangeEncoder encoder;
  encoder.out = &coded;
  AnswerModel model(start);
  for (const Answer& a : answers) {
    EncodeAnswer(encoder, model, a.kind, a.value);
  }
  // Flush comes before the size is read, so codedBytes counts the encoder's last bytes too.
  encoder.Flush();
  codedBytes = coded.size();
  AnswerModel back(start);
  RangeDecoder decoder(coded.data(), coded.size());
  std::vector<Answer> decoded;
  // Only answers.size() answers are decoded; bytes the stream holds beyond them are not looked at
  // here.
  for (std::size_t i = 0; i < answers.size(); ++i) {
    // Placeholder only; a successful DecodeAnswer overwrites both fields.
    Answer a{AnswerFrame, 0};
    if (!DecodeAnswer(decoder, back, a.kind, a.value)) {
      break;
    }
    decoded.push_back(a);
  }
  return decoded;
}

TEST(AnswerCoder, GivesBackEveryAnswer) {
  // A fixed-seed linear congruential generator makes every run code the same answers; the shift
  // keeps each value within 31 bits.
  std::uint32_t lcg = 12345;
  const auto next = [&lcg] {
    lcg = lcg * 1664525u + 1013904223u;
    return lcg >> 1;
  };
  struct Case {
    const char* name;
    std::int32_t start;
    std::vector<Answer> answers;
  };
  std::vector<Case> cases;
  // A steady game: frames of 16 or 17 ms, keys, a clock that ticks within
  // a frame now and then, and across the 31-bit wrap.
  Case steady{"steady frames across the wrap", static_cast<std::int32_t>(kTickMask - 5000), {}};
  // The start sits 5000 ms below kTickMask, so at about 16.3 ms a frame the clock wraps to zero
  // near the 300th frame.
  std::int32_t t = steady.start;
  for (int frame = 0; frame < 2000; ++frame) {
    steady.answers.push_back({AnswerFrame, 0});
    for (int k = 0; k < 3; ++k) {
      // Each of the three key answers is 0 or 1, and the pattern flips every 7 frames.
      steady.answers.push_back({AnswerKey, static_cast<std::int32_t>((frame / 7 + k) % 2)});
    }
    // frame % 3 / 2 is 0, 0, 1 for frames 0, 1, 2, so frames take 16, 16 and 17 ms in turn; the
    // mask wraps the sum into 31 bits.
    t = static_cast<std::int32_t>((static_cast<std::uint32_t>(t) + 16 + frame % 3 / 2) & kTickMask);
    for (int c = 0; c < 4; ++c) {
      // About one read in eleven finds the clock a millisecond later within the same frame.
      t = static_cast<std::int32_t>((static_cast<std::uint32_t>(t) + (next() % 11 == 0 ? 1 : 0)) & kTickMask);
      steady.answers.push_back({AnswerClock, t});
    }
    // A random answer on frame 0 and every 50th frame after it.
    if (frame % 50 == 0) {
      steady.answers.push_back({AnswerRandom, 0});
    }
  }
  cases.push_back(steady);
  // Anything a platform could answer: every kind in any order, clocks
  // anywhere in 31 bits, backwards and by the largest steps.
  Case wild{"any order, any clock", 0, {}};
  for (int i = 0; i < 5000; ++i) {
    const auto kind = static_cast<AnswerKind>(next() % 4);
    std::int32_t value = 0;
    if (kind == AnswerClock) {
      const std::uint32_t pick = next() % 4;
      // Picks 0 and 1 give 0 and kTickMask, so neighbouring clocks can jump by the whole range in
      // either direction.
      value = static_cast<std::int32_t>(pick == 0 ? 0 : (pick == 1 ? kTickMask : next() & kTickMask));
    } else if (kind == AnswerKey) {
      value = static_cast<std::int32_t>(next() % 2);
    }
    wild.answers.push_back({kind, value});
  }
  cases.push_back(wild);
  for (const Case& c : cases) {
    std::size_t bytes = 0;
    // Equality also compares lengths, so a decode that stopped early fails here.
    EXPECT_TRUE(RoundTrip(c.start, c.answers, bytes) == c.answers) << c.name;
  }
  // The steady game's 2000 frames code to a few bits a frame.
  std::size_t steadyBytes = 0;
  RoundTrip(steady.start, steady.answers, steadyBytes);
  // Each frame holds 8 or 9 answers, so under 2000 bytes means under 8 bits a frame.
  EXPECT_LT(steadyBytes, 2000u) << "steady frames cost " << steadyBytes * 8 / 2000.0 << " bits each";
}

TEST(ReplayFile, WritesAndReadsEveryField) {
  Replay replay;
  for (int i = 0; i < 16; ++i) {
    // Sixteen distinct bytes, so a shifted or swapped id would not compare equal.
    replay.id[i] = static_cast<std::uint8_t>(0xa0 + i);
  }
  replay.seed = 0x0123456789abcdefu;
  replay.distance = -3;
  replay.frames = 2;
  replay.answers = 9;
  replay.durationMs = 33;
  replay.start = {.now = 77,
                  .debug = true,
                  .keySpace = 3,
                  .keyEsc = 0,
                  .keyD = 2,
                  .musicVolume = 148,
                  .musicFadingOut = true,
                  .musicFadingIn = false,
                  .fadeTick = -1,
                  .distanceSeen = true,
                  .lastSeenDistance = -7,
                  .fpsTick = 12,
                  .fps = 60,
                  .flapFrame = 3,
                  .flapSwitch = 70,
                  .flapFinished = true};
  replay.coded = {0, 1, 2, 3, 4, 5};
  const std::vector<std::uint8_t> bytes = WriteReplay(replay);
  // The file is the fixed part plus exactly the 6 coded bytes, with nothing added.
  EXPECT_EQ(bytes.size(), kReplayFixedBytes + 6);
  Replay back;
  std::string reason;
  ASSERT_TRUE(ReadReplay(bytes.data(), bytes.size(), back, reason)) << reason;
  EXPECT_EQ(std::vector<std::uint8_t>(back.id, back.id + 16), std::vector<std::uint8_t>(replay.id, replay.id + 16));
  EXPECT_EQ(back.seed, replay.seed);
  EXPECT_EQ(back.distance, replay.distance);
  EXPECT_EQ(back.frames, replay.frames);
  EXPECT_EQ(back.answers, replay.answers);
  EXPECT_EQ(back.durationMs, replay.durationMs);
  EXPECT_EQ(back.start, replay.start);
  EXPECT_EQ(back.coded, replay.coded);
  // CRC-32's check value.
  const std::string check = "123456789";
  // 0xcbf43926 is the standard check value of CRC-32 over the ASCII digits 1 to 9.
  EXPECT_EQ(Crc32(reinterpret_cast<const std::uint8_t*>(check.data()), check.size()), 0xcbf43926u);
}

TEST(ReplayFile, RefusesWhatBreaksItsLimits) {
  // A replay the reader accepts: 10 frames, 4 answers each, 160 ms. Each case below changes one
  // field of a copy.
  Replay good;
  good.frames = 10;
  good.answers = 40;
  good.durationMs = 160;
  good.coded = {0, 0, 0, 0, 0};
  struct Case {
    const char* name;
    void (*change)(Replay&);
    const char* reason;
  };
  const Case cases[] = {
      {"half an hour and a millisecond", [](Replay& r) { r.durationMs = kMaxFlightMs + 1; }, "longer than 30 minutes"},
      {"no frame", [](Replay& r) { r.frames = 0; }, "frame count out of range"},
      {"too many frames", [](Replay& r) { r.frames = kMaxFrames + 1; }, "frame count out of range"},
      {"fewer answers than frames", [](Replay& r) { r.answers = 9; }, "answer count out of range"},
      {"too many answers a frame", [](Replay& r) { r.answers = 10 * kMaxAnswersPerFrame + kMaxAnswersPerFrame; },
       "answer count out of range"},
      {"a wing beat picture that is not there", [](Replay& r) { r.start.flapFrame = 4; }, "impossible start state"},
      {"a key phase that is not one", [](Replay& r) { r.start.keySpace = 4; }, "impossible start state"},
      {"other rules", [](Replay& r) { r.rulesVersion = kRulesVersion + 1; }, "flown by other rules"},
  };
  for (const Case& c : cases) {
    // A fresh copy each time, so exactly one limit is broken per case.
    Replay bad = good;
    c.change(bad);
    const std::vector<std::uint8_t> bytes = WriteReplay(bad);
    Replay back;
    std::string reason;
    // WriteReplay still writes the broken value, so the refusal and its reason come from
    // ReadReplay alone.
    EXPECT_FALSE(ReadReplay(bytes.data(), bytes.size(), back, reason)) << c.name;
    EXPECT_EQ(reason, c.reason) << c.name;
  }
  // A coded length past the bytes there are, and one past the limit.
  std::vector<std::uint8_t> bytes = WriteReplay(good);
  Replay back;
  std::string reason;
  // Overwriting this one byte of a good file must make the reader refuse it for its length.
  bytes[88] = 0xff;
  EXPECT_FALSE(ReadReplay(bytes.data(), bytes.size(), back, reason));
  EXPECT_EQ(reason, "wrong length");
}

}  // namespace
