/*
 * Links a browser build to a shared board over fetch: it asks for seeds to fly on, posts finished
 * flights from an outbox, and reads the board's top ten. Work starts whatever is due, at most one
 * request of each kind at a time, then arms a browser timer for the earliest next due time. Each
 * reply lands in MyupoBoardAnswer, which updates the board, schedules retries with growing waits
 * and calls Work again. Only flights flown on a seed the board gave are queued, and the outbox is
 * kept in a file that the page's other tabs share and merge into.
 */
#include "app/web/board.h"

#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "app/plat/files.h"
#include "replay/replay_file.h"

namespace {

constexpr const char* kOutbox = "__outbox.dat";
// Replies longer than this are cut when copied in.
constexpr std::size_t kMostReplyBytes = 64 * 1024;

enum Kind { KindSeed = 0, KindFlight = 1, KindTop = 2 };

// clang-format off
// One request; its answer calls MyupoBoardAnswer with the status (0 for no
// answer) and leaves the body for WebBoardReplyCopy.
EM_JS(void, WebBoardFetch, (void* board, int kind, const char* method, const char* url, const std::uint8_t* body,
                            int length), {
  const init = {method: UTF8ToString(method), mode: 'cors', cache: 'no-store'};
  if (init.method === 'POST') {
    // slice copies the bytes, so the request does not read the heap after this call.
    init.body = HEAPU8.slice(body, body + length);
    init.headers = {'Content-Type': 'application/octet-stream'};
  }
  fetch(UTF8ToString(url), init)
      .then((r) => r.text().then((text) => [r.status, text]))
      .catch(() => [0, ""])
      .then(([status, text]) => {
        Module.myupoBoardReply = text;
        Module._MyupoBoardAnswer(board, kind, status);
      });
});

// Copies at most most characters of the last reply, one byte each, and returns the count.
EM_JS(int, WebBoardReplyCopy, (char* out, int most), {
  const text = Module.myupoBoardReply || "";
  const n = Math.min(text.length, most);
  for (let i = 0; i < n; ++i) HEAPU8[out + i] = text.charCodeAt(i) & 0xff;
  return n;
});
// clang-format on

double WallMs() {
  // Wall-clock milliseconds, used only in flight names; timing uses emscripten_get_now.
  return emscripten_date_now();
}

void ReportDropped(const std::string& name) {
  PlatReport(("the outbox is full; the oldest flight not yet sent to the shared board is dropped: " + name).c_str());
}

// Merged with what the page's other tabs stored: each keeps its own
// flights there until it has sent them.
void SaveOutbox(WebBoard& board) {
  PlatUpdate update;
  update.maxBytes = WebBoardFlight::kMostBytes * 2;
  std::deque<WebBoardFlight> merged;
  std::vector<std::string> dropped;
  // dropped is cleared on each call, so if the change runs more than once only the drops of the
  // saved text are reported.
  update.change = [&](std::string_view old) {
    dropped.clear();
    merged = MergeOutbox(old, board.outbox, board.removed, dropped);
    return OutboxText(merged);
  };
  const PlatUpdateResult result = PlatUpdateFile(kOutbox, update);
  if (!result.saved) {
    PlatReport(("the flights for the shared board are kept only until the page closes: " + result.why).c_str());
    // removed is kept, so the next save passes those names to MergeOutbox again.
    return;
  }
  for (const std::string& name : dropped) {
    ReportDropped(name);
  }
  board.removed.clear();
  // Flights this tab no longer finds stored went to the board from another
  // tab, or made room; when one is under way, its answer finds nothing.
  std::erase_if(board.outbox, [&](const WebBoardFlight& flight) {
    return std::none_of(merged.begin(), merged.end(),
                        [&](const WebBoardFlight& kept) { return kept.name == flight.name; });
  });
  // Everything left was in the saved text.
  for (WebBoardFlight& flight : board.outbox) {
    flight.stored = true;
  }
}

void Work(WebBoard& board);

// clang-format off
// A browser timer that calls MyupoBoardTick with the token.
EM_JS(void, WebBoardTimerSet, (void* board, int token, int delayMs), {
  setTimeout(() => Module._MyupoBoardTick(board, token), delayMs);
});
// clang-format on

void WakeIn(WebBoard& board, double ms) {
  int delayMs = 0;
  // A timer is set only when WantWakeUp says so, for its delayMs.
  if (WantWakeUp(board.timer, emscripten_get_now(), ms, delayMs)) {
    WebBoardTimerSet(&board, board.timer.token, delayMs);
  }
}

void Unreachable(WebBoard& board, double now) {
  // The top is asked for again at once, though Work still waits kTopGapMs after the last ask.
  board.topKnown = false;
  board.topDueMs = std::min(board.topDueMs, now);
}

// The board answered that it has not been made: the title says so.
void NoSuchBoard(WebBoard& board) {
  board.topKnown = true;
  board.top = SharedTop{};
  board.top.noSuchBoard = true;
  // Reported only on the change into not made, not on every such answer.
  if (!board.noSuchBoard) {
    PlatReport(("the shared board has no board at " + board.address +
                " (yet); the flights wait for it to be made and are tried again")
                   .c_str());
  }
  board.noSuchBoard = true;
}

// The board answered as one that exists: after a "no such board", what
// waited for it goes now.
void BoardExists(WebBoard& board, double now) {
  if (!board.noSuchBoard) {
    return;
  }
  board.noSuchBoard = false;
  // Lowering every due time to now lets Work send all of them on its next run.
  board.seedDueMs = std::min(board.seedDueMs, now);
  for (WebBoardFlight& flight : board.outbox) {
    flight.dueMs = std::min(flight.dueMs, now);
  }
  board.topDueMs = std::min(board.topDueMs, now);  // the title's word on it goes too
}

void Ask(WebBoard& board, Kind kind, const char* method, const std::string& url,
         const std::vector<std::uint8_t>* body = nullptr) {
  WebBoardFetch(&board, kind, method, url.c_str(), body != nullptr ? body->data() : nullptr,
                body != nullptr ? static_cast<int>(body->size()) : 0);
}

void Work(WebBoard& board) {
  const double now = emscripten_get_now();
  // A seed older than kSeedLifeMs is dropped and a fresh one asked for.
  if (board.seedReady && now - board.seedAtMs > WebBoard::kSeedLifeMs) {
    board.seedReady = false;
  }
  // No seed is asked for while one is ready or already asked for, or before seedDueMs.
  if (!board.seedReady && !board.seedAsking && now >= board.seedDueMs) {
    board.seedAsking = true;
    Ask(board, KindSeed, "POST", board.address + "/seeds");
  }
  // One flight is sent at a time, the first due in outbox order.
  if (board.sending.empty()) {
    for (WebBoardFlight& flight : board.outbox) {
      if (flight.dueMs <= now) {
        board.sending = flight.name;
        Ask(board, KindFlight, "POST", board.address + "/flights", &flight.bytes);
        break;
      }
    }
  }
  if (!board.topAsking && now >= board.topDueMs && now - board.lastTopMs >= WebBoard::kTopGapMs) {
    board.topAsking = true;
    board.lastTopMs = now;
    Ask(board, KindTop, "GET", board.address + "/top?n=10");
  }
  // 1e18 stands for nothing due; only a due time below 1e17 arms the timer. Asks under way are
  // left out, since their replies call Work.
  double next = 1e18;
  if (!board.seedReady && !board.seedAsking) {
    next = std::min(next, board.seedDueMs);
  }
  if (board.sending.empty()) {
    for (const WebBoardFlight& flight : board.outbox) {
      next = std::min(next, flight.dueMs);
    }
  }
  if (!board.topAsking) {
    // The top is due at topDueMs but never sooner than kTopGapMs after the last ask.
    next = std::min(next, std::max(board.topDueMs, board.lastTopMs + WebBoard::kTopGapMs));
  }
  if (next < 1e17) {
    WakeIn(board, next - now);
  }
}

}  // namespace

