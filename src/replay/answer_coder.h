// A flight's answers coded one after another with the range coder, each
// bit's odds learnt from the answers before it: the kind from the three
// kinds before; a clock as its difference from the clock before (zero or
// not, sign, length, then the bits below the top one); a key from the
// same key's last answer. A steady flight costs a few bits a frame.
// docs/replay-format.md spells the model out.
#pragma once

#include <cstdint>

#include "app/state/answers.h"
#include "replay/range_coder.h"

struct AnswerModel {
  BitModel kinds[64][4];
  BitModel clockZero[4];
  BitModel clockSign[2];
  BitModel clockLength[2][32];
  BitModel clockBits[32][32];
  BitModel keys[4][2];
  // What the odds depend on.
  std::uint32_t lastKinds = 0;  // the three kinds before, 2 bits each, newest lowest
  int clocksInFrame = 0;
  int keysInFrame = 0;
  int lastKey[4] = {};
  std::int32_t lastClock = 0;

  explicit AnswerModel(std::int32_t startClock);
};

void EncodeAnswer(RangeEncoder& encoder, AnswerModel& model, AnswerKind kind, std::int32_t value);
// False when the coded bytes ran out.
bool DecodeAnswer(RangeDecoder& decoder, AnswerModel& model, AnswerKind& kind, std::int32_t& value);
