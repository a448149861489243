/*
 * Checks board names and turns bytes to and from lowercase hex. SeedHex writes a seed's eight
 * bytes high byte first, so 1 becomes "0000000000000001".
 */
#include "server/names.h"

bool IsBoardName(std::string_view name) {
  if (name.empty() || name.size() > 32) {
    return false;
  }
  for (const char c : name) {
    // Uppercase letters, '_' and '.' are refused.
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) {
      return false;
    }
  }
  return true;
}

std::string Hex(const std::uint8_t* bytes, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(2 * size, '0');
  for (std::size_t i = 0; i < size; ++i) {
    text[2 * i] = kDigits[bytes[i] >> 4];
    text[2 * i + 1] = kDigits[bytes[i] & 15];
  }
  return text;
}

std::string SeedHex(std::uint64_t seed) {
  std::uint8_t bytes[8];
  for (int i = 0; i < 8; ++i) {
    bytes[i] = static_cast<std::uint8_t>(seed >> (56 - 8 * i));
  }
  return Hex(bytes, 8);
}

// Uppercase hex is refused; on a bad digit the bytes before it are already written.
bool ParseHex(std::string_view text, std::uint8_t* bytes, std::size_t size) {
  if (text.size() != 2 * size) {
    return false;
  }
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') {
      return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
      return c - 'a' + 10;
    }
    return -1;
  };
  for (std::size_t i = 0; i < size; ++i) {
    const int high = digit(text[2 * i]);
    const int low = digit(text[2 * i + 1]);
    if (high < 0 || low < 0) {
      return false;
    }
    bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return true;
}
