// The HTTP layer: turns requests into calls on the store and the re-flight
// workers, and their results into JSON answers. Every answer that is not
// a success is {"error": "..."} with a status that says what went wrong;
// what went wrong inside (SQL, exceptions) goes to the server's log only.
//
//   POST   /api/v1/boards/{board}/seeds          201 {"seed", "expires"}
//   POST   /api/v1/boards/{board}/flights        201 new, 200 a copy: {"id", "distance", "place"}
//   GET    /api/v1/boards/{board}/top?n=10       200 {"board", "top": [{"id", "distance", "at"}]}
//   GET    /api/v1/flights/{id}/replay           200 the replay file
//   DELETE /api/v1/boards/{board}                200 {"board", "archived"} (operator's token)
//   GET    /boards/{board}                       200 the big screen's page, the ten best kept up to date
//   GET    /healthz                              200, or 503 when the database does not answer
#pragma once

#include <cstddef>

#include "server/database.h"
#include "server/rate_limit.h"
#include "server/refly_worker.h"
#include "server/settings.h"
#include "server/top_cache.h"

namespace httplib {
class Server;
}

constexpr std::size_t kMostBodyBytes = 256 * 1024;  // a replay: 30 minutes take far less
constexpr int kMostTop = 100;

struct RankingServer {
  Settings settings;
  Store store;
  ReflyWorkers workers;
  TopCache tops;
  ReadCounts reads;
};

void AddRoutes(httplib::Server& server, RankingServer& ranking);
