// Where the rules get what only the machine knows: the clock, the keys and
// the random numbers. Live, each question goes to the platform, and a
// flight being recorded writes every answer, in order and tagged with its
// kind, to a tape. A re-flight takes the answers from a tape instead; the
// random numbers come from the flight's seed, only their places are on it.
#pragma once

#include <cstdint>

#include "app/state/flight_random.h"

enum AnswerKind : std::uint8_t {
  AnswerFrame = 0,  // a frame begins (no value)
  AnswerClock = 1,
  AnswerKey = 2,     // 0 up, 1 down
  AnswerRandom = 3,  // no value: the seed gives it
};

// A flight's answers, written or read in order.
struct AnswerTape {
  virtual ~AnswerTape() = default;
  virtual void Put(AnswerKind kind, std::int32_t value) = 0;
  // The next answer when it is of this kind; false when it is of another
  // kind or there is none.
  virtual bool Take(AnswerKind kind, std::int32_t& value) = 0;
};

struct Answers {
  AnswerTape* recording = nullptr;  // live answers are written here too
  AnswerTape* playing = nullptr;    // answers come from here, not the platform
  FlightRandom random;              // playing: the flight's numbers
  std::uint64_t seed = 0;           // the flight's seed, live or played
  bool outOfStep = false;           // playing: a question the tape did not answer
  bool operator==(const Answers&) const = default;
};

extern Answers answers;

std::int32_t AskClock();
bool AskKey(int scanCode);
int AskRandom(int max);
// Once per flight, at its first frame: the seed its random numbers come from.
std::uint64_t AskSeed();
// At the start of every frame: frames are on the tape too, so a re-flight
// keeps step with the flight frame by frame.
void AskFrame();

// Plays a tape: from now on answers come from it, the random numbers from seed.
void PlayAnswers(AnswerTape* tape, std::uint64_t seed);
