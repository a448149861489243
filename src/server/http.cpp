/*
 * Routes each request of the ranking API to its handler and shapes every answer. HandleRequest
 * splits the path, works out the client's address and allowed origin, and answers OPTIONS at once.
 * It then matches the path against kRoutes and checks board names and the read limit. Dispatch
 * either answers directly or hands the call to the work pool through InPool, which applies the
 * write limit and turns exceptions into 503 or 500. Every reply leaves through Answer, which adds
 * the CORS headers and counts the request by its route template. The Call is shared so that pool
 * work may finish after HandleRequest returns.
 */
#include "server/http.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <pqxx/except>

#include "server/board_page.h"
#include "server/names.h"
#include "server/seeds.h"

namespace {

using nlohmann::json;

struct Route {
  const char* method;
  const char* pattern;  // segments; {name} matches any one
};

// Every route, each a template the metrics count by.
const Route kRoutes[] = {
    {"POST", "/api/v1/boards/{board}/seeds"},
    {"POST", "/api/v1/boards/{board}/flights"},
    {"GET", "/api/v1/boards/{board}/top"},
    {"GET", "/api/v1/flights/{id}/replay"},
    {"GET", "/boards/{board}"},
    {"GET", "/healthz"},
    {"GET", "/readyz"},
    {"GET", "/metrics"},
    {"GET", "/api/v1/boards"},
    {"PUT", "/api/v1/boards/{board}"},
    {"DELETE", "/api/v1/boards/{board}"},
    {"DELETE", "/api/v1/flights/{id}"},
    {"PUT", "/api/v1/flights/{id}"},
    {"GET", "/api/v1/boards/{board}/refused"},
    {"GET", "/api/v1/boards/{board}/refused/{n}/replay"},
    {"GET", "/api/v1/boards/{board}/flights.csv"},
};

// Splits after the leading character, keeping empty segments: "/api/v1/boards/x" gives api, v1,
// boards, x; "/a/" gives a and ""; "/" gives one empty segment; "" gives none.
std::vector<std::string> Segments(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = 1;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    end = end == std::string::npos ? path.size() : end;
    parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

bool Matches(const std::vector<std::string>& parts, const std::string& pattern) {
  const std::vector<std::string> wanted = Segments(pattern);
  if (wanted.size() != parts.size()) {
    return false;
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // A pattern segment that starts with { accepts any part, even an empty one; the part is
    // checked later by NamesGood or the handler's own parsing.
    if (wanted[i].front() != '{' && wanted[i] != parts[i]) {
      return false;
    }
  }
  return true;
}

bool Reading(const Call& call) {
  return call.request.method == "GET" || call.request.method == "HEAD";
}

// The route's template, "" when none matches the path, and whether the
// path matched with another method.
std::string FindRoute(const Call& call, bool& otherMethod) {
  otherMethod = false;
  // HEAD is routed as GET, so every GET route also answers HEAD.
  const std::string method = call.request.method == "HEAD" ? "GET" : call.request.method;
  for (const Route& route : kRoutes) {
    if (Matches(call.parts, route.pattern)) {
      if (method == route.method) {
        return route.pattern;
      }
      // The scan goes on after a method mismatch, because several routes share a pattern (PUT and
      // DELETE on a board); a later route with the right method still wins.
      otherMethod = true;
    }
  }
  return "";
}

bool Allowed(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

void CountFlightIfSent(Call& call, const char* outcome) {
  // Only the flight upload route has its refusals counted among the flight outcomes.
  if (call.route == "/api/v1/boards/{board}/flights") {
    CountFlight(call.ranking.metrics, outcome);
  }
}

// Over a limit: 429, to try again in a minute.
void TooMany(Call& call, const std::string& reason) {
  HttpReply reply;
  reply.status = 429;
  reply.headers.emplace_back("Retry-After", "60");
  reply.body = json{{"error", reason}}.dump();
  Answer(call, std::move(reply));
}

bool WriteAllowed(Call& call) {
  // rfind(…, 0) == 0 is a prefix test: reads and paths outside /api/ (the board page, health,
  // metrics) never count against the write limit.
  if (Reading(call) || call.request.path.rfind("/api/", 0) != 0) {
    return true;
  }
  if (AllowRequest(call.ranking.store, call.address, call.ranking.settings.requestsPerMinute)) {
    return true;
  }
  CountFlightIfSent(call, "rate_limited");
  TooMany(call, "too many requests from this address: try again in a minute");
  return false;
}

// ---- Seeds, replays, the page, health, metrics ----

void PostSeed(const CallPtr& call) {
  // Segment 3 of "/api/v1/boards/{board}/seeds" is the board. This runs on a pool thread, so
  // BoardMade may ask the database.
  const std::string board = call->parts[3];
  if (!BoardMade(*call, board)) {
    return;
  }
  std::uint64_t seed = 0;
  if (!NewSeed(seed)) {
    Refuse(*call, 503, "no random seed to hand out");
    return;
  }
  std::string expires;
  // The seed is stored with its board before it is handed out; expires is filled in by KeepSeed.
  KeepSeed(call->ranking.store, board, seed, expires);
  CountSeed(call->ranking.metrics);
  AnswerJson(*call, 201, json{{"seed", SeedHex(seed)}, {"expires", expires}}.dump());
}

void GetReplay(const CallPtr& call) {
  // Segment 3 of "/api/v1/flights/{id}/replay" is the id. It is used in the file name only after
  // ParseHex has accepted it.
  const std::string& text = call->parts[3];
  std::uint8_t id[16];
  if (!ParseHex(text, id, sizeof id)) {
    Refuse(*call, 400, "a flight id is 32 lowercase hex digits");
    return;
  }
  std::vector<std::uint8_t> replay;
  if (!FindReplay(call->ranking.store, id, replay)) {
    Refuse(*call, 404, "no such flight");
    return;
  }
  HttpReply reply;
  reply.contentType = "application/octet-stream";
  reply.headers.emplace_back("Content-Disposition", "attachment; filename=\"" + text + ".myr\"");
  reply.body.assign(replay.begin(), replay.end());
  Answer(*call, std::move(reply));
}

void GetBoardPage(Call& call) {
  HttpReply reply;
  reply.contentType = "text/html; charset=utf-8";
  reply.headers.emplace_back("Cache-Control", "no-cache");
  // Segment 1 of "/boards/{board}" is the board, already checked by NamesGood.
  reply.body = BoardPage(call.parts[1]);
  Answer(call, std::move(reply));
}

// /healthz: is the server answering (for a watchdog that restarts it);
// /readyz: can it take flights too (for a balancer choosing a server).
void GetHealth(Call& call, bool ready) {
  const bool database = call.ranking.databaseUp;
  if (ready && !database) {
    AnswerJson(call, 503, json{{"status", "the database is unavailable"}, {"database", false}}.dump());
    return;
  }
  AnswerJson(call, 200, json{{"status", "ok"}, {"database", database}}.dump());
}

bool MetricsAllowed(const Call& call) {
  const std::string& client = call.client;
  const std::vector<std::string>& allowed = call.ranking.settings.metricsFrom;
  // With no addresses configured, only loopback may read the metrics: "::1" or any address
  // starting "127.".
  if (allowed.empty()) {
    return client == "::1" || client.rfind("127.", 0) == 0;
  }
  return Allowed(allowed, client);
}

void GetMetrics(Call& call) {
  if (!MetricsAllowed(call)) {
    Refuse(call, 403, "the metrics are for the operator's own addresses");
    return;
  }
  RankingServer& ranking = call.ranking;
  MetricGauges gauges;
  // reflyQueue counts flights both waiting and flying, so it is split by the worker count. With 4
  // workers, 7 flights give 4 busy and 3 queued, and 2 flights give 2 busy and 0 queued.
  const long flying = ranking.reflyQueue;
  gauges.workersBusy = std::min<long>(flying, ranking.settings.workers);
  gauges.reflyQueue = flying - gauges.workersBusy;
  gauges.databaseConnections = ConnectionsInUse(ranking.store);
  // connectionsOpen stays null until something points it at the listener's counter; the gauge
  // reads 0 until then.
  gauges.connectionsOpen = ranking.connectionsOpen != nullptr ? ranking.connectionsOpen->load() : 0;
  gauges.databaseUp = ranking.databaseUp;
  {
    // Pool threads insert names in BoardMade, so the size is read under the same mutex.
    const std::lock_guard<std::mutex> hold(ranking.boards.mutex);
    gauges.boards = static_cast<long>(ranking.boards.names.size());
  }
  HttpReply reply;
  reply.contentType = "text/plain; version=0.0.4; charset=utf-8";
  reply.body = RenderMetrics(ranking.metrics, gauges);
  Answer(call, std::move(reply));
}

// ---- Dispatch ----

void Preflight(Call& call) {
  HttpReply reply;
  reply.status = 204;
  // A 204 carries no body, so no content type is sent.
  reply.contentType.clear();
  // The CORS headers go only to an origin listed in corsOrigins; others get a bare 204.
  if (!call.origin.empty()) {
    reply.headers.emplace_back("Access-Control-Allow-Methods", "GET, POST, PUT, DELETE");
    reply.headers.emplace_back("Access-Control-Allow-Headers", "Authorization, Content-Type");
    reply.headers.emplace_back("Access-Control-Max-Age", "600");
  }
  Answer(call, std::move(reply));
}

// Names in the path are checked whole before anything uses them.
bool NamesGood(Call& call) {
  const std::vector<std::string> pattern = Segments(call.route);
  // The route matched these parts, so pattern and parts have the same length and parts[i] is in
  // range.
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == "{board}" && !IsBoardName(call.parts[i])) {
      Refuse(call, 400, "a board name is 1 to 32 of a-z, 0-9 and -");
      return false;
    }
  }
  return true;
}

bool ReadAllowed(Call& call) {
  if (!Reading(call) || call.request.path.rfind("/api/", 0) != 0) {
    return true;
  }
  // The minute count since the clock's epoch is the window that AllowRead counts reads in.
  const auto minute = std::chrono::duration_cast<std::chrono::minutes>(Clock::now().time_since_epoch()).count();
  if (AllowRead(call.ranking.reads, call.address, minute, call.ranking.settings.readsPerMinute)) {
    return true;
  }
  TooMany(call, "too many reads from this address: try again in a minute");
  return false;
}

void Dispatch(const CallPtr& call) {
  const std::string& route = call->route;
  // Top, board page, health and metrics are answered on the calling thread; seeds, flights and
  // replays go through InPool, and the rest to RouteOperator.
  if (route == "/api/v1/boards/{board}/top") {
    GetTop(call);
  } else if (route == "/api/v1/boards/{board}/seeds") {
    InPool(call, PostSeed);
  } else if (route == "/api/v1/boards/{board}/flights") {
    InPool(call, [](const CallPtr& c) { PostFlight(*c); });
  } else if (route == "/api/v1/flights/{id}/replay") {
    InPool(call, GetReplay);
  } else if (route == "/boards/{board}") {
    GetBoardPage(*call);
  } else if (route == "/healthz" || route == "/readyz") {
    GetHealth(*call, route == "/readyz");
  } else if (route == "/metrics") {
    GetMetrics(*call);
  } else {
    RouteOperator(call);
  }
}

}  // namespace

