/*
 * Runs a background client for the shared board, so no frame waits on the network. The worker
 * thread's Loop calls Work over and over on a steady clock, and between rounds it sleeps on the
 * condition variable. It wakes when the returned wait runs out or when the frame's side sets
 * woken. The frame's side (TakeSeed, FlightEnded, Top, Waiting) touches only fields that are
 * guarded by the mutex. Work first moves queued flights into the outbox, then fetches a seed,
 * sends the due flights and reads the top, each on its own retry schedule. Unreachable,
 * NoSuchBoard and BoardExists move those schedules when the board's answers change.
 */
#include "app/posix/board_client.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "app/plat/files.h"
#include "replay/replay_file.h"

namespace {

// Kept far below INT64_MAX, so that next - nowMs in Work cannot overflow.
constexpr std::int64_t kNever = INT64_MAX / 4;

// Scheduling uses the steady clock, so changes to the wall clock do not shift the due times.
std::int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Used only to name outbox entries.
std::int64_t WallMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

BoardClient::BoardClient(std::string boardAddress, std::string outboxFolder, BoardTransport carrier)
    : address(std::move(boardAddress)),
      transport(std::move(carrier)),
      outbox(std::move(outboxFolder)),
      jitter(std::random_device{}()) {}

BoardClient::~BoardClient() {
  {
    // ending is set under the mutex, so Loop's wait predicate cannot miss it.
    std::lock_guard<std::mutex> hold(mutex);
    ending = true;
  }
  // Lets a transport call already under way give up, so the join below does not wait on the
  // network.
  abandon = true;
  wake.notify_all();
  if (worker.joinable()) {
    worker.join();
  }
}

void BoardClient::Start() {
  // The thread captures this, and the destructor joins it. Calling Start a second time would
  // assign to a joinable std::thread, which terminates the program.
  worker = std::thread([this] { Loop(); });
}

void BoardClient::Loop() {
  std::unique_lock<std::mutex> hold(mutex);
  while (!ending) {
    // The lock is released for the whole round, so the frame's calls are never blocked behind a
    // request.
    hold.unlock();
    const std::int64_t waitMs = Work(SteadyMs());
    hold.lock();
    // A wait of 0 becomes 1 ms, so a round that finds work already due still pauses briefly
    // instead of spinning.
    wake.wait_for(hold, std::chrono::milliseconds(std::max<std::int64_t>(waitMs, 1)),
                  [this] { return ending || woken; });
    // Cleared here, so a wake that was already served does not cut the next wait short.
    woken = false;
  }
  // Flights handed over at the very end still reach the disk.
  std::deque<OutboxFlight> last = std::move(handed);
  hold.unlock();
  for (OutboxFlight& flight : last) {
    outbox.Add(std::move(flight.name), std::move(flight.bytes));
  }
}

bool BoardClient::TakeSeed(std::uint64_t& out) {
  {
    std::lock_guard<std::mutex> hold(mutex);
    if (!seedReady) {
      return false;
    }
    // Each seed is handed out once, and a later call returns false until the worker fetches
    // another.
    seedReady = false;
    out = seed;
    seedsGiven.push_back(seed);
    // The deque holds at most 64 seeds; adding a 65th drops the oldest, and flights on that seed
    // are no longer sent.
    if (seedsGiven.size() > kSeedsRemembered) {
      seedsGiven.pop_front();
    }
    woken = true;
  }
  wake.notify_all();  // for the next one
  return true;
}

void BoardClient::FlightEnded(const std::vector<std::uint8_t>& replay) {
  Replay read;
  std::string reason;
  // A replay that cannot be read is dropped, and nothing is reported.
  if (!ReadReplay(replay.data(), replay.size(), read, reason)) {
    return;
  }
  {
    std::lock_guard<std::mutex> hold(mutex);
    if (std::find(seedsGiven.begin(), seedsGiven.end(), read.seed) == seedsGiven.end()) {
      return;  // flown on a seed of the machine's own: kept here only
    }
    OutboxFlight flight;
    flight.name = OutboxName(WallMs(), read.id);
    // The bytes are copied, so the caller's buffer may be reused.
    flight.bytes = replay;
    handed.push_back(std::move(flight));
    woken = true;
  }
  wake.notify_all();
}

bool BoardClient::Top(SharedTop& out) {
  std::lock_guard<std::mutex> hold(mutex);
  if (topKnown) {
    out = top;
  }
  return topKnown;
}

int BoardClient::Waiting() {
  std::lock_guard<std::mutex> hold(mutex);
  // handed and the outbox never hold the same flight, because Work swaps handed out wholesale
  // before adding it.
  return static_cast<int>(handed.size() + outbox.flights.size());
}

std::int64_t BoardClient::Work(std::int64_t nowMs) {
  std::deque<OutboxFlight> arrived;
  bool needSeed = false;
  {
    std::lock_guard<std::mutex> hold(mutex);
    // The swap empties handed in one step, so flights that arrive during this round wait for the
    // next one.
    arrived.swap(handed);
    // With kSeedLifeMs at 50 minutes, a seed fetched at 0 ms is thrown away at any round after
    // 3,000,000 ms.
    if (seedReady && nowMs - seedAtMs > kSeedLifeMs) {
      seedReady = false;  // the board would refuse it by now
    }
    needSeed = !seedReady;
  }
  for (OutboxFlight& flight : arrived) {
    // Newly arrived flights are due at once, so SendDue tries them in this same round.
    flight.dueMs = nowMs;
    outbox.Add(std::move(flight.name), std::move(flight.bytes));
  }
  outbox.WriteWaiting();

  if (needSeed && nowMs >= seedDueMs) {
    const BoardReply reply = transport({"POST", address + "/seeds", nullptr, &abandon});
    std::uint64_t got = 0;
    // A seed counts only when the status is 201 and the body parses; any other reply backs off
    // through seedDueMs.
    if (reply.status == 201 && ParseBoardSeed(reply.body, got)) {
      {
        std::lock_guard<std::mutex> hold(mutex);
        seedReady = true;
        seed = got;
        seedAtMs = nowMs;
        seedFailures = 0;
      }
      BoardExists(nowMs);
    } else {
      seedDueMs = nowMs + RetryAfterMs(++seedFailures, jitter());
      if (reply.status == 0) {
        Unreachable(nowMs);
      } else if (SaysNoSuchBoard(reply.status, reply.body)) {
        NoSuchBoard();
      }
    }
  }

  SendDue(nowMs);

  // The first test follows the retry schedule, and the second enforces the minimum gap. For
  // example, if BoardExists pulls topDueMs to now but the last read was 1000 ms ago, the read
  // waits 2000 ms more.
  if (nowMs >= topDueMs && nowMs - lastTopMs >= kTopGapMs) {
    lastTopMs = nowMs;
    const BoardReply reply = transport({"GET", address + "/top?n=10", nullptr, &abandon});
    SharedTop read;
    const bool ok = reply.status == 200 && ParseBoardTop(reply.body, read);
    // Not made yet is an answer too: read again as often, to see it made.
    const bool none = !ok && SaysNoSuchBoard(reply.status, reply.body);
    if (ok) {
      {
        std::lock_guard<std::mutex> hold(mutex);
        topKnown = true;
        top = read;
      }
      BoardExists(nowMs);
    } else if (none) {
      NoSuchBoard();
    } else {
      std::lock_guard<std::mutex> hold(mutex);
      topKnown = false;
    }
    // A readable top and a "no such board" both reset the failures and read again after 30 s.
    // Every other reply backs off further each time.
    topFailures = ok || none ? 0 : topFailures + 1;
    topDueMs = nowMs + (ok || none ? kTopFreshMs : RetryAfterMs(topFailures, jitter()));
  }

  std::int64_t next = kNever;
  {
    std::lock_guard<std::mutex> hold(mutex);
    if (!seedReady) {
      next = std::min(next, seedDueMs);
    }
  }
  for (const OutboxFlight& flight : outbox.flights) {
    next = std::min(next, flight.dueMs);
  }
  // With lastTopMs 10000 and topDueMs 10500, the top asks to be woken at 13000.
  next = std::min(next, std::max(topDueMs, lastTopMs + kTopGapMs));
  if (!outbox.WriteWaiting()) {
    next = std::min(next, nowMs + 3000);  // the folder may take them later
  }
  // When something is already overdue the result is 0, and Loop turns that into 1 ms.
  return std::max<std::int64_t>(next - nowMs, 0);
}

void BoardClient::Unreachable(std::int64_t nowMs) {
  {
    std::lock_guard<std::mutex> hold(mutex);
    topKnown = false;
  }
  // Read again (with the top's own waits) to learn when it is back.
  topDueMs = std::min(topDueMs, nowMs);
}

void BoardClient::NoSuchBoard() {
  {
    std::lock_guard<std::mutex> hold(mutex);
    topKnown = true;
    // Top then returns true with an empty table that carries only the noSuchBoard flag.
    top = SharedTop{};
    top.noSuchBoard = true;
  }
  // The message is reported once, until BoardExists clears the flag.
  if (!noSuchBoard) {
    const std::string line = "the shared board has no board at " + address +
                             " (yet); the flights wait for it to be made and are tried again";
    PlatReport(line.c_str());
  }
  noSuchBoard = true;
}

void BoardClient::BoardExists(std::int64_t nowMs) {
  // Does nothing unless a "no such board" came before; only then is everything that waited on it
  // made due now.
  if (!noSuchBoard) {
    return;
  }
  noSuchBoard = false;
  seedDueMs = std::min(seedDueMs, nowMs);
  for (OutboxFlight& flight : outbox.flights) {
    flight.dueMs = std::min(flight.dueMs, nowMs);
  }
  topDueMs = std::min(topDueMs, nowMs);  // the title's word on it goes too
}

void BoardClient::SendDue(std::int64_t nowMs) {
  // Names are collected first and each flight is looked up again later, because Remove changes
  // outbox.flights during the loop.
  std::vector<std::string> names;
  for (const OutboxFlight& flight : outbox.flights) {
    if (flight.dueMs <= nowMs) {
      names.push_back(flight.name);
    }
  }
  for (const std::string& name : names) {
    auto found = std::find_if(outbox.flights.begin(), outbox.flights.end(),
                              [&](const OutboxFlight& flight) { return flight.name == name; });
    if (found == outbox.flights.end()) {
      continue;
    }
    const BoardReply reply = transport({"POST", address + "/flights", &found->bytes, &abandon});
    // Any real answer other than "no such board" makes the top due now.
    if (reply.status != 0 && !SaysNoSuchBoard(reply.status, reply.body)) {
      topDueMs = std::min(topDueMs, nowMs);  // the board changed, or may have
    }
    switch (VerdictOf(reply.status, reply.body)) {
      case SendVerdict::Sent:
        outbox.Remove(name);
        strangerTold = false;
        BoardExists(nowMs);
        break;
      case SendVerdict::Drop: {
        const std::string line = "the shared board refused the flight " + name + " (" + std::to_string(reply.status) +
                                 "): " + reply.body.substr(0, 200);
        PlatReport(line.c_str());
        outbox.Remove(name);
        break;
      }
      case SendVerdict::Retry:
        // Each flight keeps its own failure count, so its waits grow apart from the others'.
        found->dueMs = nowMs + RetryAfterMs(++found->failures, jitter());
        if (reply.status >= 200 && reply.status <= 399 && !strangerTold) {
          // Once until the board answers again, or every waiting flight would say it.
          std::string line = "the shared board's address gave an answer that is not the board's (" +
                             std::to_string(reply.status) +
                             "); the flights wait and are tried again: " + reply.body.substr(0, 200);
          for (char& c : line) {
            c = c == '\n' || c == '\r' ? ' ' : c;  // a page's lines, on one
          }
          PlatReport(line.c_str());
          strangerTold = true;
        }
        if (reply.status == 0 || SaysNoSuchBoard(reply.status, reply.body)) {
          if (reply.status == 0) {
            Unreachable(nowMs);
          } else {
            NoSuchBoard();
          }
          // The board is away, or not made: the others wait for the next round.
          for (OutboxFlight& other : outbox.flights) {
            // Every other flight is pushed to no earlier than this one's retry time, so a single
            // failure of this kind ends the round.
            other.dueMs = std::max(other.dueMs, found->dueMs);
          }
          return;
        }
        break;
    }
  }
}
