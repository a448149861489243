// The operator's requests, each with the operator's token: boards made and
// listed, a new day, flights taken off a board and put back, the refused
// flights kept as evidence, and a board's every flight as CSV.
#include <charconv>
#include <nlohmann/json.hpp>

#include "server/http.h"
#include "server/names.h"

namespace {

using nlohmann::json;

// Lists every board the store has with its times, state and live seed count.
void ListBoardsRoute(const CallPtr& call) {
  json boards = json::array();
  for (const BoardSummary& board : ListBoards(call->ranking.store)) {
    boards.push_back(json{{"name", board.name},
                          {"created", board.created},
                          {"current", board.current},
                          {"archived", board.archived},
                          {"removed", board.removed},
                          {"liveSeeds", board.liveSeeds}});
  }
  AnswerJson(*call, 200, json{{"boards", boards}}.dump());
}

void PutBoard(const CallPtr& call) {
  const std::string& board = call->parts[3];
  // 201 only when MakeBoard made the board; an existing board gets 200. The name goes into the
  // known set either way, where a second insert changes nothing.
  const bool made = MakeBoard(call->ranking.store, board) == BoardNew;
  {
    const std::lock_guard<std::mutex> hold(call->ranking.boards.mutex);
    call->ranking.boards.names.insert(board);
  }
  AnswerJson(*call, made ? 201 : 200, json{{"board", board}, {"made", made}}.dump());
}

void ArchiveBoardRoute(const CallPtr& call) {
  const std::string& board = call->parts[3];
  if (!BoardMade(*call, board)) {
    return;
  }
  // The kept top is forgotten first, so the board is read again under the generation LookTop then
  // gives, and waiting long polls see the board without its archived flights.
  const long archived = ArchiveBoard(call->ranking.store, board);
  ForgetTop(call->ranking.tops, board);
  RefreshTop(call->ranking, board, LookTop(call->ranking.tops, board, Clock::now()).generation);
  AnswerJson(*call, 200, json{{"board", board}, {"archived", archived}}.dump());
}

void MarkFlight(const CallPtr& call, bool removed) {
  std::uint8_t id[16];
  // A flight id is 16 bytes, so anything but 32 lowercase hex digits is a 400 before the store is
  // asked.
  if (!ParseHex(call->parts[3], id, sizeof id)) {
    Refuse(*call, 400, "a flight id is 32 lowercase hex digits");
    return;
  }
  std::string board;
  // MarkFlightRemoved fills board with the flight's own board, which is the top to read again.
  if (MarkFlightRemoved(call->ranking.store, id, removed, board) == NoSuchFlight) {
    Refuse(*call, 404, "no such flight");
    return;
  }
  // The big screens' long polls learn of it from this read.
  ForgetTop(call->ranking.tops, board);
  RefreshTop(call->ranking, board, LookTop(call->ranking.tops, board, Clock::now()).generation);
  AnswerJson(*call, 200, json{{"id", call->parts[3]}, {"board", board}, {"removed", removed}}.dump());
}

void ListRefusedRoute(const CallPtr& call) {
  const std::string& board = call->parts[3];
  if (!BoardMade(*call, board)) {
    return;
  }
  json refused = json::array();
  for (const RefusedFlight& flight : ListRefused(call->ranking.store, board)) {
    refused.push_back(json{{"number", flight.number},
                           {"at", flight.at},
                           {"address", flight.address},
                           {"status", flight.status},
                           {"reason", flight.reason},
                           {"bytes", flight.bytes},
                           {"replayKept", flight.replayKept}});
  }
  // The replace handler writes invalid UTF-8 in stored fields such as reason or address as U+FFFD
  // instead of letting dump throw.
  AnswerJson(*call, 200,
             json{{"board", board}, {"refused", refused}}.dump(-1, ' ', false, json::error_handler_t::replace));
}

void GetRefusedReplay(const CallPtr& call) {
  const std::string& board = call->parts[3];
  const std::string& text = call->parts[5];
  long number = 0;
  // The whole segment must parse: "12x", an empty segment or a number too large for long give the
  // same 404 as a replay that is not kept.
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), number);
  std::vector<std::uint8_t> replay;
  if (failure != std::errc{} || end != text.data() + text.size() ||
      !FindRefusedReplay(call->ranking.store, board, number, replay)) {
    Refuse(*call, 404, "no such refused replay");
    return;
  }
  HttpReply reply;
  reply.contentType = "application/octet-stream";
  reply.headers.emplace_back("Content-Disposition",
                             "attachment; filename=\"" + board + "-refused-" + std::to_string(number) + ".myr\"");
  reply.body.assign(replay.begin(), replay.end());
  Answer(*call, std::move(reply));
}

void FlightsCsv(const CallPtr& call) {
  const std::string& board = call->parts[3];
  if (!BoardMade(*call, board)) {
    return;
  }
  // Every field is an id, a number or a time: nothing to quote.
  std::string csv = "id,distance,arrived,day,taken_off\r\n";
  for (const BoardFlight& flight : AllFlights(call->ranking.store, board)) {
    // An empty archived field means the flight is on the current day; lines end in CRLF.
    csv += flight.id + "," + std::to_string(flight.distance) + "," + flight.arrived + "," +
           (flight.archived.empty() ? "current" : flight.archived) + "," + flight.removed + "\r\n";
  }
  HttpReply reply;
  reply.contentType = "text/csv; charset=utf-8";
  reply.headers.emplace_back("Content-Disposition", "attachment; filename=\"" + board + "-flights.csv\"");
  reply.body = std::move(csv);
  Answer(*call, std::move(reply));
}

}  // namespace

// Every operator route calls the store, so the work is moved to the pool; route and method are
// copied into the task.
void RouteOperator(const CallPtr& call) {
  const std::string route = call->route;
  const std::string method = call->request.method;
  InPool(call, [route, method](const CallPtr& c) {
    // Each request is checked for the operator's token before any route runs; on false nothing
    // more is done here.
    if (!Operator(*c)) {
      return;
    }
    if (route == "/api/v1/boards") {
      ListBoardsRoute(c);
    } else if (route == "/api/v1/boards/{board}") {
      // PUT makes the board; any other method that reached this route archives it.
      method == "PUT" ? PutBoard(c) : ArchiveBoardRoute(c);
    } else if (route == "/api/v1/flights/{id}") {
      // DELETE takes the flight off its board; any other method puts it back.
      MarkFlight(c, method == "DELETE");
    } else if (route == "/api/v1/boards/{board}/refused") {
      ListRefusedRoute(c);
    } else if (route == "/api/v1/boards/{board}/refused/{n}/replay") {
      GetRefusedReplay(c);
    } else if (route == "/api/v1/boards/{board}/flights.csv") {
      FlightsCsv(c);
    } else {
      Refuse(*c, 404, "no such resource");
    }
  });
}
