#include "app/web/board_timer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The browser under the board client: the page's clock, and its timers,
// which come off by the next of offsetsMs from the delay they were given
// (early below 0; never before the moment they were set).
struct Browser {
  struct Timer {
    double atMs;
    int token;
  };
  double nowMs = 0;
  std::vector<Timer> timers;
  std::vector<double> offsetsMs;
  std::size_t nextOffset = 0;
  std::size_t mostTimers = 0;
};

// A client with one errand every periodMs (the board's top is read every
// few seconds), working as the page's does: on each timer and on each
// answer, then asking for a wake-up at the next errand.
struct Client {
  static constexpr double kPeriodMs = 3000;
  WebBoardTimer timer;
  double dueMs = kPeriodMs;
  int done = 0;
  double latestMs = 0;  // the longest an errand waited past its time
};

void WakeIn(Client& client, Browser& browser, double ms) {
  int delayMs = -1;
  if (WantWakeUp(client.timer, browser.nowMs, ms, delayMs)) {
    const double offset = browser.offsetsMs[browser.nextOffset++ % browser.offsetsMs.size()];
    browser.timers.push_back({browser.nowMs + std::max(0.1, delayMs + offset), client.timer.token});
    browser.mostTimers = std::max(browser.mostTimers, browser.timers.size());
  }
}

void Work(Client& client, Browser& browser) {
  if (browser.nowMs >= client.dueMs) {
    client.latestMs = std::max(client.latestMs, browser.nowMs - client.dueMs);
    ++client.done;
    client.dueMs += Client::kPeriodMs;
  }
  WakeIn(client, browser, client.dueMs - browser.nowMs);
}

// Ten minutes of the page: its timers, and now and then an answer that
// works and a seed taken that asks to wake at once (overtaking the timer in
// hand, which then comes as an old one).
void RunTenMinutes(Client& client, Browser& browser) {
  constexpr double kEndMs = 600000 + Client::kPeriodMs / 2;
  double nextAnswerMs = 1234;
  WakeIn(client, browser, 0);
  for (int events = 0; events < 1000000; ++events) {
    const auto first =
        std::min_element(browser.timers.begin(), browser.timers.end(),
                         [](const Browser::Timer& a, const Browser::Timer& b) { return a.atMs < b.atMs; });
    if (first == browser.timers.end() || std::min(first->atMs, nextAnswerMs) > kEndMs) {
      return;
    }
    if (nextAnswerMs < first->atMs) {
      browser.nowMs = nextAnswerMs;
      nextAnswerMs += 7001;
      Work(client, browser);
      WakeIn(client, browser, 0);
      continue;
    }
    const Browser::Timer came = *first;
    browser.timers.erase(first);
    browser.nowMs = came.atMs;
    WakeUpCame(client.timer, came.token);
    Work(client, browser);
  }
  FAIL() << "the timers never stopped coming at " << browser.nowMs << " ms";
}

TEST(WebBoardTimer, TheChainOfWakeUpsGoesOnHoweverEarlyOrLateTheBrowserTimersCome) {
  struct Case {
    std::string what;
    std::vector<double> offsetsMs;
  };
  const std::vector<Case> cases = {
      {"on time", {0}},
      {"a little early", {-0.4, 0, -0.9}},
      {"early as a coarse clock makes them", {-1.66, 0, -1.2, -0.3, 0}},
      {"nearly a whole rounding early", {-1.99}},
      {"late", {4, 0, 16}},
      {"late in a hidden tab, or early", {1000, -1.66, 0, 250, -1.5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Client client;
    Browser browser;
    browser.offsetsMs = c.offsetsMs;
    RunTenMinutes(client, browser);
    const double latest = *std::max_element(c.offsetsMs.begin(), c.offsetsMs.end());
    EXPECT_EQ(client.done, 200);  // none missed in ten minutes
    EXPECT_LE(client.latestMs, std::max(latest, 0.0) + 1.0);
    // The old timers a seed overtook die out as they come.
    EXPECT_LE(browser.mostTimers, 3u);
    // And the timer in hand is one the browser will deliver.
    EXPECT_TRUE(std::any_of(browser.timers.begin(), browser.timers.end(),
                            [&](const Browser::Timer& t) { return t.token == client.timer.token; }));
  }
}

TEST(WebBoardTimer, OneTimerInHandAtATimeItsDelayRoundedUp) {
  WebBoardTimer timer;
  int delay = -1;
  ASSERT_TRUE(WantWakeUp(timer, 100, 2999.2, delay));
  EXPECT_EQ(delay, 3000);  // never sooner than asked
  const int first = timer.token;
  EXPECT_FALSE(WantWakeUp(timer, 100, 2999.2, delay)) << "no second timer for the same wake-up";
  EXPECT_FALSE(WantWakeUp(timer, 1000, 5000, delay)) << "none for a later one";
  ASSERT_TRUE(WantWakeUp(timer, 1000, -5, delay));
  EXPECT_EQ(delay, 0);
  const int second = timer.token;
  EXPECT_NE(second, first);

  WakeUpCame(timer, first);  // overtaken: the one in hand still comes
  EXPECT_FALSE(WantWakeUp(timer, 1000, 10, delay));
  WakeUpCame(timer, second);
  ASSERT_TRUE(WantWakeUp(timer, 1000, 1e9, delay));
  EXPECT_EQ(delay, static_cast<int>(WebBoardTimer::kLongestMs));
}

}  // namespace
