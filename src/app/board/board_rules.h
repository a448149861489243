// What a game that sends its flights to a shared board decides alone,
// whatever carries its requests: which answers end a flight's sending and
// which call for another try, how long to wait before it, and what the
// board's answers say. No machine under it: the desktop and the page share it.
#pragma once

#include <cstdint>
#include <string_view>

// What a sent flight's answer means for its copy in the outbox.
enum class SendVerdict {
  Sent,   // 200 or 201 with the board's answer: kept on the board (or kept already)
  Retry,  // no answer, 5xx, 429, 404, or an answer that is not the board's
  Drop,   // any other answer: the board will never take it
};

// status: the HTTP status, 0 when no answer came; body: the answer's.
// A captive portal or a proxy can answer 2xx or 3xx in the board's place,
// so only the board's own answer ends a sending. A 404 is tried again: the
// board's operator may make the board after the stand has flown on it.
SendVerdict VerdictOf(int status, std::string_view body);

// The board's answer to any request on a board it has not made: 404 with
// {"error": "no such board"}.
bool SaysNoSuchBoard(int status, std::string_view body);

// The board's answer to a flight it keeps, {"id": "<32 hex digits>",
// "distance": N, "place": N}, and nothing else.
bool IsBoardFlightAnswer(std::string_view body);

// The wait before the next try after failures (1 or more) in a row: one
// second doubling to five minutes, each wait from 3/4 to 5/4 of that by
// jitter (any number), so stands that lost the board together do not come
// back together.
constexpr std::int64_t kFirstRetryMs = 1000;
constexpr std::int64_t kLongestRetryMs = 5 * 60 * 1000;
std::int64_t RetryAfterMs(int failures, std::uint32_t jitter);

// The seed in a seeds answer, {"seed": "<16 hex digits>", ...}.
bool ParseBoardSeed(std::string_view body, std::uint64_t& seed);

// The board's ten best, as its top answer lists them, or word that the
// board has not been made (no rows then).
struct SharedTop {
  static constexpr int kMost = 10;
  int count = 0;
  std::int32_t distances[kMost] = {};
  bool noSuchBoard = false;
};

// The distances of a top answer, {"board": ..., "top": [{"id", "distance",
// "at"}, ...], ...}, in its order, whatever other members it has; false
// when it is not one.
bool ParseBoardTop(std::string_view body, SharedTop& top);
