// The two tapes of a flight's answers: the recorder codes them as they
// come, with no allocation once its buffer is reserved at the flight's
// start; the player decodes them one at a time as a re-flight asks, so no
// more is ever expanded than the flight asks for.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/state/answers.h"
#include "replay/answer_coder.h"
#include "replay/range_coder.h"
#include "replay/replay_file.h"

struct FlightRecorder : AnswerTape {
  Replay replay;
  std::unique_ptr<AnswerModel> model;
  RangeEncoder encoder;
  std::int32_t lastClock = 0;
  bool overflowed = false;  // past the limits: the flight is not kept

  // Begins a flight: its id, seed and start. Reserves what a long flight
  // needs.
  void Begin(const std::uint8_t (&id)[16], std::uint64_t seed, const FlightStart& start);
  void Put(AnswerKind kind, std::int32_t value) override;
  bool Take(AnswerKind, std::int32_t&) override { return false; }
  // The replay file of the flight just ended, with its distance; empty when
  // it could not be kept.
  std::vector<std::uint8_t> Finish(std::int32_t distance);
};

struct FlightPlayer : AnswerTape {
  const Replay* replay = nullptr;
  std::unique_ptr<AnswerModel> model;
  std::unique_ptr<RangeDecoder> decoder;
  std::uint32_t taken = 0;
  std::uint32_t frames = 0;
  std::int32_t lastClock = 0;
  std::string problem;  // why the tape stopped answering, "" while it answers

  explicit FlightPlayer(const Replay& flight);
  void Put(AnswerKind, std::int32_t) override {}
  bool Take(AnswerKind kind, std::int32_t& value) override;
  // After the flight: "" when every answer was taken and the counts hold.
  std::string Leftover() const;
};

// The length of a flight from its start to a clock answer, as the file keeps it.
std::uint32_t FlightSpan(std::int32_t startClock, std::int32_t lastClock);

// Why a replay whose coded answers end before its length does is refused:
// whatever follows them would ride along unflown.
inline constexpr const char* kBytesAfterLastAnswer = "the replay carries bytes after its last answer";

// How many coded bytes follow the replay's last answer, its count of answers
// decoded without flying them; -1 when they run out first. None in a replay
// the game wrote: the encoder writes a byte at each renormalisation and
// five when it flushes, the decoder reads one at each of the same
// renormalisations and five before its first bit (the 0 and four of code).
std::int64_t BytesAfterLastAnswer(const Replay& replay);
