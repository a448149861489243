/*
 * Answers the rules' questions about the clock, keys, random numbers and frames: live from the
 * platform, with each answer also put on the recording tape if there is one; while playing, from
 * the playing tape, which must offer each kind in the same order the questions come.
 */
#include "app/state/answers.h"

#include "app/plat/platform.h"
#include "app/state/ticks.h"

Answers answers;

namespace {

std::int32_t Take(AnswerKind kind) {
  std::int32_t value = 0;
  // After one mismatch the tape is read no further, and every Take gives 0 until PlayAnswers
  // clears outOfStep.
  if (!answers.outOfStep && !answers.playing->Take(kind, value)) {
    answers.outOfStep = true;
  }
  return answers.outOfStep ? 0 : value;
}

void Put(AnswerKind kind, std::int32_t value) {
  if (answers.recording != nullptr) {
    answers.recording->Put(kind, value);
  }
}

}  // namespace

std::int32_t AskClock() {
  if (answers.playing != nullptr) {
    return Take(AnswerClock);
  }
  // Masked: a tape keeps 31-bit ticks, and the rules read nothing else.
  const auto t = static_cast<std::int32_t>(static_cast<std::uint32_t>(PlatNowMs()) & kTickMask);
  Put(AnswerClock, t);
  return t;
}

bool AskKey(int scanCode) {
  if (answers.playing != nullptr) {
    return Take(AnswerKey) != 0;
  }
  const bool down = PlatKeyDown(scanCode) != 0;
  Put(AnswerKey, down ? 1 : 0);
  return down;
}

int AskRandom(int max) {
  if (answers.playing != nullptr) {
    Take(AnswerRandom);
    // The tape entry only keeps step; the number itself comes from the seeded generator.
    return DrawFlightRandom(answers.random, max);
  }
  Put(AnswerRandom, 0);
  return PlatRandom(max);
}

std::uint64_t AskSeed() {
  if (answers.playing == nullptr) {
    answers.seed = PlatSeed();
  }
  return answers.seed;
}

void AskFrame() {
  if (answers.playing != nullptr) {
    Take(AnswerFrame);
    return;
  }
  Put(AnswerFrame, 0);
}

void PlayAnswers(AnswerTape* tape, std::uint64_t seed) {
  answers.playing = tape;
  answers.recording = nullptr;
  answers.seed = seed;
  answers.random = SeedFlightRandom(seed);
  answers.outOfStep = false;
}