std::int64_t NowSecond() {
  return std::chrono::duration_cast<std::chrono::seconds>(Clock::now().time_since_epoch()).count();
}

void Answer(Call& call, HttpReply reply) {
  // call.origin is set only for an allowed origin, so other callers get no
  // Access-Control-Allow-Origin.
  if (!call.origin.empty()) {
    reply.headers.emplace_back("Access-Control-Allow-Origin", call.origin);
  }
  // Vary: Origin goes on every answer, because the CORS header differs by origin and a cache must
  // not hand one origin's answer to another.
  reply.headers.emplace_back("Vary", "Origin");
  const double seconds = std::chrono::duration<double>(Clock::now() - call.start).count();
  // Requests are counted by route template, not raw path, so the metric's labels do not grow with
  // each board or id; an unmatched path counts as "other".
  CountRequest(call.ranking.metrics, call.route.empty() ? "other" : call.route, call.request.method, reply.status,
               seconds);
  call.respond(std::move(reply));
}

void AnswerJson(Call& call, int status, const std::string& body) {
  HttpReply reply;
  reply.status = status;
  reply.body = body;
  Answer(call, std::move(reply));
}

void Refuse(Call& call, int status, const std::string& reason) {
  AnswerJson(call, status, json{{"error", reason}}.dump());
}

