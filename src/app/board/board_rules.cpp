/*
 * Reads a shared board's HTTP answers by scanning JSON text in place, and decides what a flight's
 * sending should do next. VerdictOf relies on IsBoardFlightAnswer. SaysNoSuchBoard and
 * ParseBoardTop walk one object's members with MemberOf, which steps over other values with
 * ValueEnd and StringEnd. ValueOf, by contrast, finds a key anywhere in the text. Every function
 * reads only its arguments, and ParseBoardSeed and ParseBoardTop write their outputs only on
 * success.
 */
#include "app/board/board_rules.h"

#include <algorithm>

SendVerdict VerdictOf(int status, std::string_view body) {
  // Only the board's own answer ends the sending; a 200 with any other body falls through to Retry
  // below.
  if ((status == 200 || status == 201) && IsBoardFlightAnswer(body)) {
    return SendVerdict::Sent;
  }
  // Any status not listed here, such as 400, 401 or 403, gives Drop.
  if (status == 0 || (status >= 200 && status <= 399) || status == 404 || status == 429 ||
      (status >= 500 && status <= 599)) {
    return SendVerdict::Retry;
  }
  return SendVerdict::Drop;
}

std::int64_t RetryAfterMs(int failures, std::uint32_t jitter) {
  std::int64_t base = kFirstRetryMs;
  // Doubles failures-1 times and stops once base reaches the cap: 3 failures give 4000, while 10
  // overshoot to 512000, which the min below cuts to 300000. Zero or negative failures leave 1000.
  for (int i = 1; i < failures && base < kLongestRetryMs; ++i) {
    base *= 2;
  }
  base = std::min(base, kLongestRetryMs);
  const std::int64_t spread = base / 2;
  // The result lies between base-spread/2 and base+spread/2. For base 4000, spread is 2000, giving
  // 3000 plus jitter mod 2001, so 3000 to 5000.
  return base - spread / 2 + static_cast<std::int64_t>(jitter % static_cast<std::uint32_t>(spread + 1));
}

namespace {

// The text after "key": and any blanks.
bool ValueOf(std::string_view body, std::string_view key, std::size_t from, std::size_t& at) {
  // Takes the key's first occurrence from `from`, at any depth of the text, not only as a member
  // of one object.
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
  // Reads up to 11 digits, so an 11-digit run is seen and refused below while value still fits in
  // int64.
  while (at < body.size() && body[at] >= '0' && body[at] <= '9' && digits <= 10) {
    value = value * 10 + (body[at] - '0');
    ++at;
    ++digits;
  }
  value = negative ? -value : value;
  // A blank, comma or closing brace must follow the number inside body, so a number at the very
  // end of body is refused.
  return digits >= 1 && digits <= 10 && at < body.size() &&
         std::string_view(" \t\r\n,}").find(body[at]) != std::string_view::npos;
}

constexpr std::size_t kNone = std::string_view::npos;

std::size_t SkipBlanks(std::string_view body, std::size_t at) {
  const std::size_t found = body.find_first_not_of(" \t\r\n", at);
  return found == kNone ? body.size() : found;
}

// One past the string that opens at at, escapes and all.
std::size_t StringEnd(std::string_view body, std::size_t at) {
  for (std::size_t i = at + 1; i < body.size(); ++i) {
    if (body[i] == '\\') {
      // A backslash skips the next character, so an escaped quote does not end the string; an
      // unclosed string gives kNone.
      ++i;
    } else if (body[i] == '"') {
      return i + 1;
    }
  }
  return kNone;
}

// One past the JSON value that starts at at, nested ones whole (strings
// inside them may hold brackets), or kNone when it does not end.
std::size_t ValueEnd(std::string_view body, std::size_t at) {
  if (at >= body.size()) {
    return kNone;
  }
  if (body[at] == '"') {
    return StringEnd(body, at);
  }
  if (body[at] != '{' && body[at] != '[') {
    const std::size_t end = body.find_first_of(" \t\r\n,]}", at);
    // An empty scalar, such as a comma right at at, gives kNone; a scalar running to the end of
    // body ends at body.size().
    return end == at ? kNone : end == kNone ? body.size() : end;
  }
  int depth = 0;
  for (std::size_t i = at; i < body.size();) {
    const char c = body[i];
    if (c == '"') {
      i = StringEnd(body, i);
      if (i == kNone) {
        return kNone;
      }
      continue;
    }
    // Brackets of either kind count alike, and the value ends at the one that brings depth back to
    // zero.
    depth += c == '{' || c == '[' ? 1 : c == '}' || c == ']' ? -1 : 0;
    ++i;
    if (depth == 0) {
      return i;
    }
  }
  return kNone;
}

// Where the value of the member named key starts, in the object that
// opens at object; its own members only, never a nested object's.
bool MemberOf(std::string_view body, std::size_t object, std::string_view key, std::size_t& at) {
  if (object >= body.size() || body[object] != '{') {
    return false;
  }
  std::size_t i = SkipBlanks(body, object + 1);
  // The loop stops at '}' or anything other than a quoted name, so an empty object or an absent
  // key gives false.
  while (i < body.size() && body[i] == '"') {
    const std::size_t nameEnd = StringEnd(body, i);
    if (nameEnd == kNone) {
      return false;
    }
    // Names are compared as written, with the quotes dropped and escapes left undecoded.
    const std::string_view name = body.substr(i + 1, nameEnd - i - 2);
    i = SkipBlanks(body, nameEnd);
    if (i >= body.size() || body[i] != ':') {
      return false;
    }
    i = SkipBlanks(body, i + 1);
    if (name == key) {
      at = i;
      return i < body.size();
    }
    i = ValueEnd(body, i);
    if (i == kNone) {
      return false;
    }
    i = SkipBlanks(body, i);
    if (i >= body.size() || body[i] != ',') {
      return false;
    }
    i = SkipBlanks(body, i + 1);
  }
  return false;
}

}  // namespace

