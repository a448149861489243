// Re-flying a flight sent to the server, in a worker process of its own.
// The rules keep their state in process-wide records (app/records.h), so
// one process can fly one flight at a time; a worker process per flight
// lets the server's request threads re-fly side by side, keeps a replay
// that crashes or hangs the rules from taking the server with it, and
// bounds every re-flight in CPU time (a limit the kernel enforces) and
// wall time (the server kills it). The worker is this same program, run
// with --refly: the replay on its standard input, one line out.
#pragma once

#include <cstdint>
#include <memory>
#include <semaphore>
#include <string>
#include <vector>

constexpr int kReflyWallMs = 20000;
constexpr int kReflyCpuSeconds = 30;

struct ReflyWorkers {
  std::string program;                                 // this server's executable
  std::unique_ptr<std::counting_semaphore<64>> slots;  // workers running at once
  int wallMs = kReflyWallMs;
};

ReflyWorkers MakeReflyWorkers(const std::string& program, int workers);

struct ReflyVerdict {
  // false: no verdict, for the machine's sake: no worker free or started,
  // the machine too busy, or the worker stopped from outside (the kernel's
  // OOM killer, an operator). The sender tries again later.
  bool ran = false;
  bool valid = false;
  std::int32_t distance = 0;
  std::string reason;     // why it is not valid, or why there is no verdict; one line
  double cpuSeconds = 0;  // what the worker used
};

ReflyVerdict ReflyInWorker(ReflyWorkers& workers, const std::vector<std::uint8_t>& replay);

// The worker's side: reads a replay from standard input, re-flies it with
// the frame-time rule (server/frame_times.h), and writes "valid DISTANCE"
// or "invalid REASON". Returns the exit code.
int RunReflyWorker();
