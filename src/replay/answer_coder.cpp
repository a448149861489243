#include "replay/answer_coder.h"

#include "app/state/ticks.h"

namespace {

template <std::size_t N>
void Fill(BitModel (&models)[N]) {
  for (BitModel& m : models) {
    m = kBitModelStart;
  }
}

template <std::size_t N, std::size_t M>
void Fill(BitModel (&models)[N][M]) {
  for (auto& row : models) {
    Fill(row);
  }
}

// A value of `bits` bits, top bit first, on a tree of models (index 1 up).
template <typename Coder, std::size_t N>
std::uint32_t Tree(Coder& code, BitModel (&models)[N], int bits, std::uint32_t value) {
  std::uint32_t node = 1;
  for (int i = bits - 1; i >= 0; --i) {
    const int bit = code(models[node], static_cast<int>((value >> i) & 1u));
    node = (node << 1) | static_cast<std::uint32_t>(bit);
  }
  return node - (1u << bits);
}

int BitLength(std::uint32_t m) {
  int n = 0;
  while ((m >> (n + 1)) != 0) {
    ++n;
  }
  return n;
}

// Both directions at once: code(model, bit) writes the bit and returns it,
// or reads one and returns that. The value passed is ignored when reading.
template <typename Coder>
void Code(Coder& code, AnswerModel& model, AnswerKind& kind, std::int32_t& value) {
  const int expected = model.place < model.previousLength ? model.previousFrame[model.place] : 4;
  // Where this frame stands against the last one's count of clocks: the
  // rules read the clock a varying number of times (a fade steps or not).
  const int behind = model.clocksInFrame - model.previousClocks;
  const int against = behind < -2 ? 0 : (behind > 2 ? 4 : behind + 2);
  kind = static_cast<AnswerKind>(Tree(code, model.kinds[expected][model.lastKind][against], 2, kind));
  model.lastKind = kind;
  if (kind == AnswerFrame) {
    // This frame's kinds, then the mark that ended it, are the next one's
    // expectation (as far as they are remembered).
    const int length = model.place < AnswerModel::kFrameMemory ? model.place : AnswerModel::kFrameMemory - 1;
    for (int i = 0; i < length; ++i) {
      model.previousFrame[i] = model.thisFrame[i];
    }
    model.previousFrame[length] = AnswerFrame;
    model.previousLength = length + 1;
    model.previousClocks = model.clocksInFrame;
    model.place = 0;
    model.clocksInFrame = 0;
    model.tickedInFrame = false;
    model.keysInFrame = 0;
    value = 0;
    return;
  }
  if (model.place < AnswerModel::kFrameMemory) {
    model.thisFrame[model.place] = kind;
  }
  model.place++;
  switch (kind) {
    case AnswerClock: {
      const int first = model.clocksInFrame == 0 ? 0 : 1;
      const int where =
          first == 0 ? 0
          : model.tickedInFrame
              ? AnswerModel::kClockPlaces + 1
              : (model.clocksInFrame < AnswerModel::kClockPlaces ? model.clocksInFrame : AnswerModel::kClockPlaces);
      const std::int32_t delta = TicksSince(value, model.lastClock);
      std::int32_t decoded = 0;
      if (code(model.clockMoved[where], delta != 0 ? 1 : 0) != 0) {
        const int negative = code(model.clockSign[first], delta < 0 ? 1 : 0);
        const std::uint32_t magnitude = delta < 0 ? static_cast<std::uint32_t>(-static_cast<std::int64_t>(delta))
                                                  : static_cast<std::uint32_t>(delta);
        const int length = static_cast<int>(Tree(code, model.clockLength[first], 5, BitLength(magnitude | 1u)));
        std::uint32_t m = 1;
        for (int i = length - 1; i >= 0; --i) {
          m = (m << 1) | static_cast<std::uint32_t>(code(model.clockBits[length][i], (magnitude >> i) & 1u));
        }
        decoded =
            negative != 0 ? static_cast<std::int32_t>(-static_cast<std::int64_t>(m)) : static_cast<std::int32_t>(m);
        model.tickedInFrame = first == 1 || model.tickedInFrame;
      }
      value = static_cast<std::int32_t>(
          (static_cast<std::uint32_t>(model.lastClock) + static_cast<std::uint32_t>(decoded)) & kTickMask);
      model.lastClock = value;
      model.clocksInFrame++;
      break;
    }
    case AnswerKey: {
      const int slot = model.keysInFrame & 3;
      value = code(model.keys[slot][model.lastKey[slot]], value != 0 ? 1 : 0);
      model.lastKey[slot] = value;
      model.keysInFrame++;
      break;
    }
    default:  // a random number: its place is all there is
      value = 0;
      break;
  }
}

}  // namespace

AnswerModel::AnswerModel(std::int32_t startClock) : lastClock(startClock) {
  for (auto& byExpected : kinds) {
    for (auto& byLast : byExpected) {
      Fill(byLast);
    }
  }
  Fill(clockMoved);
  Fill(clockSign);
  Fill(clockLength);
  Fill(clockBits);
  Fill(keys);
}

void EncodeAnswer(RangeEncoder& encoder, AnswerModel& model, AnswerKind kind, std::int32_t value) {
  auto code = [&encoder](BitModel& m, int bit) {
    encoder.Bit(m, bit);
    return bit;
  };
  Code(code, model, kind, value);
}

bool DecodeAnswer(RangeDecoder& decoder, AnswerModel& model, AnswerKind& kind, std::int32_t& value) {
  auto code = [&decoder](BitModel& m, int) { return decoder.Bit(m); };
  kind = AnswerFrame;
  value = 0;
  Code(code, model, kind, value);
  return !decoder.overrun;
}
