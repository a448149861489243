#include "server/http.h"

#include <httplib.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <pqxx/except>

#include "replay/replay_file.h"
#include "server/board_page.h"
#include "server/frame_times.h"
#include "server/names.h"
#include "server/rate_limit.h"
#include "server/seeds.h"

namespace {

using httplib::Request;
using httplib::Response;
using nlohmann::json;

void Answer(Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

void Refuse(Response& res, int status, const std::string& reason) {
  Answer(res, status, json{{"error", reason}});
}

// Every handler runs inside this: a database that does not answer is 503,
// anything else unforeseen 500, and neither says more than that.
template <typename Handler>
httplib::Server::Handler Guarded(RankingServer& ranking, Handler handler) {
  return [&ranking, handler](const Request& req, Response& res) {
    try {
      handler(ranking, req, res);
    } catch (const pqxx::broken_connection& e) {
      std::fprintf(stderr, "myupo-ranking: %s %s: database unavailable: %s\n", req.method.c_str(), req.path.c_str(),
                   e.what());
      Refuse(res, 503, "the database is unavailable");
    } catch (const std::exception& e) {
      std::fprintf(stderr, "myupo-ranking: %s %s: %s\n", req.method.c_str(), req.path.c_str(), e.what());
      Refuse(res, 500, "internal error");
    }
  };
}

bool BoardOf(const Request& req, Response& res, std::string& board) {
  board = req.matches[1];
  if (!IsBoardName(board)) {
    Refuse(res, 400, "a board name is 1 to 32 of a-z, 0-9 and -");
    return false;
  }
  return true;
}

void PostSeed(RankingServer& ranking, const Request& req, Response& res) {
  std::string board;
  if (!BoardOf(req, res, board)) {
    return;
  }
  std::uint64_t seed = 0;
  if (!NewSeed(seed)) {
    Refuse(res, 503, "no random seed to hand out");
    return;
  }
  std::string expires;
  KeepSeed(ranking.store, board, seed, expires);
  Answer(res, 201, json{{"seed", SeedHex(seed)}, {"expires", expires}});
}

void GetTop(RankingServer& ranking, const Request& req, Response& res) {
  std::string board;
  if (!BoardOf(req, res, board)) {
    return;
  }
  int n = 10;
  if (req.has_param("n")) {
    const std::string text = req.get_param_value("n");
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (failure != std::errc{} || end != text.data() + text.size() || n < 1 || n > kMostTop) {
      Refuse(res, 400, "n is a whole number from 1 to " + std::to_string(kMostTop));
      return;
    }
  }
  std::uint64_t generation = 0;
  const auto now = std::chrono::steady_clock::now();
  TopRows rows = FreshTop(ranking.tops, board, now, generation);
  if (rows == nullptr) {
    rows = std::make_shared<const std::vector<RankedFlight>>(TopFlights(ranking.store, board, kMostTop));
    KeepTop(ranking.tops, board, rows, now, generation);
  }
  json top = json::array();
  for (std::size_t i = 0; i < rows->size() && i < static_cast<std::size_t>(n); ++i) {
    const RankedFlight& flight = (*rows)[i];
    top.push_back(json{{"id", flight.id}, {"distance", flight.distance}, {"at", flight.at}});
  }
  Answer(res, 200, json{{"board", board}, {"top", top}});
}

void GetReplay(RankingServer& ranking, const Request& req, Response& res) {
  std::uint8_t id[16];
  if (!ParseHex(req.matches[1].str(), id, sizeof id)) {
    Refuse(res, 400, "a flight id is 32 lowercase hex digits");
    return;
  }
  std::vector<std::uint8_t> replay;
  if (!FindReplay(ranking.store, id, replay)) {
    Refuse(res, 404, "no such flight");
    return;
  }
  res.status = 200;
  res.set_content(std::string(replay.begin(), replay.end()), "application/octet-stream");
}

// Compares every byte whatever the first difference, so the time taken
// tells nothing of the token.
bool SameToken(const std::string& given, const std::string& token) {
  unsigned difference = given.size() == token.size() ? 0 : 1;
  for (std::size_t i = 0; i < given.size(); ++i) {
    difference |= static_cast<unsigned char>(given[i]) ^ static_cast<unsigned char>(token[i % token.size()]);
  }
  return difference == 0;
}

void DeleteBoard(RankingServer& ranking, const Request& req, Response& res) {
  std::string board;
  if (!BoardOf(req, res, board)) {
    return;
  }
  const std::string& token = ranking.settings.operatorToken;
  if (token.empty()) {
    Refuse(res, 403, "this server archives no boards: it has no operator token");
    return;
  }
  const std::string authorization = req.get_header_value("Authorization");
  const std::string scheme = "Bearer ";
  if (authorization.rfind(scheme, 0) != 0 || !SameToken(authorization.substr(scheme.size()), token)) {
    res.set_header("WWW-Authenticate", "Bearer");
    Refuse(res, 401, "the operator's token is needed");
    return;
  }
  const long archived = ArchiveBoard(ranking.store, board);
  ForgetTop(ranking.tops, board);
  Answer(res, 200, json{{"board", board}, {"archived", archived}});
}

json FlightJson(const FlightAnswer& answer) {
  return json{{"id", answer.id}, {"distance", answer.distance}, {"place", answer.place}};
}

// The rules version sits at a fixed place: a replay of other rules is well
// formed but cannot be flown here, which is not the sender's mistake.
bool OtherRules(const std::vector<std::uint8_t>& bytes) {
  return bytes.size() >= kReplayFixedBytes && std::equal(bytes.begin(), bytes.begin() + 4, "MYRP") &&
         (bytes[4] | bytes[5] << 8) == kReplayFormat && (bytes[6] | bytes[7] << 8) != kRulesVersion;
}

void PostFlight(RankingServer& ranking, const Request& req, Response& res) {
  std::string board;
  if (!BoardOf(req, res, board)) {
    return;
  }
  if (req.body.size() > kMostBodyBytes) {
    Refuse(res, 413, "a replay is at most " + std::to_string(kMostBodyBytes) + " bytes");
    return;
  }
  const std::vector<std::uint8_t> bytes(req.body.begin(), req.body.end());
  if (OtherRules(bytes)) {
    Refuse(res, 422, "a replay of other rules (this server flies rules version " + std::to_string(kRulesVersion) + ")");
    return;
  }
  Replay replay;
  std::string reason;
  if (!ReadReplay(bytes.data(), bytes.size(), replay, reason)) {
    Refuse(res, 400, "malformed replay: " + reason);
    return;
  }
  if (!FramesFitDuration(replay.frames, replay.durationMs)) {
    Refuse(res, 422,
           std::to_string(replay.frames) + " frames in " + std::to_string(replay.durationMs) +
               " ms come faster than a " + std::to_string(kMaxRefreshHz) + " Hz display allows");
    return;
  }
  FlightAnswer answer;
  switch (FindFlight(ranking.store, replay.id, bytes, answer)) {
    case FlightSameInputs:
      if (answer.board != board) {
        Refuse(res, 409, "this flight is kept on another board");
      } else {
        Answer(res, 200, FlightJson(answer));
      }
      return;
    case FlightIdTaken:
      Refuse(res, 409, "another flight has this id");
      return;
    case FlightNew:
      break;
  }
  switch (CheckSeed(ranking.store, board, replay.seed)) {
    case SeedUnknown:
      Refuse(res, 422, "the seed was not handed out by this board");
      return;
    case SeedUsed:
      // A copy of this flight may have been kept since it was looked for.
      if (FindFlight(ranking.store, replay.id, bytes, answer) == FlightSameInputs && answer.board == board) {
        Answer(res, 200, FlightJson(answer));
      } else {
        Refuse(res, 422, "the seed was used already");
      }
      return;
    case SeedExpired:
      Refuse(res, 422, "the seed expired");
      return;
    case SeedUsable:
      break;
  }
  const ReflyVerdict verdict = ReflyInWorker(ranking.workers, bytes);
  if (!verdict.ran) {
    Refuse(res, 503, "the flight cannot be flown again now");
    return;
  }
  if (!verdict.valid) {
    Refuse(res, 422, "the flight does not fly again: " + verdict.reason);
    return;
  }
  switch (KeepFlight(ranking.store, board, replay.id, replay.seed, verdict.distance, bytes, answer)) {
    case KeptNew:
      ForgetTop(ranking.tops, board);
      Answer(res, 201, FlightJson(answer));
      return;
    case KeptBefore:
      Answer(res, 200, FlightJson(answer));
      return;
    case KeepIdTaken:
      Refuse(res, 409, "another flight has this id");
      return;
    case KeepSeedRefused:
      Refuse(res, 422, "the seed was used already");
      return;
  }
}

// The page asks the database nothing itself: its script reads the top.
void GetBoardPage(RankingServer&, const Request& req, Response& res) {
  std::string board;
  if (!BoardOf(req, res, board)) {
    return;
  }
  res.status = 200;
  res.set_header("Cache-Control", "no-cache");
  res.set_content(BoardPage(board), "text/html; charset=utf-8");
}

void GetHealth(RankingServer& ranking, const Request&, Response& res) {
  bool answers = false;
  try {
    answers = DatabaseAnswers(ranking.store);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "myupo-ranking: healthz: %s\n", e.what());
  }
  if (answers) {
    Answer(res, 200, json{{"status", "ok"}});
  } else {
    Answer(res, 503, json{{"status", "the database is unavailable"}});
  }
}

bool CorsOrigin(const RankingServer& ranking, const Request& req, std::string& origin) {
  origin = req.get_header_value("Origin");
  const auto& origins = ranking.settings.corsOrigins;
  return !origin.empty() && std::find(origins.begin(), origins.end(), origin) != origins.end();
}

httplib::Server::HandlerResponse BeforeRouting(RankingServer& ranking, const Request& req, Response& res) {
  std::string origin;
  const bool cors = CorsOrigin(ranking, req, origin);
  if (cors) {
    res.set_header("Access-Control-Allow-Origin", origin);
  }
  res.set_header("Vary", "Origin");
  // The library reads a body sent in chunks whole, whatever its size, before
  // any handler can refuse it: such a request is refused unread. The game
  // and the page send a flight with its length.
  if (req.has_header("Transfer-Encoding")) {
    res.set_header("Connection", "close");
    Refuse(res, 411, "a body is sent with its length (Content-Length), not in chunks");
    return httplib::Server::HandlerResponse::Handled;
  }
  if (req.method == "OPTIONS") {
    if (cors) {
      res.set_header("Access-Control-Allow-Methods", "GET, POST, DELETE");
      res.set_header("Access-Control-Allow-Headers", "Authorization, Content-Type");
      res.set_header("Access-Control-Max-Age", "600");
    }
    res.status = 204;
    return httplib::Server::HandlerResponse::Handled;
  }
  if (req.path.rfind("/api/", 0) != 0) {
    return httplib::Server::HandlerResponse::Unhandled;
  }
  const std::string address =
      RateKey(ClientAddress(req.remote_addr, req.get_header_value("X-Forwarded-For"), ranking.settings.trustedProxies));
  bool allowed = true;
  if (req.method == "GET" || req.method == "HEAD") {
    const auto minute =
        std::chrono::duration_cast<std::chrono::minutes>(std::chrono::steady_clock::now().time_since_epoch());
    allowed = AllowRead(ranking.reads, address, minute.count(), ranking.settings.requestsPerMinute);
  } else {
    Guarded(ranking, [&](RankingServer& r, const Request&, Response&) {
      allowed = AllowRequest(r.store, address, r.settings.requestsPerMinute);
    })(req, res);
  }
  if (res.status >= 500) {
    return httplib::Server::HandlerResponse::Handled;
  }
  if (!allowed) {
    res.set_header("Retry-After", "60");
    Refuse(res, 429, "too many requests from this address: try again in a minute");
    return httplib::Server::HandlerResponse::Handled;
  }
  return httplib::Server::HandlerResponse::Unhandled;
}

}  // namespace