extern "C" EMSCRIPTEN_KEEPALIVE void MyupoBoardTick(void* pointer, int token) {
  WebBoard& board = *static_cast<WebBoard*>(pointer);
  WakeUpCame(board.timer, token);
  Work(board);
}

extern "C" EMSCRIPTEN_KEEPALIVE void MyupoBoardAnswer(void* pointer, int kind, int status) {
  WebBoard& board = *static_cast<WebBoard*>(pointer);
  // The reply is copied into a buffer of kMostReplyBytes, then shrunk to what came.
  std::string body(kMostReplyBytes, '\0');
  body.resize(static_cast<std::size_t>(WebBoardReplyCopy(body.data(), static_cast<int>(body.size()))));
  const double now = emscripten_get_now();
  // Status 0, no answer at all, also makes the top unknown, whatever was asked.
  if (status == 0) {
    Unreachable(board, now);
  }
  switch (kind) {
    case KindSeed: {
      board.seedAsking = false;
      std::uint64_t got = 0;
      if (status == 201 && ParseBoardSeed(body, got)) {
        board.seedReady = true;
        board.seed = got;
        board.seedAtMs = now;
        board.seedFailures = 0;
        BoardExists(board, now);
      } else {
        // Each failure in a row lengthens the wait through RetryAfterMs; a good seed resets the
        // count.
        board.seedDueMs = now + static_cast<double>(RetryAfterMs(++board.seedFailures, board.jitter()));
        if (SaysNoSuchBoard(status, body)) {
          NoSuchBoard(board);
        }
      }
      break;
    }
    case KindFlight: {
      // Cleared after the move so Work may start the next flight.
      const std::string name = std::move(board.sending);
      board.sending.clear();
      const bool none = SaysNoSuchBoard(status, body);
      if (status != 0 && !none) {
        board.topDueMs = std::min(board.topDueMs, now);  // the board changed, or may have
      }
      auto found = std::find_if(board.outbox.begin(), board.outbox.end(),
                                [&](const WebBoardFlight& flight) { return flight.name == name; });
      // Not in the outbox any more: another tab sent it or it made room, so nothing is left to do.
      if (found == board.outbox.end()) {
        break;
      }
      const SendVerdict verdict = VerdictOf(status, body);
      if (verdict == SendVerdict::Retry) {
        found->dueMs = now + static_cast<double>(RetryAfterMs(++found->failures, board.jitter()));
        if (none) {
          NoSuchBoard(board);
        }
        if (status == 0 || none) {
          // The board is away, or not made: the others wait for the next round.
          for (WebBoardFlight& other : board.outbox) {
            other.dueMs = std::max(other.dueMs, found->dueMs);
          }
        }
        break;
      }
      // Sent and Drop both take the flight out and save the outbox; only Retry keeps it.
      if (verdict == SendVerdict::Sent) {
        BoardExists(board, now);
      }
      if (verdict == SendVerdict::Drop) {
        PlatReport(("the shared board refused the flight " + name + " (" + std::to_string(status) +
                    "): " + body.substr(0, 200))
                       .c_str());
      }
      board.removed.push_back(name);
      board.outbox.erase(found);
      SaveOutbox(board);
      break;
    }
    case KindTop: {
      board.topAsking = false;
      SharedTop read;
      const bool ok = status == 200 && ParseBoardTop(body, read);
      // Not made yet is an answer too: read again as often, to see it made.
      const bool none = !ok && SaysNoSuchBoard(status, body);
      // topKnown is false after any failed or "no such board" reply; NoSuchBoard then sets it
      // true.
      board.topKnown = ok;
      if (ok) {
        board.top = read;
        BoardExists(board, now);
      } else if (none) {
        NoSuchBoard(board);
      }
      // A good answer or a "no such board" reads again after kTopFreshMs; failures back off.
      board.topFailures = ok || none ? 0 : board.topFailures + 1;
      board.topDueMs = now + (ok || none ? WebBoard::kTopFreshMs
                                         : static_cast<double>(RetryAfterMs(board.topFailures, board.jitter())));
      break;
    }
    default:
      break;
  }
  Work(board);
}

