/*
 * Parses atoi-style integers that saturate instead of overflowing, and cuts text into fgets-sized
 * lines for them.
 */
#include "app/state/parse_int.h"

#include <cstdint>
#include <limits>

std::int32_t ParseInt32(const char* text) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
  const char* p = text;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r') {
    p++;
  }
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    p++;
  }
  std::int64_t value = 0;
  // No digits leave value 0, so "  -x" gives 0.
  while (*p >= '0' && *p <= '9') {
    // Past the 32-bit range the answer is fixed; stop growing it so the
    // 64-bit accumulator cannot overflow on a long run of digits.
    if (value <= kMax + 1) {
      value = value * 10 + (*p - '0');
    }
    p++;
  }
  if (negative) {
    value = -value;
  }
  // kMax + 1 may be reached, so "-2147483648" negates to exactly kMin, while "2147483648" clamps
  // to kMax.
  if (value > kMax) {
    return static_cast<std::int32_t>(kMax);
  }
  if (value < kMin) {
    return static_cast<std::int32_t>(kMin);
  }
  return static_cast<std::int32_t>(value);
}

bool NextLine(std::string_view& text, char (&line)[256]) {
  if (text.empty()) {
    return false;
  }
  std::size_t length = 0;
  // Stops at 255 bytes or after a line break; a longer line's rest stays in text for the next
  // call.
  while (length < sizeof line - 1 && length < text.size()) {
    line[length] = text[length];
    if (text[length++] == '\n') {
      break;
    }
  }
  line[length] = '\0';
  text.remove_prefix(length);
  return true;
}
