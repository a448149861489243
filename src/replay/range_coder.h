// A binary range coder with adaptive bit probabilities, as LZMA's: 11-bit
// probabilities that move 1/32 of the way towards each bit coded, a 32-bit
// range renormalised a byte at a time, carries kept in a cached byte.
// Integer arithmetic only, so every build codes the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

using BitModel = std::uint16_t;
constexpr BitModel kBitModelStart = 1024;  // even odds

struct RangeEncoder {
  std::vector<std::uint8_t>* out = nullptr;
  std::uint64_t low = 0;
  std::uint32_t range = 0xffffffffu;
  std::uint8_t cache = 0;
  std::uint64_t cacheSize = 1;

  void Bit(BitModel& model, int bit);
  // The last bytes: after them the decoder has read everything it needs.
  void Flush();

 private:
  void ShiftLow();
};

struct RangeDecoder {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::size_t next = 0;
  std::uint32_t range = 0xffffffffu;
  std::uint32_t code = 0;
  bool overrun = false;  // read past the end, or a first byte other than 0

  RangeDecoder(const std::uint8_t* bytes, std::size_t count);
  int Bit(BitModel& model);

 private:
  std::uint8_t Byte();
};
