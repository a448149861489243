// myupo-ranking: the shared ranking server. Reads its settings, brings the
// database's schema up to date, and serves until SIGINT or SIGTERM.
// With --refly it is a re-flight worker instead (server/refly_worker.h).
#include <httplib.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "server/http.h"

namespace {

constexpr std::size_t kMostRequestsAtOnce = 256;

std::string OwnProgram() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

// Waits for SIGINT or SIGTERM (blocked in every thread, which inherit the
// mask) from the start, so a stop asked for while the schema is brought up
// to date or the port is bound is kept: the server then stops as soon as it
// is listening, or does not start listening at all.
struct StopWaiter {
  httplib::Server& server;
  std::atomic<bool> signalled{false};
  std::atomic<bool> listenDone{false};
  std::thread thread;

  explicit StopWaiter(httplib::Server& s) : server(s) {
    thread = std::thread([this] {
      sigset_t stops;
      sigemptyset(&stops);
      sigaddset(&stops, SIGINT);
      sigaddset(&stops, SIGTERM);
      int signal = 0;
      sigwait(&stops, &signal);
      if (listenDone) {
        return;  // woken by the server's own end
      }
      signalled = true;
      std::fprintf(stderr, "myupo-ranking: stopping (%s)\n", signal == SIGINT ? "SIGINT" : "SIGTERM");
      // stop() before the listener runs does nothing: wait for it to run.
      while (!server.is_running() && !listenDone) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      server.stop();
    });
  }
  // The listener returned (or never ran): wakes the waiter if no signal did.
  ~StopWaiter() {
    listenDone = true;
    if (!signalled) {
      pthread_kill(thread.native_handle(), SIGTERM);
    }
    thread.join();
  }
};

int Serve(RankingServer& ranking) {
  httplib::Server server;
  StopWaiter waiter(server);
  try {
    const int applied = Migrate(ranking.store);
    std::fprintf(stderr, "myupo-ranking: schema up to date (%d migrations applied now)\n", applied);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "myupo-ranking: cannot prepare the database: %s\n", e.what());
    return 1;
  }
  AddRoutes(server, ranking);
  // The library writes an answer's head and body apart: with Nagle's
  // algorithm the body waits for the client's delayed ack, 40 ms a request
  // on a kept-alive connection.
  server.set_tcp_nodelay(true);
  // The library's pool has a thread a core (8 at least): a burst of flights
  // waiting for their re-flights would hold them all, and a read of the top
  // would wait behind every one. A thread waiting costs little.
  server.new_task_queue = [] { return new httplib::ThreadPool(kMostRequestsAtOnce); };
  // A connection that sends nothing holds a thread: idle ones go after 2 s
  // (the big screen asks each second, so its connection stays), and a
  // request stalled mid-way after 2 s without a byte.
  server.set_keep_alive_timeout(2);
  server.set_read_timeout(2, 0);
  // Debian's httplib listens with a backlog of 5: a burst of clients (a
  // stand's players, a load balancer's connections) overflows it, and
  // connections stall for a second or are dropped. The listening socket is
  // noted as it is made and given the system's backlog after binding.
  int listener = -1;
  server.set_socket_options([&listener](int socket) {
    httplib::default_socket_options(socket);
    listener = socket;
  });
  const Settings& settings = ranking.settings;
  const int port = settings.port == 0 ? server.bind_to_any_port(settings.address)
                                      : (server.bind_to_port(settings.address, settings.port) ? settings.port : -1);
  if (port < 0) {
    std::fprintf(stderr, "myupo-ranking: cannot listen on %s:%d\n", settings.address.c_str(), settings.port);
    return 1;
  }
  if (listener >= 0) {
    listen(listener, SOMAXCONN);
  }
  if (waiter.signalled) {
    return 0;
  }
  std::printf("myupo-ranking: listening on %s:%d\n", settings.address.c_str(), port);
  std::fflush(stdout);
  // The listener returns false when stopped, too: only a failure without a
  // stop signal is one.
  const bool served = server.listen_after_bind();
  return served || waiter.signalled ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--refly") {
    return RunReflyWorker();
  }
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  // A worker that dies before reading its replay must not take the server along.
  signal(SIGPIPE, SIG_IGN);

  // A database that does not answer a connection is given up after 10 s
  // (libpq would wait for ever), unless the operator chose otherwise.
  setenv("PGCONNECT_TIMEOUT", "10", 0);
  RankingServer ranking;
  std::string error;
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (!ReadSettings(
          args, [](const char* name) { return std::getenv(name); }, ranking.settings, error)) {
    std::fprintf(stderr, "myupo-ranking: %s\n", error.c_str());
    return 2;
  }
  ranking.store.url = ranking.settings.database;
  ranking.workers = MakeReflyWorkers(OwnProgram(), ranking.settings.workers);
  return Serve(ranking);
}
