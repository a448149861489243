// What keeps re-flights fair: one seed re-flies one flight at a time (a
// copy arriving meanwhile waits for its twin's answer), and each address
// has a budget of re-flight CPU time a minute.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

struct SeedTurn {
  std::string inputs;  // what makes two replays the same flight
  bool ended = false;
  bool refused = false;  // its answer is a final refusal, for its copies too
  int status = 0;
  std::string body;
};

struct FlightGate {
  std::mutex mutex;  // guards the rest
  std::condition_variable turnEnded;
  std::map<std::string, std::shared_ptr<SeedTurn>> turns;  // by board and seed
};

enum class TurnTaken { Mine, TwinRefused };
// Waits until no other flight on seedKey is being flown. Mine: the caller
// flies now and must EndTurn. TwinRefused: a copy with the same inputs was
// just refused; status and body are its answer, which is this one's too.
TurnTaken TakeTurn(FlightGate& gate, const std::string& seedKey, const std::string& inputs, int& status,
                   std::string& body);
void EndTurn(FlightGate& gate, const std::string& seedKey, bool refused, int status, const std::string& body);

struct ReflyBudget {
  struct Spent {
    std::int64_t minute = 0;
    double cpuSeconds = 0;
  };
  std::mutex mutex;  // guards the rest
  std::unordered_map<std::string, Spent> spent;
};

// Addresses whose spending is remembered at once; past it, minutes gone are
// forgotten.
constexpr std::size_t kMostBudgetedAddresses = 65536;

// Whether address may start a re-flight in minute (any steadily rising
// count of minutes) with perMinute CPU seconds a minute.
bool ReflyAllowed(ReflyBudget& budget, const std::string& address, std::int64_t minute, double perMinute);
void ChargeRefly(ReflyBudget& budget, const std::string& address, std::int64_t minute, double cpuSeconds);
