// The server's log of failed requests: one line a failure, but a kind of
// failure that repeats (the database away, every request failing with it)
// is written once a second with a count of the rest, not thousands of times.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

struct FailureLog {
  struct Kind {
    std::int64_t second = -1;  // when a line of it was last written
    long more = 0;             // failures of it since, not written
  };
  std::mutex mutex;  // guards the rest
  std::map<std::string, Kind> kinds;
  std::FILE* out = stderr;
};

// second: any steadily rising count of seconds.
void LogFailure(FailureLog& log, const std::string& kind, const std::string& line, std::int64_t second);
// Writes the counts of failures not written in the seconds before this one.
void FlushFailures(FailureLog& log, std::int64_t second);
