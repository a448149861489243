// POST /api/v1/boards/{board}/flights: a flight is kept only when it flies
// again to the distance it claims, on a seed its board handed out.
#include <nlohmann/json.hpp>

#include "replay/replay_file.h"
#include "server/frame_times.h"
#include "server/http.h"
#include "server/names.h"

namespace {

using nlohmann::json;

// An answer to a flight, and what it says of the flight.
struct FlightReply {
  HttpReply reply;
  bool final = false;  // a refusal the flight's copies share
  const char* outcome = "kept";
};

FlightReply Refusal(int status, const std::string& reason, const char* outcome) {
  FlightReply answer;
  answer.reply.status = status;
  answer.reply.body = json{{"error", reason}}.dump();
  answer.final = status != 429 && status < 500;
  answer.outcome = outcome;
  return answer;
}

FlightReply Accepted(int status, const FlightAnswer& kept, const char* outcome) {
  FlightReply answer;
  answer.reply.status = status;
  answer.reply.body = json{{"id", kept.id}, {"distance", kept.distance}, {"place", kept.place}}.dump();
  answer.outcome = outcome;
  return answer;
}

// What makes two replays the same flight, as the store's digest sees it:
// every byte but the id (8..23) and the checksum over it (the last four).
std::string Inputs(const std::vector<std::uint8_t>& bytes) {
  std::string inputs(bytes.begin(), bytes.begin() + 8);
  inputs.append(bytes.begin() + 24, bytes.end() - 4);
  return inputs;
}

// The rules version sits at a fixed place: a replay of other rules is well
// formed but cannot be flown here, which is not the sender's mistake.
bool OtherRules(const std::vector<std::uint8_t>& bytes) {
  return bytes.size() >= kReplayFixedBytes && std::equal(bytes.begin(), bytes.begin() + 4, "MYRP") &&
         (bytes[4] | bytes[5] << 8) == kReplayFormat && (bytes[6] | bytes[7] << 8) != kRulesVersion;
}

// What needs no database; false with the refusal.
bool WellFormed(const std::vector<std::uint8_t>& bytes, Replay& replay, FlightReply& refusal) {
  if (OtherRules(bytes)) {
    refusal =
        Refusal(422, "a replay of other rules (this server flies rules version " + std::to_string(kRulesVersion) + ")",
                "other_rules");
    return false;
  }
  std::string reason;
  if (!ReadReplay(bytes.data(), bytes.size(), replay, reason)) {
    refusal = Refusal(400, "malformed replay: " + reason, "malformed");
    return false;
  }
  if (!FramesFitDuration(replay.frames, replay.durationMs)) {
    refusal = Refusal(422,
                      std::to_string(replay.frames) + " frames in " + std::to_string(replay.durationMs) +
                          " ms come faster than a " + std::to_string(kMaxRefreshHz) + " Hz display allows",
                      "invalid");
    return false;
  }
  return true;
}

// A flight kept already (a copy) or an id taken; false when it is new.
bool Known(Call& call, const std::string& board, const Replay& replay, const std::vector<std::uint8_t>& bytes,
           FlightReply& answer) {
  FlightAnswer kept;
  switch (FindFlight(call.ranking.store, replay.id, bytes, kept)) {
    case FlightSameInputs:
      answer = kept.board != board ? Refusal(409, "this flight is kept on another board", "elsewhere")
                                   : Accepted(200, kept, "copy");
      return true;
    case FlightIdTaken:
      answer = Refusal(409, "another flight has this id", "id_taken");
      return true;
    case FlightNew:
      return false;
  }
  return false;
}

bool SeedRefused(Call& call, const std::string& board, std::uint64_t seed, FlightReply& refusal) {
  switch (CheckSeed(call.ranking.store, board, seed)) {
    case SeedUnknown:
      refusal = Refusal(422, "the seed was not handed out by this board", "seed_unknown");
      return true;
    case SeedUsed:
      refusal = Refusal(422, "the seed was used already", "seed_used");
      return true;
    case SeedUsedUp:
      refusal = Refusal(422, "the seed was used up by refused flights", "seed_used_up");
      return true;
    case SeedExpired:
      refusal = Refusal(422, "the seed expired", "seed_expired");
      return true;
    case SeedUsable:
      return false;
  }
  return false;
}

ReflyVerdict Refly(Call& call, const std::vector<std::uint8_t>& bytes) {
  RankingServer& ranking = call.ranking;
  const Clock::time_point started = Clock::now();
  ++ranking.reflyQueue;
  const ReflyVerdict verdict = ReflyInWorker(ranking.workers, bytes);
  --ranking.reflyQueue;
  CountRefly(ranking.metrics, std::chrono::duration<double>(Clock::now() - started).count());
  const auto minute = std::chrono::duration_cast<std::chrono::minutes>(started.time_since_epoch()).count();
  ChargeRefly(ranking.budget, call.address, minute, verdict.cpuSeconds);
  return verdict;
}

// The seed's turn: the seed, the address's budget, the re-flight, the keeping.
FlightReply FlyOnSeed(Call& call, const std::string& board, const Replay& replay,
                      const std::vector<std::uint8_t>& bytes) {
  RankingServer& ranking = call.ranking;
  FlightReply answer;
  if (Known(call, board, replay, bytes, answer) || SeedRefused(call, board, replay.seed, answer)) {
    return answer;
  }
  const auto minute = std::chrono::duration_cast<std::chrono::minutes>(Clock::now().time_since_epoch()).count();
  if (!ReflyAllowed(ranking.budget, call.address, minute, ranking.settings.reflySecondsPerMinute)) {
    answer =
        Refusal(429, "this address used its re-flight time for this minute: try again in a minute", "rate_limited");
    answer.reply.headers.emplace_back("Retry-After", "60");
    return answer;
  }
  const ReflyVerdict verdict = Refly(call, bytes);
  if (!verdict.ran) {
    answer = Refusal(503, "the flight cannot be flown again now", "busy");
    answer.reply.headers.emplace_back("Retry-After", "5");
    return answer;
  }
  if (!verdict.valid) {
    RefuseSeed(ranking.store, board, replay.seed);
    return Refusal(422, "the flight does not fly again: " + verdict.reason, "invalid");
  }
  FlightAnswer kept;
  switch (KeepFlight(ranking.store, board, replay.id, replay.seed, verdict.distance, bytes, kept)) {
    case KeptNew:
      ForgetTop(ranking.tops, board);
      RefreshTop(ranking, board, LookTop(ranking.tops, board, Clock::now()).generation);
      return Accepted(201, kept, "kept");
    case KeptBefore:
      return Accepted(200, kept, "copy");
    case KeepIdTaken:
      return Refusal(409, "another flight has this id", "id_taken");
    case KeepSeedRefused:
      return Refusal(422, "the seed was used already", "seed_used");
  }
  return answer;
}

// A refused flight is kept as evidence for the operator; failing to keep it
// changes nothing for the sender.
void KeepEvidence(Call& call, const std::string& board, const std::vector<std::uint8_t>& bytes,
                  const FlightReply& answer) {
  try {
    const json body = json::parse(answer.reply.body, nullptr, false);
    const std::string reason = body.is_object() && body.contains("error") ? body["error"].get<std::string>() : "";
    KeepRefused(call.ranking.store, board, call.client, answer.reply.status, reason, bytes);
  } catch (const std::exception& e) {
    LogFailure(call.ranking.failures, "keeping a refused flight failed",
               "keeping a refused flight of " + board + " failed: " + e.what(), NowSecond());
  }
}

void Send(Call& call, const std::string& board, const std::vector<std::uint8_t>& bytes, FlightReply answer) {
  CountFlight(call.ranking.metrics, answer.outcome);
  if (answer.final && answer.reply.status >= 400) {
    KeepEvidence(call, board, bytes, answer);
  }
  Answer(call, std::move(answer.reply));
}

}  // namespace

