// myupo-ranking: the shared ranking server. Reads its settings, waits for
// its database and brings its schema up to date, and serves until SIGINT or
// SIGTERM. With --refly it is a re-flight worker instead
// (server/refly_worker.h); with --check-replays it lists the stored replays
// that carry bytes after their last answer (server/replay_check.h).
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <pqxx/except>
#include <string>
#include <thread>
#include <vector>

#include "server/http.h"
#include "server/replay_check.h"

namespace {

// Requests that wait (the database, the re-flights) at once; a re-flight
// waiting for a worker holds one.
constexpr int kPoolThreads = 96;

std::string OwnProgram() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

sigset_t StopSignals() {
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  return stops;
}

// True when a stop signal came within the wait.
bool StopAsked(int waitMs) {
  const sigset_t stops = StopSignals();
  const timespec wait{waitMs / 1000, (waitMs % 1000) * 1000000L};
  const int signal = sigtimedwait(&stops, nullptr, &wait);
  if (signal > 0) {
    std::fprintf(stderr, "myupo-ranking: stopping (%s)\n", signal == SIGINT ? "SIGINT" : "SIGTERM");
    return true;
  }
  return false;
}

enum class Prepared { Ready, Stopped, Failed };

// Brings the schema up to date and makes the boards the settings name,
// waiting for the database as long as it takes (said every few seconds).
Prepared PrepareDatabase(RankingServer& ranking) {
  auto lastSaid = Clock::now() - std::chrono::hours(1);
  for (;;) {
    try {
      const int applied = Migrate(ranking.store);
      std::fprintf(stderr, "myupo-ranking: schema up to date (%d migrations applied now)\n", applied);
      for (const std::string& board : ranking.settings.boards) {
        MakeBoard(ranking.store, board);
      }
      for (const std::string& board : BoardNames(ranking.store)) {
        ranking.boards.names.insert(board);
      }
      ranking.databaseUp = true;
      return Prepared::Ready;
    } catch (const pqxx::broken_connection& e) {
      if (Clock::now() - lastSaid >= std::chrono::seconds(5)) {
        std::fprintf(stderr, "myupo-ranking: waiting for the database: %s\n", e.what());
        lastSaid = Clock::now();
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "myupo-ranking: cannot prepare the database: %s\n", e.what());
      return Prepared::Failed;
    }
    if (StopAsked(1000)) {
      return Prepared::Stopped;
    }
  }
}

// What runs beside the requests: long polls that are over or whose board
// may have changed elsewhere, the database's health, the failure log's
// counts, and expired seeds and evidence, each on its own beat.
struct Beats {
  std::mutex mutex;
  std::condition_variable wake;
  bool stopping = false;
  std::vector<std::thread> threads;

