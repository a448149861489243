// The answer both bench servers give to GET /top: a board's first ten, about
// the size the ranking server sends, so neither library is measured on a toy.
#pragma once

#include <cstdio>
#include <string>

inline std::string TopBody() {
  std::string body = "{\"board\":\"daily\",\"day\":\"2026-12-15\",\"entries\":[";
  for (int rank = 1; rank <= 10; ++rank) {
    char entry[96];
    std::snprintf(entry, sizeof entry, "%s{\"rank\":%d,\"name\":\"PILOT-%02d-KYOTO\",\"score\":%d,\"frames\":%d}",
                  rank == 1 ? "" : ",", rank, rank, 200000 - rank * 7919, 7200 + rank * 311);
    body += entry;
  }
  body += "],\"total\":4711}";
  return body;
}