void InPool(const CallPtr& call, std::function<void(const CallPtr&)> work) {
  // The lambda holds the CallPtr, which keeps the Call alive until the work ends on the pool
  // thread.
  QueueWork(call->ranking.pool, [call, work = std::move(work)] {
    Call& c = *call;
    const std::string what = c.request.method + " " + c.route;
    try {
      // The write limit is checked here rather than in HandleRequest, so its store call runs on a
      // pool thread and its database errors reach the handlers below.
      if (WriteAllowed(c)) {
        work(call);
      }
    } catch (const pqxx::broken_connection& e) {
      LogFailure(c.ranking.failures, "the database is unavailable", what + ": the database is unavailable: " + e.what(),
                 NowSecond());
      Refuse(c, 503, "the database is unavailable");
    } catch (const std::exception& e) {
      LogFailure(c.ranking.failures, what + " failed", what + ": " + e.what(), NowSecond());
      Refuse(c, 500, "internal error");
    }
  });
}

bool KnownBoard(RankingServer& ranking, const std::string& board) {
  const std::lock_guard<std::mutex> hold(ranking.boards.mutex);
  return ranking.boards.names.count(board) > 0;
}

bool BoardMade(Call& call, const std::string& board) {
  // The in-memory set answers first. A board found in the database is added to it, so the next
  // call asks no database; an unknown board is not remembered, so one made later is found.
  if (KnownBoard(call.ranking, board)) {
    return true;
  }
  if (BoardExists(call.ranking.store, board)) {
    const std::lock_guard<std::mutex> hold(call.ranking.boards.mutex);
    call.ranking.boards.names.insert(board);
    return true;
  }
  CountFlightIfSent(call, "no_board");
  Refuse(call, 404, "no such board");
  return false;
}

