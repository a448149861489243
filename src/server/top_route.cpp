// GET /api/v1/boards/{board}/top: answered from the rows this server keeps
// (server/top_cache.h), at once or when they change (a long poll), and read
// from the database on a pool thread only when there are none fresh enough.
#include <charconv>
#include <nlohmann/json.hpp>

#include "server/http.h"

namespace {

using nlohmann::json;

struct TopAsk {
  std::string board;
  int n = 10;
  bool wait = false;
  std::string version;
};

std::string TopBody(const TopAsk& ask, const TopView& view) {
  json top = json::array();
  for (std::size_t i = 0; view.rows != nullptr && i < view.rows->size() && i < static_cast<std::size_t>(ask.n); ++i) {
    const RankedFlight& flight = (*view.rows)[i];
    top.push_back(json{{"id", flight.id}, {"distance", flight.distance}, {"at", flight.at}});
  }
  return json{{"board", ask.board}, {"top", top}, {"version", view.version}, {"stale", view.stale}}.dump();
}

void Wake(const std::vector<std::pair<TopWake, TopView>>& woken) {
  for (const auto& [wake, view] : woken) {
    wake(view);
  }
}

// Answers with view, or holds the answer until the rows change.
void ServeTop(const CallPtr& call, const TopAsk& ask, const TopView& view) {
  if (ask.wait && view.version == ask.version) {
    const auto wake = [call, ask](const TopView& changed) { AnswerJson(*call, 200, TopBody(ask, changed)); };
    if (WaitForTop(call->ranking.tops, ask.board, ask.version, Clock::now() + kLongestTopWait, wake)) {
      return;
    }
    const TopLook now = LookTop(call->ranking.tops, ask.board, Clock::now());
    AnswerJson(*call, 200, TopBody(ask, now.view.rows != nullptr ? now.view : view));
    return;
  }
  AnswerJson(*call, 200, TopBody(ask, view));
}

// Reads the board's rows on a pool thread and keeps them; false with the
// last rows marked stale when the database does not answer.
bool ReadTop(RankingServer& ranking, const std::string& board, std::uint64_t generation, TopView& view) {
  const Clock::time_point started = Clock::now();
  try {
    auto rows = std::make_shared<const std::vector<RankedFlight>>(TopFlights(ranking.store, board, kMostTop));
    view = {rows, TopVersion(*rows), false};
    Wake(KeepTop(ranking.tops, board, rows, started, generation));
    return true;
  } catch (const std::exception& e) {
    LogFailure(ranking.failures, "reading a top failed", "reading the top of " + board + " failed: " + e.what(),
               NowSecond());
    std::vector<std::pair<TopWake, TopView>> woken;
    view = TopReadFailed(ranking.tops, board, woken);
    Wake(woken);
    return false;
  }
}

void ReadTopAndServe(const CallPtr& call, const TopAsk& ask, std::uint64_t generation) {
  TopView view;
  if (!ReadTop(call->ranking, ask.board, generation, view) && view.rows == nullptr) {
    Refuse(*call, 503, "the database is unavailable");
    return;
  }
  ServeTop(call, ask, view);
}

bool ParseTopAsk(Call& call, TopAsk& ask) {
  ask.board = call.parts[3];
  std::string text;
  if (QueryParam(call.request, "n", text)) {
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), ask.n);
    if (failure != std::errc{} || end != text.data() + text.size() || ask.n < 1 || ask.n > kMostTop) {
      Refuse(call, 400, "n is a whole number from 1 to " + std::to_string(kMostTop));
      return false;
    }
  }
  ask.wait = QueryParam(call.request, "wait", ask.version);
  if (ask.wait && (ask.version.size() > 64 || ask.version.find_first_not_of("0123456789abcdef") != std::string::npos)) {
    Refuse(call, 400, "wait is the version of a top answer");
    return false;
  }
  return true;
}

}  // namespace

// On the HTTP thread: the rows kept are answered at once; only a board
// never read, or rows too old, wait for the database, on a pool thread.
void GetTop(const CallPtr& call) {
  TopAsk ask;
  if (!ParseTopAsk(*call, ask)) {
    return;
  }
  RankingServer& ranking = call->ranking;
  if (!KnownBoard(ranking, ask.board)) {
    InPool(call, [ask](const CallPtr& c) {
      if (BoardMade(*c, ask.board)) {
        ReadTopAndServe(c, ask, LookTop(c->ranking.tops, ask.board, Clock::now()).generation);
      }
    });
    return;
  }
  const TopLook look = LookTop(ranking.tops, ask.board, Clock::now());
  if (look.answer) {
    if (look.readAgain) {
      RefreshTop(ranking, ask.board, look.generation);
    }
    ServeTop(call, ask, look.view);
    return;
  }
  InPool(call, [ask, generation = look.generation](const CallPtr& c) { ReadTopAndServe(c, ask, generation); });
}

void RefreshTop(RankingServer& ranking, const std::string& board, std::uint64_t generation) {
  QueueWork(ranking.pool, [&ranking, board, generation] {
    TopView view;
    ReadTop(ranking, board, generation, view);
  });
}
