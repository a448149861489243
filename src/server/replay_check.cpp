#include "server/replay_check.h"

#include <cstdint>
#include <exception>
#include <pqxx/binarystring>
#include <pqxx/connection>
#include <pqxx/nontransaction>
#include <pqxx/result>
#include <string>

#include "replay/flight_tape.h"
#include "replay/replay_file.h"

namespace {

// Replays are at most 256 KiB: a page holds at most 25 MiB of them.
constexpr int kPageRows = 100;

struct CheckCounts {
  long checked = 0;
  long padded = 0;
  long unreadable = 0;  // refused by the reader, or their answers run out
};

std::string Hex(const pqxx::binarystring& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    hex += kDigits[bytes[i] >> 4];
    hex += kDigits[bytes[i] & 0xf];
  }
  return hex;
}

void CheckFlight(const pqxx::row& row, std::FILE* out, CheckCounts& counts) {
  const pqxx::binarystring id(row[0]);
  const pqxx::binarystring bytes(row[2]);
  counts.checked++;
  Replay replay;
  std::string reason;
  const std::int64_t extra = ReadReplay(bytes.data(), bytes.size(), replay, reason) ? BytesAfterLastAnswer(replay) : -1;
  if (extra < 0) {
    counts.unreadable++;
  } else if (extra > 0) {
    counts.padded++;
    std::fprintf(out, "%s %s %lld bytes after its last answer\n", Hex(id).c_str(), row[1].c_str(),
                 static_cast<long long>(extra));
  }
}

}  // namespace

int RunReplayCheck(const std::string& databaseUrl, std::FILE* out) {
  CheckCounts counts;
  try {
    pqxx::connection connection(databaseUrl);
    // Pages in the order of the ids, each after the last id of the one
    // before, in hex (the first after the empty id, before every other).
    std::string after;
    for (;;) {
      pqxx::nontransaction work(connection);
      const pqxx::result rows = work.exec_params(
          "SELECT id, board, replay FROM flights WHERE id > decode($1, 'hex') ORDER BY id LIMIT $2", after, kPageRows);
      for (const pqxx::row& row : rows) {
        CheckFlight(row, out, counts);
      }
      if (rows.size() < static_cast<pqxx::result::size_type>(kPageRows)) {
        break;
      }
      after = Hex(pqxx::binarystring(rows.back()[0]));
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "myupo-ranking: cannot check the replays: %s\n", e.what());
    return 1;
  }
  std::fprintf(out, "%ld replays checked: %ld with bytes after their last answer, %ld that could not be read\n",
               counts.checked, counts.padded, counts.unreadable);
  std::fflush(out);
  return 0;
}
