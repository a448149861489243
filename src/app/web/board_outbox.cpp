/*
 * Converts the page's stored outbox to and from text and merges this tab's flights with what other
 * tabs left there. MergeOutbox parses the stored text with ReadOutbox, removes the names this tab
 * sent or dropped, and adds this tab's unstored flights. It then sorts by the time at the head of
 * each name and trims with TrimOutbox; OutboxText gives the text to store back.
 */
#include "app/web/board_outbox.h"

#include <algorithm>

namespace {

// The ms at the head of a flight's name; names without one sort first.
std::uint64_t NamedTime(const std::string& name) {
  std::uint64_t ms = 0;
  // At most 19 digits are read, so the value stays below 2^64. For "12-ab" the loop stops at '-'
  // and gives 12.
  for (std::size_t i = 0; i < name.size() && i < 19 && name[i] >= '0' && name[i] <= '9'; ++i) {
    ms = ms * 10 + static_cast<std::uint64_t>(name[i] - '0');
  }
  return ms;
}

bool Holds(const std::deque<WebBoardFlight>& outbox, const std::string& name) {
  return std::any_of(outbox.begin(), outbox.end(), [&](const WebBoardFlight& flight) { return flight.name == name; });
}

}  // namespace

std::string OutboxText(const std::deque<WebBoardFlight>& outbox) {
  std::string text;
  for (const WebBoardFlight& flight : outbox) {
    text += flight.name + " " + std::to_string(flight.bytes.size()) + "\n";
    text.append(flight.bytes.begin(), flight.bytes.end());
  }
  return text;
}

std::deque<WebBoardFlight> ReadOutbox(std::string_view text) {
  std::deque<WebBoardFlight> outbox;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::size_t space = text.find(' ');
    // A header must have its space before its newline, within the first 200 characters. Otherwise
    // the rest is treated as damaged and the flights read so far are kept.
    if (end == std::string_view::npos || space > end || end > 200) {
      break;
    }
    std::size_t length = 0;
    for (std::size_t i = space + 1; i < end; ++i) {
      // Checking the running length before each multiply keeps it from overflowing. A non-digit or
      // a length past the byte bound ends the read.
      if (text[i] < '0' || text[i] > '9' || length > WebBoardFlight::kMostBytes) {
        return outbox;
      }
      length = length * 10 + static_cast<std::size_t>(text[i] - '0');
    }
    // A body shorter than its header says is a cut tail and is left out.
    if (text.size() - end - 1 < length) {
      break;
    }
    WebBoardFlight flight;
    flight.name = std::string(text.substr(0, space));
    flight.bytes.assign(text.begin() + end + 1, text.begin() + end + 1 + length);
    flight.stored = true;
    outbox.push_back(std::move(flight));
    text.remove_prefix(end + 1 + length);
  }
  return outbox;
}

void TrimOutbox(std::deque<WebBoardFlight>& outbox, std::vector<std::string>& dropped) {
  std::size_t bytes = 0;
  for (const WebBoardFlight& flight : outbox) {
    bytes += flight.bytes.size();
  }
  // Flights are dropped from the front, so after MergeOutbox's sort the oldest by name go first.
  while (outbox.size() > WebBoardFlight::kMostFlights || bytes > WebBoardFlight::kMostBytes) {
    bytes -= outbox.front().bytes.size();
    dropped.push_back(std::move(outbox.front().name));
    outbox.pop_front();
  }
}

std::deque<WebBoardFlight> MergeOutbox(std::string_view stored, const std::deque<WebBoardFlight>& mine,
                                       const std::vector<std::string>& removed, std::vector<std::string>& dropped) {
  std::deque<WebBoardFlight> merged = ReadOutbox(stored);
  std::erase_if(merged, [&](const WebBoardFlight& flight) {
    return std::find(removed.begin(), removed.end(), flight.name) != removed.end();
  });
  // A flight this tab stored before and no longer finds there was sent by
  // another tab, which had read it too: it is not put back.
  for (const WebBoardFlight& flight : mine) {
    // Holds stops a flight another tab already stored from being added a second time.
    if (!flight.stored && !Holds(merged, flight.name)) {
      merged.push_back(flight);
    }
  }
  for (WebBoardFlight& flight : merged) {
    flight.stored = true;
  }
  // The sort is stable, so flights with equal times, including all names without digits (time 0),
  // keep their order.
  std::stable_sort(merged.begin(), merged.end(), [](const WebBoardFlight& a, const WebBoardFlight& b) {
    return NamedTime(a.name) < NamedTime(b.name);
  });
  TrimOutbox(merged, dropped);
  return merged;
}