bool SameToken(const std::string& given, const std::string& token) {
  // A length mismatch alone makes difference nonzero, yet the loop still runs over all of given.
  // The index i % token.size() keeps token's index in range when given is longer.
  unsigned difference = given.size() == token.size() ? 0 : 1;
  for (std::size_t i = 0; i < given.size(); ++i) {
    difference |= static_cast<unsigned char>(given[i]) ^ static_cast<unsigned char>(token[i % token.size()]);
  }
  return difference == 0;
}

bool Operator(Call& call) {
  const std::string& token = call.ranking.settings.operatorToken;
  // With no token configured, no header could ever pass, so the answer is 403 rather than a 401
  // asking for one.
  if (token.empty()) {
    Refuse(call, 403, "this server takes no operator's requests: it has no operator token");
    return false;
  }
  const std::string authorization = HeaderOf(call.request, "Authorization");
  // The scheme's name is any case; the token is exactly the operator's.
  const std::size_t space = authorization.find(' ');
  // "Bearer abc" gives space 6, scheme "bearer" and token "abc". A header without a space makes
  // the whole header the scheme, and the npos check below then refuses it.
  std::string scheme = authorization.substr(0, space);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  if (scheme != "bearer" || space == std::string::npos || !SameToken(authorization.substr(space + 1), token)) {
    HttpReply reply;
    reply.status = 401;
    reply.headers.emplace_back("WWW-Authenticate", "Bearer");
    reply.body = json{{"error", "the operator's token is needed"}}.dump();
    Answer(call, std::move(reply));
    return false;
  }
  return true;
}

void HandleRequest(RankingServer& ranking, HttpRequest&& request, Responder respond) {
  // The Call is shared because InPool work may outlive this function; start is taken first so the
  // request's measured duration covers everything after.
  auto call =
      std::make_shared<Call>(Call{ranking, std::move(request), std::move(respond), {}, {}, {}, {}, {}, Clock::now()});
  Call& c = *call;
  c.parts = Segments(c.request.path);
  // The client is the peer, or what X-Forwarded-For says when the peer is one of trustedProxies;
  // the limits count its RateKey.
  c.client = ClientAddress(c.request.peer, HeaderOf(c.request, "X-Forwarded-For"), ranking.settings.trustedProxies);
  c.address = RateKey(c.client);
  const std::string origin = HeaderOf(c.request, "Origin");
  if (!origin.empty() && Allowed(ranking.settings.corsOrigins, origin)) {
    c.origin = origin;
  }
  // OPTIONS is answered before routing, so preflights pass no limit and no name check.
  if (c.request.method == "OPTIONS") {
    Preflight(c);
    return;
  }
  bool otherMethod = false;
  c.route = FindRoute(c, otherMethod);
  if (c.route.empty()) {
    // 405 when the path matched some route with another method, 404 when it matched none.
    Refuse(c, otherMethod ? 405 : 404, otherMethod ? "method not allowed" : "no such resource");
    return;
  }
  // NamesGood runs first, so a request with a bad board name is refused without counting against
  // the read limit.
  if (NamesGood(c) && ReadAllowed(c)) {
    Dispatch(call);
  }
}
