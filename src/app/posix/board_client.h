// The game as a client of a shared board: a worker thread asks the board
// for the next flight's seed, sends each flight flown with one of its seeds
// and reads the board's ten best, so no frame ever waits on the network.
// The frame's side only takes a ready seed, hands a finished flight over
// and reads the last top it saw. What is not answered yet waits in the
// outbox and is tried again with growing waits, across restarts too.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/board/board_rules.h"
#include "app/posix/outbox.h"

struct BoardRequest {
  const char* method = "GET";
  std::string url;
  const std::vector<std::uint8_t>* body = nullptr;  // POST: sent as application/octet-stream
  // Set: the game is ending, and the request is given up at once.
  const std::atomic<bool>* abandon = nullptr;
};

struct BoardReply {
  int status = 0;  // 0: no answer (no connection, a timeout)
  std::string body;
};

// Carries one request and waits for its answer (on the worker's thread).
using BoardTransport = std::function<BoardReply(const BoardRequest&)>;

struct BoardClient {
  static constexpr std::int64_t kSeedLifeMs = 50 * 60 * 1000;  // a fresh one after this (the board's last a day)
  static constexpr std::int64_t kTopGapMs = 3000;              // between reads of the top, at least
  static constexpr std::int64_t kTopFreshMs = 30000;           // other stands' flights show within this
  static constexpr int kSeedsRemembered = 64;                  // handed to flights, for telling theirs apart

  // address: the board's, as the settings give it; outboxFolder: where
  // unanswered flights wait.
  BoardClient(std::string address, std::string outboxFolder, BoardTransport transport);
  ~BoardClient();
  BoardClient(const BoardClient&) = delete;
  BoardClient& operator=(const BoardClient&) = delete;

  // Starts the worker; without it nothing is sent unless Work is called.
  void Start();

  // The frame's side. A seed the board handed out, when one is ready.
  bool TakeSeed(std::uint64_t& seed);
  // A finished flight's replay: sent when its seed is one TakeSeed gave.
  void FlightEnded(const std::vector<std::uint8_t>& replay);
  // The board's ten best as last read, or word that the board has not been
  // made (top.noSuchBoard); false while the board is not known to answer.
  bool Top(SharedTop& top);

  // One round of the worker's work at nowMs (a steady clock): the flights
  // handed over into the outbox, a seed, the due flights, the top. Returns
  // how long until the next is due.
  std::int64_t Work(std::int64_t nowMs);
  // How many flights wait for an answer (tests, with no worker running).
  int Waiting();

  std::string address;
  BoardTransport transport;

 private:
  void Loop();
  void SendDue(std::int64_t nowMs);
  // A request had no answer: the title goes back to the local table.
  void Unreachable(std::int64_t nowMs);
  // The board answered that it has not been made: the title says so.
  void NoSuchBoard();
  // The board answered as one that exists: after a "no such board", what
  // waited for it goes now.
  void BoardExists(std::int64_t nowMs);

  std::mutex mutex;  // guards everything the frame's side touches
  std::condition_variable wake;
  bool seedReady = false;
  std::uint64_t seed = 0;
  std::int64_t seedAtMs = 0;
  std::deque<std::uint64_t> seedsGiven;
  std::deque<OutboxFlight> handed;  // by the frame, not yet in the outbox
  bool topKnown = false;
  SharedTop top;
  bool ending = false;
  std::atomic<bool> abandon{false};  // ending, for a request under way
  bool woken = false;

  // The worker's own.
  Outbox outbox;
  std::minstd_rand jitter;
  bool strangerTold = false;  // a 2xx or 3xx not from the board was reported
  bool noSuchBoard = false;   // the board's last word on itself, reported once
  int seedFailures = 0;
  std::int64_t seedDueMs = 0;
  int topFailures = 0;
  std::int64_t topDueMs = 0;
  std::int64_t lastTopMs = INT64_MIN / 2;
  std::thread worker;
};
