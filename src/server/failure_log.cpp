/*
 * Writes the first failure of each kind in a second and only counts the rest; the count goes out
 * before that kind's next line, or at a flush once its second has passed.
 */
#include "server/failure_log.h"

void LogFailure(FailureLog& log, const std::string& kind, const std::string& line, std::int64_t second) {
  const std::lock_guard<std::mutex> hold(log.mutex);
  FailureLog::Kind& seen = log.kinds[kind];
  if (seen.second == second) {
    ++seen.more;
    return;
  }
  if (seen.more > 0) {
    std::fprintf(log.out, "myupo-ranking: %ld more like that: %s\n", seen.more, kind.c_str());
  }
  seen = {second, 0};
  std::fprintf(log.out, "myupo-ranking: %s\n", line.c_str());
}

void FlushFailures(FailureLog& log, std::int64_t second) {
  const std::lock_guard<std::mutex> hold(log.mutex);
  for (auto kind = log.kinds.begin(); kind != log.kinds.end();) {
    // Kinds quiet since an earlier second are dropped, so the map stays small.
    if (kind->second.second < second) {
      if (kind->second.more > 0) {
        std::fprintf(log.out, "myupo-ranking: %ld more like that: %s\n", kind->second.more, kind->first.c_str());
      }
      kind = log.kinds.erase(kind);
    } else {
      ++kind;
    }
  }
  std::fflush(log.out);
}