  template <typename Beat>
  void Every(std::chrono::milliseconds period, Beat beat) {
    threads.emplace_back([this, period, beat] {
      std::unique_lock<std::mutex> hold(mutex);
      while (!wake.wait_for(hold, period, [this] { return stopping; })) {
        hold.unlock();
        beat();
        hold.lock();
      }
    });
  }
  void Stop() {
    {
      const std::lock_guard<std::mutex> hold(mutex);
      stopping = true;
    }
    wake.notify_all();
    for (std::thread& thread : threads) {
      thread.join();
    }
  }
};

void EndLongPolls(RankingServer& ranking) {
  const Clock::time_point now = Clock::now();
  for (const auto& [wake, view] : EndedTopWaits(ranking.tops, now)) {
    wake(view);
  }
  for (const auto& [board, generation] : WaitedTopsToRead(ranking.tops, now)) {
    RefreshTop(ranking, board, generation);
  }
}

void CheckDatabase(RankingServer& ranking) {
  bool answers = false;
  try {
    answers = DatabaseAnswers(ranking.store);
  } catch (const std::exception& e) {
    LogFailure(ranking.failures, "the database is unavailable", std::string("the database is unavailable: ") + e.what(),
               NowSecond());
  }
  if (answers != ranking.databaseUp) {
    std::fprintf(stderr, "myupo-ranking: the database %s\n", answers ? "answers again" : "does not answer");
  }
  ranking.databaseUp = answers;
  if (answers) {
    const std::vector<std::string> names = BoardNames(ranking.store);
    const std::lock_guard<std::mutex> hold(ranking.boards.mutex);
    ranking.boards.names.insert(names.begin(), names.end());
  }
}

void ClearOld(RankingServer& ranking) {
  try {
    ClearExpired(ranking.store);
  } catch (const std::exception& e) {
    LogFailure(ranking.failures, "clearing expired seeds failed",
               std::string("clearing expired seeds failed: ") + e.what(), NowSecond());
  }
}

int Serve(RankingServer& ranking) {
  switch (PrepareDatabase(ranking)) {
    case Prepared::Stopped:
      return 0;
    case Prepared::Failed:
      return 1;
    case Prepared::Ready:
      break;
  }
  if (StopAsked(0)) {
    return 0;  // asked for while the schema was brought up to date: never listens
  }
  StartWorkPool(ranking.pool, kPoolThreads);
  HttpListener listener;
  ranking.connectionsOpen = &listener.open;
  ListenerLimits limits;
  limits.total = ranking.settings.connections;
  limits.perAddress = ranking.settings.addressConnections;
  limits.mostBodyBytes = kMostBodyBytes;
  limits.uncapped = ranking.settings.trustedProxies;
  int port = 0;
  std::string error;
  const Settings& settings = ranking.settings;
  if (!StartListener(
          listener, settings.address, settings.port, limits,
          [&ranking](HttpRequest&& request, Responder respond) {
            HandleRequest(ranking, std::move(request), std::move(respond));
          },
          port, error)) {
    std::fprintf(stderr, "myupo-ranking: %s\n", error.c_str());
    StopWorkPool(ranking.pool);
    return 1;
  }
  Beats beats;
  beats.Every(std::chrono::milliseconds(250), [&ranking] { EndLongPolls(ranking); });
  beats.Every(std::chrono::milliseconds(1000), [&ranking] { CheckDatabase(ranking); });
  beats.Every(std::chrono::milliseconds(1000), [&ranking] { FlushFailures(ranking.failures, NowSecond()); });
  beats.Every(std::chrono::milliseconds(60000), [&ranking] { ClearOld(ranking); });
  std::thread serving([&listener] { RunListener(listener); });
  std::printf("myupo-ranking: listening on %s:%d\n", settings.address.c_str(), port);
  std::fflush(stdout);
  while (!StopAsked(60000)) {
  }
  StopListener(listener);
  serving.join();
  beats.Stop();
  DropTopWaits(ranking.tops);
  StopWorkPool(ranking.pool);
  FlushFailures(ranking.failures, NowSecond() + 1);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--refly") {
    return RunReflyWorker();
  }
  // Stop signals are taken by sigwait only, from the start: a stop asked
  // for while the database is prepared is kept.
  const sigset_t stops = StopSignals();
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  // A worker that dies before reading its replay must not take the server along.
  signal(SIGPIPE, SIG_IGN);

  // A database that does not answer a connection is given up after 10 s
  // (libpq would wait for ever), unless the operator chose otherwise.
  setenv("PGCONNECT_TIMEOUT", "10", 0);
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (argc == 4 && args[0] == "--check-replays" && args[1] == "--database") {
    return RunReplayCheck(args[2], stdout);
  }
  RankingServer ranking;
  std::string error;
  if (!ReadSettings(
          args, [](const char* name) { return std::getenv(name); }, ranking.settings, error)) {
    std::fprintf(stderr, "myupo-ranking: %s\n", error.c_str());
    return 2;
  }
  ranking.store.url = ranking.settings.database;
  ranking.workers = MakeReflyWorkers(OwnProgram(), ranking.settings.workers);
  return Serve(ranking);
}
