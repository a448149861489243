// Flights recorded by the real frame loop on the null platform, for the
// replay tests and benchmarks: a visitor's keys from a small script, the
// replay the game kept, and the digest of the records as the live flight
// left them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/state/answers.h"

struct Game;

struct RecordedFlight {
  std::vector<std::uint8_t> bytes;  // empty: no replay was kept
  std::int32_t distance = 0;
  std::uint64_t digest = 0;  // of the records after the flight's last frame
  int frames = 0;
};

// How a scripted visitor plays: taps of Space now and then, dives held
// for a while, Esc to leave the flight after escAfter frames (-1: never).
struct VisitorScript {
  std::uint32_t seed = 1;
  int tapEvery = 20;  // frames between presses, on average
  int holdFrames = 3;
  int diveEvery = 0;  // 0: never dives
  int escAfter = -1;
  int maxFrames = 60 * 60 * 10;
};

// A game started on the null platform (a fresh process) that records its
// flights: the title, Space released, then the script until the result
// screen (or Esc). retries more flights follow from the result screen.
// Not recorded: the same frames with no recorder (for the recording's cost).
std::vector<RecordedFlight> RecordFlights(const VisitorScript& script, int retries = 0, bool record = true);

// Every answer of a replay as a tape plays it.
struct TapeAnswer {
  AnswerKind kind;
  std::int32_t value;
};
std::vector<TapeAnswer> DecodeAnswers(const std::vector<std::uint8_t>& bytes);
// The same replay with other answers (counts and checksum made right).
std::vector<std::uint8_t> ReplaceAnswers(const std::vector<std::uint8_t>& bytes, const std::vector<TapeAnswer>& list,
                                         std::int32_t distance);

// The same replay file with `extra` bytes (the text of a web page, over and
// over) after its coded answers and inside their length, the length and the
// checksum made right: every check of the file's own holds, and a re-flight
// must refuse it. The bytes are taken as they are, so a length past the
// file's limits may be made too.
std::vector<std::uint8_t> PadReplay(const std::vector<std::uint8_t>& replay, std::size_t extra);