bool SaysNoSuchBoard(int status, std::string_view body) {
  std::size_t at = 0;
  if (status != 404 || !MemberOf(body, SkipBlanks(body, 0), "error", at)) {
    return false;
  }
  const std::size_t end = ValueEnd(body, at);
  // Compares the raw value, quotes included, so only that exact string matches.
  return end != kNone && body.substr(at, end - at) == "\"no such board\"";
}

bool IsBoardFlightAnswer(std::string_view body) {
  const std::size_t first = body.find_first_not_of(" \t\r\n");
  const std::size_t last = body.find_last_not_of(" \t\r\n");
  if (first == std::string_view::npos || body[first] != '{' || body[last] != '}') {
    return false;
  }
  body = body.substr(first, last + 1 - first);
  std::size_t at = 0;
  // The id needs quotes at at and at+33 with 32 lowercase hex digits between them; uppercase
  // digits fail.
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
  // Reads sixteen lowercase hex digits, most significant first: 00000000000000ff gives 255.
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
  // top must be a member of the outermost object; a true result from MemberOf guarantees at lies
  // inside body.
  if (!MemberOf(body, SkipBlanks(body, 0), "top", at) || body[at] != '[') {
    return false;
  }
  SharedTop read;
  std::size_t i = SkipBlanks(body, at + 1);
  while (i < body.size() && body[i] != ']') {
    // Rows past the tenth are only stepped over.
    if (read.count < SharedTop::kMost) {
      std::int64_t distance = 0;
      // Each counted row must be an object with a distance member in the int32 range, or the whole
      // answer is refused.
      if (!MemberOf(body, i, "distance", at) || !WholeNumber(body, at, distance) || distance < INT32_MIN ||
          distance > INT32_MAX) {
        return false;
      }
      read.distances[read.count++] = static_cast<std::int32_t>(distance);
    }
    i = ValueEnd(body, i);
    if (i == kNone) {
      return false;
    }
    i = SkipBlanks(body, i);
    if (i < body.size() && body[i] == ',') {
      i = SkipBlanks(body, i + 1);
    } else if (i >= body.size() || body[i] != ']') {
      return false;
    }
  }
  if (i >= body.size()) {
    return false;  // the list never closed: a cut answer
  }
  // read starts fresh, so success also clears top.noSuchBoard and any earlier rows; an empty list
  // gives count 0.
  top = read;
  return true;
}
