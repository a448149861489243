/*
 * Tests the web board outbox: the stored text form of queued flights, the merge of one tab's
 * outbox with what other tabs stored, and the bounds on flight count and bytes. Test flights are
 * named with their time first, which orders them in a merge. Their bytes hold a newline, a space
 * and a zero byte, to check that the text form keeps every byte.
 */
#include "app/web/board_outbox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A flight named for its time, with its bytes made of tag (a newline and a
// space among them, as a replay's bytes may hold).
WebBoardFlight Flight(long long ms, char tag, bool stored, std::size_t size = 6) {
  WebBoardFlight flight;
  // The name is the time, a dash and 32 copies of tag, so a and newA share a name.
  flight.name = std::to_string(ms) + "-" + std::string(32, tag);
  flight.bytes.assign(size, static_cast<std::uint8_t>(tag));
  // These writes need a size of at least 3. A size of 3 leaves no tag bytes at all.
  flight.bytes[0] = '\n';
  flight.bytes[1] = ' ';
  flight.bytes[2] = 0;
  flight.stored = stored;
  return flight;
}

std::vector<std::string> Names(const std::deque<WebBoardFlight>& outbox) {
  std::vector<std::string> names;
  for (const WebBoardFlight& flight : outbox) {
    names.push_back(flight.name);
  }
  return names;
}

TEST(WebBoardOutbox, TextKeepsEveryByteAndReadsBackMarkedStored) {
  const std::deque<WebBoardFlight> outbox = {Flight(1700000000000, 'a', false), Flight(1700000001000, 'b', false, 3)};
  const std::string text = OutboxText(outbox);
  const std::deque<WebBoardFlight> read = ReadOutbox(text);
  ASSERT_EQ(Names(read), Names(outbox));
  EXPECT_EQ(read[0].bytes, outbox[0].bytes);
  EXPECT_EQ(read[1].bytes, outbox[1].bytes);
  // Both were written as not stored, yet everything read back is marked stored.
  EXPECT_TRUE(read[0].stored && read[1].stored);
  EXPECT_EQ(OutboxText(read), text);
  // A tail cut short, or damaged, is left out; what comes before it stays.
  EXPECT_EQ(Names(ReadOutbox(text.substr(0, text.size() - 1))), Names({outbox[0]}));
  // A broken record after a good one still gives just the good one.
  EXPECT_EQ(Names(ReadOutbox(OutboxText({outbox[0]}) + "x 1z\nq")), Names({outbox[0]}));
}

// Tabs A and B of one page share the stored outbox: a is A's flight, b
// and c are B's, o one both read when they opened; c and newA are not
// stored yet.
TEST(WebBoardOutbox, AMergeKeepsWhatOtherTabsStoredAndDropsOnlyWhatThisOneRemoved) {
  const WebBoardFlight o = Flight(1600000000000, 'o', true);
  const WebBoardFlight a = Flight(1700000000000, 'a', true);
  const WebBoardFlight b = Flight(1700000005000, 'b', true);
  const WebBoardFlight c = Flight(1700000009000, 'c', false);
  // Same name as a but not marked stored: the flight as this tab holds it before storing.
  const WebBoardFlight newA = Flight(1700000000000, 'a', false);
  struct Case {
    std::string what;
    std::deque<WebBoardFlight> stored;
    std::deque<WebBoardFlight> mine;
    std::vector<std::string> removed;
    std::deque<WebBoardFlight> merged;
  };
  // A flight this tab holds marked stored, but no longer in storage, has been sent by another tab
  // and is not put back. In the refusal case, removing o from stored o, a, b and adding this tab's
  // c gives a, b, c.
  const std::vector<Case> cases = {
      {"the first flight stored", {}, {c}, {}, {c}},
      {"another tab's flights kept when this one sends its own", {a, b}, {}, {a.name}, {b}},
      {"a new flight put among the stored ones by its time", {o, c}, {newA}, {}, {o, a, c}},
      {"a flight another tab sent is not put back", {b}, {o, b}, {}, {b}},
      {"one this tab refused goes while another tab's new one comes", {o, a, b}, {o, c}, {o.name}, {a, b, c}},
      {"a flight stored twice is kept once", {c}, {c}, {}, {c}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    std::vector<std::string> dropped;
    const std::deque<WebBoardFlight> merged = MergeOutbox(OutboxText(k.stored), k.mine, k.removed, dropped);
    EXPECT_EQ(Names(merged), Names(k.merged));
    EXPECT_EQ(OutboxText(merged), OutboxText(k.merged));
    // None of these cases reaches a bound, so nothing is reported dropped.
    EXPECT_TRUE(dropped.empty());
  }
}

TEST(WebBoardOutbox, TheMergeStaysWithinTheBoundsDroppingTheOldestWhoseverTheyAre) {
  struct Case {
    std::string what;
    std::size_t othersStored;  // another tab's flights, older than this tab's
    std::size_t mine;
    std::size_t size;
    std::size_t kept;
  };
  const std::size_t most = WebBoardFlight::kMostFlights;
  // A tenth of the byte bound per flight means ten such flights fit, so the last case's 12 lose
  // their two oldest.
  const std::size_t big = WebBoardFlight::kMostBytes / 10;
  const std::vector<Case> cases = {
      {"at the most flights", most - 1, 1, 6, most},
      {"one over the most flights", most, 1, 6, most},
      {"over with this tab's alone", 0, most + 3, 6, most},
      {"over the most bytes", 6, 6, big, 10},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    std::deque<WebBoardFlight> stored, mine;
    for (std::size_t i = 0; i < k.othersStored + k.mine; ++i) {
      // Times rise with i, so another tab's flights are always the oldest and are dropped first
      // when over a bound.
      const WebBoardFlight flight = Flight(1700000000000 + static_cast<long long>(i), 'x', false, k.size);
      (i < k.othersStored ? stored : mine).push_back(flight);
    }
    std::vector<std::string> dropped;
    const std::deque<WebBoardFlight> merged = MergeOutbox(OutboxText(stored), mine, {}, dropped);
    ASSERT_EQ(merged.size(), k.kept);
    EXPECT_EQ(dropped.size(), k.othersStored + k.mine - k.kept);
    // The oldest are dropped, so the survivors start at index othersStored + mine - kept. With
    // most + 3 of this tab's flights, that is index 3.
    const std::size_t firstKept = k.othersStored + k.mine - k.kept;
    EXPECT_EQ(merged.front().name, Flight(1700000000000 + static_cast<long long>(firstKept), 'x', false).name);
    if (!dropped.empty()) {
      // The first dropped name is the oldest flight's.
      EXPECT_EQ(dropped.front(), Flight(1700000000000, 'x', false).name);
    }
  }
}

}  // namespace