void StartWebBoard(WebBoard& board, std::string address) {
  board.address = std::move(address);
  if (board.address.empty()) {
    return;
  }
  std::string text;
  // Flights saved by earlier pages or other tabs are picked up here.
  PlatReadFile(kOutbox, text, WebBoardFlight::kMostBytes * 2);
  board.outbox = ReadOutbox(text);
  WakeIn(board, 0);
}

bool TakeWebBoardSeed(WebBoard& board, std::uint64_t& seed) {
  if (!board.seedReady) {
    return false;
  }
  board.seedReady = false;
  seed = board.seed;
  board.seedsGiven.push_back(seed);
  // Only the last 64 seeds given are kept for matching flights.
  if (board.seedsGiven.size() > 64) {
    board.seedsGiven.pop_front();
  }
  WakeIn(board, 0);  // for the next one
  return true;
}

void WebBoardFlightEnded(WebBoard& board, const std::vector<std::uint8_t>& replay) {
  Replay read;
  std::string reason;
  if (board.address.empty() || !ReadReplay(replay.data(), replay.size(), read, reason) ||
      std::find(board.seedsGiven.begin(), board.seedsGiven.end(), read.seed) == board.seedsGiven.end()) {
    return;  // no board, or flown on a seed of the machine's own: kept here only
  }
  WebBoardFlight flight;
  char name[64];
  // The name is the wall-clock milliseconds, a '-', then two hex digits per byte of the flight's
  // id.
  int at = std::snprintf(name, sizeof name, "%.0f-", WallMs());
  for (const std::uint8_t byte : read.id) {
    at += std::snprintf(name + at, sizeof name - static_cast<std::size_t>(at), "%02x", byte);
  }
  flight.name = name;
  flight.bytes = replay;
  board.outbox.push_back(std::move(flight));
  std::vector<std::string> dropped;
  TrimOutbox(board.outbox, dropped);  // when one is under way, its answer finds nothing to remove
  for (std::string& name : dropped) {
    ReportDropped(name);
    // Dropped names go to removed, so the next save passes them to MergeOutbox too.
    board.removed.push_back(std::move(name));
  }
  // Stored after the frame that ended the flight, not on its path.
  emscripten_async_call(
      [](void* b) {
        WebBoard& kept = *static_cast<WebBoard*>(b);
        SaveOutbox(kept);
        Work(kept);
      },
      &board, 0);
}