void AddRoutes(httplib::Server& server, RankingServer& ranking) {
  server.set_payload_max_length(kMostBodyBytes);
  server.set_pre_routing_handler(
      [&ranking](const Request& req, Response& res) { return BeforeRouting(ranking, req, res); });
  const std::string board = "/api/v1/boards/([^/]+)";
  server.Post(board + "/seeds", Guarded(ranking, PostSeed));
  server.Post(board + "/flights", Guarded(ranking, PostFlight));
  server.Get(board + "/top", Guarded(ranking, GetTop));
  server.Delete(board, Guarded(ranking, DeleteBoard));
  server.Get("/api/v1/flights/([^/]+)/replay", Guarded(ranking, GetReplay));
  server.Get("/boards/([^/]+)", Guarded(ranking, GetBoardPage));
  server.Get("/healthz", Guarded(ranking, GetHealth));
  // What the library answers itself (404, 413, a bad request line) is JSON too.
  server.set_error_handler([](const Request&, Response& res) {
    if (res.body.empty()) {
      const char* reason = res.status == 413   ? "the body is too large"
                           : res.status == 404 ? "no such resource"
                           : res.status == 405 ? "method not allowed"
                                               : "bad request";
      Refuse(res, res.status, reason);
    }
  });
  server.set_exception_handler(
      [](const Request&, Response& res, std::exception_ptr) { Refuse(res, 500, "internal error"); });
}
