#include "app/board/board_rules.h"

#include <algorithm>

SendVerdict VerdictOf(int status, std::string_view body) {
  if ((status == 200 || status == 201) && IsBoardFlightAnswer(body)) {
    return SendVerdict::Sent;
  }
  if (status == 0 || (status >= 200 && status <= 399) || status == 429 || (status >= 500 && status <= 599)) {
    return SendVerdict::Retry;
  }
  return SendVerdict::Drop;
}

std::int64_t RetryAfterMs(int failures, std::uint32_t jitter) {
  std::int64_t base = kFirstRetryMs;
  for (int i = 1; i < failures && base < kLongestRetryMs; ++i) {
    base *= 2;
  }
  base = std::min(base, kLongestRetryMs);
  const std::int64_t spread = base / 2;
  return base - spread / 2 + static_cast<std::int64_t>(jitter % static_cast<std::uint32_t>(spread + 1));
}

namespace {

// The text after "key": and any blanks.
bool ValueOf(std::string_view body, std::string_view key, std::size_t from, std::size_t& at) {
  const std::size_t found = body.find(key, from);
  if (found == std::string_view::npos) {
    return false;
  }
  at = body.find_first_not_of(" \t\r\n", found + key.size());
  if (at == std::string_view::npos || body[at] != ':') {
    return false;
  }
  at = body.find_first_not_of(" \t\r\n", at + 1);
  return at != std::string_view::npos;
}

// A whole number at at, of at most 10 digits, ending where the JSON value does.
bool WholeNumber(std::string_view body, std::size_t at, std::int64_t& value) {
  const bool negative = at < body.size() && body[at] == '-';
  at += negative ? 1 : 0;
  value = 0;
  std::size_t digits = 0;
  while (at < body.size() && body[at] >= '0' && body[at] <= '9' && digits <= 10) {
    value = value * 10 + (body[at] - '0');
    ++at;
    ++digits;
  }
  value = negative ? -value : value;
  return digits >= 1 && digits <= 10 && at < body.size() &&
         std::string_view(" \t\r\n,}").find(body[at]) != std::string_view::npos;
}

}  // namespace

bool IsBoardFlightAnswer(std::string_view body) {
  const std::size_t first = body.find_first_not_of(" \t\r\n");
  const std::size_t last = body.find_last_not_of(" \t\r\n");
  if (first == std::string_view::npos || body[first] != '{' || body[last] != '}') {
    return false;
  }
  body = body.substr(first, last + 1 - first);
  std::size_t at = 0;
  if (!ValueOf(body, "\"id\"", 0, at) || body.size() < at + 34 || body[at] != '"' || body[at + 33] != '"' ||
      !std::all_of(body.begin() + static_cast<std::ptrdiff_t>(at) + 1,
                   body.begin() + static_cast<std::ptrdiff_t>(at) + 33,
                   [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); })) {
    return false;
  }
  std::int64_t distance = 0;
  std::int64_t place = 0;
  return ValueOf(body, "\"distance\"", 0, at) && WholeNumber(body, at, distance) && distance >= INT32_MIN &&
         distance <= INT32_MAX && ValueOf(body, "\"place\"", 0, at) && WholeNumber(body, at, place) && place >= 1 &&
         place <= INT32_MAX;
}

bool ParseBoardSeed(std::string_view body, std::uint64_t& seed) {
  std::size_t at = 0;
  if (!ValueOf(body, "\"seed\"", 0, at) || body.size() < at + 18 || body[at] != '"' || body[at + 17] != '"') {
    return false;
  }
  std::uint64_t value = 0;
  for (std::size_t i = at + 1; i < at + 17; ++i) {
    const char c = body[i];
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) {
      return false;
    }
    value = value << 4 | static_cast<std::uint64_t>(digit);
  }
  seed = value;
  return true;
}

bool ParseBoardTop(std::string_view body, SharedTop& top) {
  std::size_t at = 0;
  if (!ValueOf(body, "\"top\"", 0, at) || body[at] != '[') {
    return false;
  }
  SharedTop read;
  std::size_t from = at;
  while (read.count < SharedTop::kMost && ValueOf(body, "\"distance\"", from, at)) {
    // A flight that fell at once flies -1 m.
    const bool negative = body[at] == '-';
    at += negative ? 1 : 0;
    std::int64_t value = 0;
    std::size_t digits = 0;
    while (at < body.size() && body[at] >= '0' && body[at] <= '9' && digits < 10) {
      value = value * 10 + (body[at] - '0');
      ++at;
      ++digits;
    }
    if (digits == 0 || value > INT32_MAX) {
      return false;
    }
    read.distances[read.count++] = static_cast<std::int32_t>(negative ? -value : value);
    from = at;
  }
  top = read;
  return true;
}
