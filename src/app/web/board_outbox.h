// The page's flights not yet answered by the shared board, as its storage
// keeps them ("__outbox.dat"). Every tab of the page shares that one text:
// a tab that stores its outbox merges it with what the others stored since
// it last looked, so none of them loses another's flights. Plain data and
// text, no browser under it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

struct WebBoardFlight {
  static constexpr std::size_t kMostFlights = 200;
  static constexpr std::size_t kMostBytes = 1u << 20;  // the page's storage is a few MB in all

  std::string name;  // "<ms since 1970>-<32 hex digits of the id>"
  std::vector<std::uint8_t> bytes;
  int failures = 0;
  double dueMs = 0;
  bool stored = false;  // in the stored outbox when this tab last read or wrote it
};

// "<name> <length>\n<bytes>" for each flight, in order.
std::string OutboxText(const std::deque<WebBoardFlight>& outbox);

// The flights of an outbox's text, marked stored; a damaged or cut tail is
// left out.
std::deque<WebBoardFlight> ReadOutbox(std::string_view text);

// Drops the oldest flights (the front) until the outbox is within the
// bounds; their names go to dropped.
void TrimOutbox(std::deque<WebBoardFlight>& outbox, std::vector<std::string>& dropped);

// The outbox to store over `stored`, the text as other tabs may have left
// it: what is stored there but for the names this tab removed (sent or
// refused), with this tab's flights not stored yet added; oldest first by
// the time in their names, trimmed to the bounds.
std::deque<WebBoardFlight> MergeOutbox(std::string_view stored, const std::deque<WebBoardFlight>& mine,
                                       const std::vector<std::string>& removed, std::vector<std::string>& dropped);