void PostFlight(Call& call) {
  const std::string board = call.parts[3];
  if (!BoardMade(call, board)) {
    return;
  }
  const std::vector<std::uint8_t> bytes(call.request.body.begin(), call.request.body.end());
  Replay replay;
  FlightReply answer;
  if (!WellFormed(bytes, replay, answer) || Known(call, board, replay, bytes, answer)) {
    Send(call, board, bytes, std::move(answer));
    return;
  }
  // One flight on a seed flies at a time: the others wait, and a copy takes
  // its twin's refusal rather than flying again.
  const std::string seedKey = board + ":" + SeedHex(replay.seed);
  const std::string inputs = Inputs(bytes);
  if (TakeTurn(call.ranking.gate, seedKey, inputs, answer.reply.status, answer.reply.body) == TurnTaken::TwinRefused) {
    answer.final = true;
    answer.outcome = "copy_refused";
    Send(call, board, bytes, std::move(answer));
    return;
  }
  try {
    answer = FlyOnSeed(call, board, replay, bytes);
  } catch (...) {
    EndTurn(call.ranking.gate, seedKey, false, 0, "");
    throw;
  }
  EndTurn(call.ranking.gate, seedKey, answer.final, answer.reply.status, answer.reply.body);
  Send(call, board, bytes, std::move(answer));
}
