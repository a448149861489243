// The API: turns requests into calls on the store and the re-flight
// workers, and their results into JSON answers. Every answer that is not
// a success is {"error": "..."} with a status that says what went wrong;
// what went wrong inside (SQL, exceptions) goes to the server's log only.
//
//   POST   /api/v1/boards/{board}/seeds          201 {"seed", "expires"}
//   POST   /api/v1/boards/{board}/flights        201 new, 200 a copy: {"id", "distance", "place"}
//   GET    /api/v1/boards/{board}/top?n=10       200 {"board", "top": [{"id", "distance", "at"}], "version", "stale"}
//          ...&wait=VERSION                      the same, held until the version changes or 25 s pass
//   GET    /api/v1/flights/{id}/replay           200 the replay file
//   GET    /boards/{board}                       200 the big screen's page, the ten best kept up to date
//   GET    /healthz                              200 while the server answers {"status", "database"}
//   GET    /readyz                               200 while its database answers too, else 503
//   GET    /metrics                              200 Prometheus' text format (--metrics-from only)
// With the operator's token (Authorization: Bearer TOKEN):
//   GET    /api/v1/boards                        200 {"boards": [{"name", "created", "current", ...}]}
//   PUT    /api/v1/boards/{board}                201 made, 200 made before: {"board", "made"}
//   DELETE /api/v1/boards/{board}                200 {"board", "archived"}: a new day
//   DELETE /api/v1/flights/{id}                  200 {"id", "board", "removed": true}: off the board
//   PUT    /api/v1/flights/{id}                  200 {"id", "board", "removed": false}: back on it
//   GET    /api/v1/boards/{board}/refused        200 {"board", "refused": [{"number", "at", "address", ...}]}
//   GET    /api/v1/boards/{board}/refused/{n}/replay  200 the refused replay's bytes, where kept
//   GET    /api/v1/boards/{board}/flights.csv    200 every flight of the board
// A board that the operator has not made is 404 {"error": "no such board"}.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "server/database.h"
#include "server/failure_log.h"
#include "server/flight_gate.h"
#include "server/http_listener.h"
#include "server/metrics.h"
#include "server/rate_limit.h"
#include "server/refly_worker.h"
#include "server/settings.h"
#include "server/top_cache.h"
#include "server/work_pool.h"

constexpr std::size_t kMostBodyBytes = 256 * 1024;  // a replay: 30 minutes take far less
constexpr int kMostTop = 100;

// The boards this server knows to exist; one it does not know is looked
// for in the database before it is called unknown.
struct KnownBoards {
  std::mutex mutex;  // guards names
  std::unordered_set<std::string> names;
};

struct RankingServer {
  Settings settings;
  Store store;
  ReflyWorkers workers;
  TopCache tops;
  ReadCounts reads;
  FlightGate gate;
  ReflyBudget budget;
  Metrics metrics;
  KnownBoards boards;
  FailureLog failures;
  WorkPool pool;
  std::atomic<bool> databaseUp{false};
  std::atomic<long> reflyQueue{0};  // flights waiting for a worker or flying
  const std::atomic<long>* connectionsOpen = nullptr;
};

// One request on its way to its answer.
struct Call {
  RankingServer& ranking;
  HttpRequest request;
  Responder respond;
  std::string route;               // the route's template, for the metrics
  std::string client;              // the client's address (the peer's, or as a trusted proxy says)
  std::string address;             // as the limits count it (IPv6: its /64)
  std::string origin;              // the request's Origin when it may use the API, else ""
  std::vector<std::string> parts;  // the path's segments
  Clock::time_point start;
};
using CallPtr = std::shared_ptr<Call>;

void HandleRequest(RankingServer& ranking, HttpRequest&& request, Responder respond);

// What the route files share.
void Answer(Call& call, HttpReply reply);
void AnswerJson(Call& call, int status, const std::string& body);
void Refuse(Call& call, int status, const std::string& reason);
// Runs work on a pool thread, after the write limit for what writes; a
// database away is 503, anything else 500.
void InPool(const CallPtr& call, std::function<void(const CallPtr&)> work);
// Reads the board's rows again on a pool thread, waking its long polls.
void RefreshTop(RankingServer& ranking, const std::string& board, std::uint64_t generation);
// Compares every byte whatever the first difference, so the time taken
// tells nothing of the token.
bool SameToken(const std::string& given, const std::string& token);
// True when the request carries the operator's token; else answered.
bool Operator(Call& call);
// True when board exists (asking the database if this server does not
// know it); else answered 404. On a pool thread.
bool BoardMade(Call& call, const std::string& board);
// The seconds since some fixed moment, for the failure log.
std::int64_t NowSecond();

// True when this server knows board to exist (no database asked).
bool KnownBoard(RankingServer& ranking, const std::string& board);

void GetTop(const CallPtr& call);
void PostFlight(Call& call);
void RouteOperator(const CallPtr& call);  // the operator's requests
