#include "server/refly_worker.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/game.h"
#include "app/state/game_context.h"
#include "pigeon/pigeon.h"
#include "replay/flight_tape.h"
#include "replay/refly.h"
#include "server/frame_times.h"

extern char** environ;

namespace {

constexpr std::size_t kMostReplayBytes = 256 * 1024;
constexpr std::size_t kMostAnswerBytes = 512;

bool WriteAll(int fd, const std::uint8_t* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t wrote = write(fd, bytes, size);
    if (wrote < 0 && errno == EINTR) {
      continue;
    }
    if (wrote <= 0) {
      return false;
    }
    bytes += wrote;
    size -= static_cast<std::size_t>(wrote);
  }
  return true;
}

enum class AnswerRead { Whole, OutOfTime, TooLong };

// Reads the worker's answer until it closes its end or the deadline passes.
AnswerRead ReadAnswer(int fd, std::chrono::steady_clock::time_point deadline, std::string& answer) {
  char buffer[256];
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      return AnswerRead::OutOfTime;
    }
    pollfd wait{fd, POLLIN, 0};
    const int ready = poll(&wait, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    if (ready <= 0) {
      return AnswerRead::OutOfTime;
    }
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      return AnswerRead::Whole;
    }
    answer.append(buffer, static_cast<std::size_t>(got));
    if (answer.size() > kMostAnswerBytes) {
      return AnswerRead::TooLong;
    }
  }
}

// True once pid has ended (not reaped), false at the deadline.
bool AwaitEnd(pid_t pid, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) {
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// A worker that ended without a whole answer: a signal of its own making
// (a fault, its CPU allowance) is the flight's verdict; any other (the OOM
// killer, an operator's kill) says nothing of the flight.
ReflyVerdict DiedWithoutAnswer(int status, double cpuSeconds) {
  ReflyVerdict verdict;
  const int signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  if (signal == SIGXCPU || cpuSeconds >= kReflyCpuSeconds) {
    verdict.ran = true;
    verdict.reason = "the re-flight took too long";
  } else if (signal == 0 || signal == SIGSEGV || signal == SIGABRT || signal == SIGFPE || signal == SIGILL ||
             signal == SIGBUS || signal == SIGTRAP || signal == SIGSYS) {
    verdict.ran = true;
    verdict.reason = "the re-flight broke off";
  } else {
    verdict.reason = std::string("the re-flight's worker was stopped (") + strsignal(signal) + ")";
  }
  return verdict;
}

ReflyVerdict ParseAnswer(const std::string& answer) {
  ReflyVerdict verdict;
  verdict.ran = true;
  const std::size_t end = answer.find('\n');
  const std::string line = answer.substr(0, end);
  if (end == std::string::npos) {
    verdict.reason = "the re-flight broke off";
  } else if (line.rfind("valid ", 0) == 0) {
    verdict.valid = true;
    verdict.distance = static_cast<std::int32_t>(std::strtol(line.c_str() + 6, nullptr, 10));
  } else if (line.rfind("invalid ", 0) == 0) {
    verdict.reason = line.substr(8);
  } else {
    verdict.reason = "the re-flight broke off";
  }
  return verdict;
}

// The server's environment without its settings (the operator's token, the
// database's address): a worker needs none of them.
std::vector<std::string> WorkerEnvironment() {
  std::vector<std::string> kept;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    if (text.rfind("RANKING_", 0) != 0 && text.rfind("PG", 0) != 0) {
      kept.push_back(text);
    }
  }
  return kept;
}

}  // namespace

ReflyWorkers MakeReflyWorkers(const std::string& program, int workers) {
  ReflyWorkers made;
  made.program = program;
  made.slots = std::make_unique<std::counting_semaphore<64>>(workers);
  return made;
}

