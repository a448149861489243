// A flight's answers coded one after another with the range coder, each
// bit's odds learnt from the answers before it. Frames mostly repeat the
// one before, so a kind is coded against the kind at the same place in the
// previous frame; a clock as its difference from the clock before, a tick
// within a frame against where in the frame it comes; a key against the
// same key's last answer. docs/replay-format.md spells the model out.
#pragma once

#include <cstdint>

#include "app/state/answers.h"
#include "replay/range_coder.h"

struct AnswerModel {
  static constexpr int kFrameMemory = 256;  // kinds of the previous frame remembered
  static constexpr int kClockPlaces = 32;   // places in a frame with odds of their own for a tick

  BitModel kinds[5][4][5][4];  // [expected kind, 4: none][previous kind][clocks against the last frame's][node]
  BitModel clockMoved[kClockPlaces + 2];
  BitModel clockSign[2];
  BitModel clockLength[2][32];
  BitModel clockBits[32][32];
  BitModel keys[4][2];
  // What the odds depend on.
  std::uint8_t previousFrame[kFrameMemory] = {};  // its kinds, then a frame mark
  std::uint8_t thisFrame[kFrameMemory] = {};
  int previousLength = 0;
  int previousClocks = 0;
  int place = 0;  // answers since the frame mark
  AnswerKind lastKind = AnswerFrame;
  int clocksInFrame = 0;
  bool tickedInFrame = false;
  int keysInFrame = 0;
  int lastKey[4] = {};
  std::int32_t lastClock = 0;

  explicit AnswerModel(std::int32_t startClock);
};

void EncodeAnswer(RangeEncoder& encoder, AnswerModel& model, AnswerKind kind, std::int32_t value);
// False when the coded bytes ran out.
bool DecodeAnswer(RangeDecoder& decoder, AnswerModel& model, AnswerKind& kind, std::int32_t& value);
