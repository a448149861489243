// The page as a client of a shared board, as the desktop's worker is but
// with the browser's fetch: the next flight's seed asked for while the
// title or a flight runs, every flight flown on one of its seeds sent, and
// the board's ten best read for the title. Nothing waits on an answer: each
// comes back in a callback of its own between frames. Flights not answered
// yet wait in the page's storage ("__outbox.dat", shared by the page's
// tabs) and are tried again with growing waits, across reloads too.
#pragma once

#include <cstdint>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "app/board/board_rules.h"
#include "app/web/board_outbox.h"
#include "app/web/board_timer.h"

struct WebBoard {
  static constexpr double kSeedLifeMs = 50 * 60 * 1000;
  static constexpr double kTopGapMs = 3000;
  static constexpr double kTopFreshMs = 30000;

  std::string address;  // empty: no board, nothing ever fetched
  bool seedReady = false;
  std::uint64_t seed = 0;
  double seedAtMs = 0;
  std::deque<std::uint64_t> seedsGiven;
  std::deque<WebBoardFlight> outbox;
  std::vector<std::string> removed;  // names sent or dropped here, still to go from the stored outbox
  bool topKnown = false;
  SharedTop top;             // or, with top.noSuchBoard, the board's word that it is not made
  bool noSuchBoard = false;  // the board's last word on itself, reported once

  bool seedAsking = false;
  bool topAsking = false;
  std::string sending;  // the flight under way, empty for none
  int seedFailures = 0;
  double seedDueMs = 0;
  int topFailures = 0;
  double topDueMs = 0;
  double lastTopMs = -1e18;
  WebBoardTimer timer;
  std::minstd_rand jitter{std::random_device{}()};
};

// Reads the outbox and starts asking; the board must stay where it is while
// the page runs.
void StartWebBoard(WebBoard& board, std::string address);
bool TakeWebBoardSeed(WebBoard& board, std::uint64_t& seed);
// A finished flight's replay: queued when its seed is one the board gave.
void WebBoardFlightEnded(WebBoard& board, const std::vector<std::uint8_t>& replay);
