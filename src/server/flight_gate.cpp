/*
 * Lets one flight at a time fly per seed key, and gives each address a budget of re-flight CPU
 * seconds a minute. TakeTurn claims the key or waits for EndTurn, which records the answer, erases
 * the turn and wakes every waiter; ReflyAllowed is checked before a re-flight and ChargeRefly
 * after it.
 */
#include "server/flight_gate.h"

TurnTaken TakeTurn(FlightGate& gate, const std::string& seedKey, const std::string& inputs, int& status,
                   std::string& body) {
  std::unique_lock<std::mutex> hold(gate.mutex);
  for (;;) {
    const auto found = gate.turns.find(seedKey);
    if (found == gate.turns.end()) {
      auto turn = std::make_shared<SeedTurn>();
      turn->inputs = inputs;
      gate.turns.emplace(seedKey, std::move(turn));
      return TurnTaken::Mine;
    }
    const std::shared_ptr<SeedTurn> other = found->second;
    // The shared_ptr keeps the ended turn readable after EndTurn erased it; a waiter that is not
    // its refused twin loops and may claim the key itself.
    gate.turnEnded.wait(hold, [&other] { return other->ended; });
    if (other->refused && other->inputs == inputs) {
      status = other->status;
      body = other->body;
      return TurnTaken::TwinRefused;
    }
  }
}

void EndTurn(FlightGate& gate, const std::string& seedKey, bool refused, int status, const std::string& body) {
  {
    const std::lock_guard<std::mutex> hold(gate.mutex);
    const auto found = gate.turns.find(seedKey);
    if (found == gate.turns.end()) {
      return;
    }
    SeedTurn& turn = *found->second;
    turn.ended = true;
    turn.refused = refused;
    turn.status = status;
    turn.body = body;
    gate.turns.erase(found);
  }
  gate.turnEnded.notify_all();
}

bool ReflyAllowed(ReflyBudget& budget, const std::string& address, std::int64_t minute, double perMinute) {
  const std::lock_guard<std::mutex> hold(budget.mutex);
  const auto found = budget.spent.find(address);
  return found == budget.spent.end() || found->second.minute != minute || found->second.cpuSeconds < perMinute;
}

void ChargeRefly(ReflyBudget& budget, const std::string& address, std::int64_t minute, double cpuSeconds) {
  const std::lock_guard<std::mutex> hold(budget.mutex);
  // At the limit, a new address first evicts entries from earlier minutes; if all are current, the
  // map grows anyway.
  if (budget.spent.size() >= kMostBudgetedAddresses && !budget.spent.count(address)) {
    std::erase_if(budget.spent, [minute](const auto& entry) { return entry.second.minute != minute; });
  }
  ReflyBudget::Spent& spent = budget.spent[address];
  if (spent.minute != minute) {
    spent = {minute, 0};
  }
  spent.cpuSeconds += cpuSeconds;
}
