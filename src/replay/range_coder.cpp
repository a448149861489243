/*
 * Codes bits against adaptive 11-bit probabilities. The encoder narrows a 32-bit range over a
 * 64-bit low and shifts out a byte whenever the range drops below 2^24. The decoder repeats each
 * narrowing on its code to get the bit back, so both sides must call Bit with the same models in
 * the same order.
 */
#include "replay/range_coder.h"

namespace {

constexpr int kModelBits = 11;
constexpr std::uint32_t kModelTotal = 1u << kModelBits;
constexpr int kMoveBits = 5;
constexpr std::uint32_t kTop = 1u << 24;

}  // namespace

void RangeEncoder::Bit(BitModel& model, int bit) {
  const std::uint32_t bound = (range >> kModelBits) * model;
  if (bit == 0) {
    range = bound;
    // A 0 moves the model 1/32 of the way up towards 2048, so 1024 becomes 1056; a 1 at 1024 makes
    // it 992.
    model = static_cast<BitModel>(model + ((kModelTotal - model) >> kMoveBits));
  } else {
    low += bound;
    range -= bound;
    model = static_cast<BitModel>(model - (model >> kMoveBits));
  }
  while (range < kTop) {
    range <<= 8;
    ShiftLow();
  }
}

void RangeEncoder::ShiftLow() {
  // A top byte of 0xff might still take a carry, so it is only counted in cacheSize. Once the
  // carry is settled, the cached byte gets it and each held 0xff becomes 0x00 with it or stays
  // 0xff without.
  if (static_cast<std::uint32_t>(low) < 0xff000000u || (low >> 32) != 0) {
    std::uint8_t carry = static_cast<std::uint8_t>(low >> 32);
    std::uint8_t byte = cache;
    do {
      out->push_back(static_cast<std::uint8_t>(byte + carry));
      byte = 0xff;
    } while (--cacheSize != 0);
    cache = static_cast<std::uint8_t>(low >> 24);
  }
  cacheSize++;
  low = (low & 0x00ffffffu) << 8;
}

void RangeEncoder::Flush() {
  // Five shifts write out the cached byte and all four bytes of low.
  for (int i = 0; i < 5; ++i) {
    ShiftLow();
  }
}

RangeDecoder::RangeDecoder(const std::uint8_t* bytes, std::size_t count) : data(bytes), size(count) {
  // The encoder's first byte is always its initial cache of 0.
  if (Byte() != 0) {
    overrun = true;
  }
  for (int i = 0; i < 4; ++i) {
    code = (code << 8) | Byte();
  }
}

std::uint8_t RangeDecoder::Byte() {
  if (next >= size) {
    overrun = true;
    return 0;
  }
  return data[next++];
}

int RangeDecoder::Bit(BitModel& model) {
  const std::uint32_t bound = (range >> kModelBits) * model;
  int bit = 0;
  if (code < bound) {
    range = bound;
    model = static_cast<BitModel>(model + ((kModelTotal - model) >> kMoveBits));
  } else {
    code -= bound;
    range -= bound;
    model = static_cast<BitModel>(model - (model >> kMoveBits));
    bit = 1;
  }
  while (range < kTop) {
    range <<= 8;
    code = (code << 8) | Byte();
  }
  return bit;
}