ReflyVerdict ReflyInWorker(ReflyWorkers& workers, const std::vector<std::uint8_t>& replay) {
  ReflyVerdict verdict;
  // A flight that waits too long for a worker is the server's failing, not
  // the flight's: the sender tries again later.
  if (!workers.slots->try_acquire_for(std::chrono::milliseconds(workers.wallMs))) {
    verdict.reason = "every worker is busy";
    return verdict;
  }
  int toWorker[2] = {-1, -1};
  int fromWorker[2] = {-1, -1};
  verdict.reason = "no worker could start";
  pid_t pid = -1;
  if (pipe2(toWorker, O_CLOEXEC) == 0 && pipe2(fromWorker, O_CLOEXEC) == 0) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toWorker[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromWorker[1], 1);
    // Nothing else of the server's (its sockets, the database's) reaches the worker.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // The server's blocked stop signals and ignored SIGPIPE are not the worker's.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::string program = workers.program;
    std::string flag = "--refly";
    char* argv[] = {program.data(), flag.data(), nullptr};
    std::vector<std::string> environment = WorkerEnvironment();
    std::vector<char*> envp;
    for (std::string& entry : environment) {
      envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    if (posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, envp.data()) != 0) {
      pid = -1;
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
  }
  for (int fd : {toWorker[0], fromWorker[1]}) {
    if (fd >= 0) {
      close(fd);
    }
  }
  double cpuSeconds = 0;
  if (pid > 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(workers.wallMs);
    WriteAll(toWorker[1], replay.data(), replay.size());  // a worker that stops reading answers all the same
    close(toWorker[1]);
    toWorker[1] = -1;
    std::string answer;
    // A worker that dies before reading its replay closes the pipe: what it
    // died of tells, as for one that dies later.
    const AnswerRead read = ReadAnswer(fromWorker[0], deadline, answer);
    const bool whole = read == AnswerRead::Whole && answer.find('\n') != std::string::npos;
    // One that closed its end without a whole answer is ending its own way:
    // it is let end (within the deadline), so its status tells how.
    if (read != AnswerRead::Whole || whole || !AwaitEnd(pid, deadline)) {
      kill(pid, SIGKILL);
    }
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    const double cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
                         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
    cpuSeconds = cpuMs / 1000.0;
    if (whole) {
      verdict = ParseAnswer(answer);
    } else if (read == AnswerRead::Whole) {
      verdict = DiedWithoutAnswer(status, cpuMs / 1000.0);
    } else if (read == AnswerRead::TooLong) {
      verdict.ran = true;
      verdict.reason = "the re-flight broke off";
    } else if (cpuMs >= workers.wallMs / 2.0) {
      verdict.reason = "the re-flight took too long";
      verdict.ran = true;
    } else {
      // Out of time with the CPU mostly elsewhere: the machine is busy, and
      // the flight is not to blame.
      verdict.reason = "the server is too busy to fly it again now";
    }
  }
  for (int fd : {toWorker[1], fromWorker[0]}) {
    if (fd >= 0) {
      close(fd);
    }
  }
  verdict.cpuSeconds = cpuSeconds;
  workers.slots->release();
  return verdict;
}

int RunReflyWorker() {
  const rlimit cpu{kReflyCpuSeconds, kReflyCpuSeconds};
  setrlimit(RLIMIT_CPU, &cpu);
  // Re-flights are the batch work: requests (a read of the top above all)
  // come first, and a re-flight still gets a tenth of a busy core.
  setpriority(PRIO_PROCESS, 0, 10);
  std::vector<std::uint8_t> bytes(kMostReplayBytes + 1);
  std::size_t size = 0;
  while (size < bytes.size()) {
    const ssize_t got = read(0, bytes.data() + size, bytes.size() - size);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      break;
    }
    size += static_cast<std::size_t>(got);
  }
  if (size > kMostReplayBytes) {
    std::printf("invalid too large\n");
    return 0;
  }
  Game flight;
  flight.pigeon = std::make_unique<Pigeon>();
  Reflight reflight;
  std::string reason;
  if (!reflight.Start(bytes.data(), size, flight, reason)) {
    std::printf("invalid %s\n", reason.c_str());
    return 0;
  }
  FrameTimes times = StartFrameTimes(gameContext.now);
  bool stepping = true;
  while (stepping) {
    stepping = reflight.Step();
    // A frame the replay could not answer has no frame time to judge.
    if (!reflight.player->problem.empty() || !AddFrameTime(times, gameContext.now)) {
      break;
    }
  }
  const ReflyResult result = reflight.Finish(false);
  if (!times.problem.empty()) {
    std::printf("invalid %s\n", times.problem.c_str());
  } else if (!result.valid) {
    std::printf("invalid %s\n", result.reason.c_str());
  } else {
    std::printf("valid %d\n", static_cast<int>(result.distance));
  }
  return 0;
}
