/*
 * Keeps each board's last rows under one mutex and decides, on each look, whether to answer with
 * them, read them again, or both. A caller looks with LookTop, reads the database outside the
 * lock, then reports with KeepTop or TopReadFailed. It passes back the generation its look saw, so
 * a ForgetTop in between discards those rows. Long polls register with WaitForTop, and the
 * functions that end waits return the callbacks instead of calling them, so the caller runs them
 * once the lock is released.
 */
#include "server/top_cache.h"

#include <iterator>

TopLook LookTop(TopCache& cache, const std::string& board, Clock::time_point now) {
  const std::lock_guard<std::mutex> hold(cache.mutex);
  TopLook look;
  look.generation = cache.generation;
  const auto found = cache.boards.find(board);
  // With no entry or no rows yet there is nothing to answer with, so the caller reads. Rereading
  // is not set here, so concurrent first looks each read.
  if (found == cache.boards.end() || found->second.view.rows == nullptr) {
    look.readAgain = true;
    return look;
  }
  TopCache::Entry& entry = found->second;
  look.view = entry.view;
  const auto age = now - entry.read;
  // A negative age means the rows' reading began after now; like a forgotten board, that counts as
  // out of time.
  const bool inTime = !entry.forgotten && age >= Clock::duration::zero();
  // With kTopFresh at 500 ms and kTopGrace at 250 ms, a look at age 300 answers and does not read.
  // At age 600 it answers, and the first such look reads again. At age 800 it answers only if the
  // last reading failed.
  if (inTime && age < kTopFresh) {
    look.answer = true;
    return look;
  }
  const bool inGrace = inTime && age < kTopFresh + kTopGrace;
  // A reading that failed leaves the rows to answer, marked stale.
  look.answer = inGrace || entry.failed;
  // While rows can still be answered, only the first look past freshness starts a read. A look
  // that cannot answer always reads, since its caller waits on that read.
  look.readAgain = !entry.rereading || !look.answer;
  entry.rereading = true;
  return look;
}

std::string TopVersion(const std::vector<RankedFlight>& rows) {
  // Each byte is XORed in and the hash multiplied; a 0xff byte then closes each field, so
  // characters moved between id and distance change the digest.
  std::uint64_t hash = 0xcbf29ce484222325u;
  const auto mix = [&hash](const std::string& text) {
    for (const char c : text) {
      hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
    }
    hash = (hash ^ 0xff) * 0x100000001b3u;
  };
  for (const RankedFlight& row : rows) {
    mix(row.id);
    mix(std::to_string(row.distance));
  }
  // The highest nibble comes first: a hash of 0x1 gives fifteen zeros and then 1.
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(16, '0');
  for (int i = 0; i < 16; ++i) {
    text[static_cast<std::size_t>(i)] = kDigits[(hash >> (60 - 4 * i)) & 15];
  }
  return text;
}

namespace {

// Frees only entries whose rows are at least kTopFresh old and that nobody waits on; an entry read
// in the future or with waiters stays.
void MakeRoom(TopCache& cache, Clock::time_point now) {
  for (auto entry = cache.boards.begin(); entry != cache.boards.end();) {
    const bool old = now - entry->second.read >= kTopFresh && entry->second.waiters.empty();
    entry = old ? cache.boards.erase(entry) : std::next(entry);
  }
}

}  // namespace

std::vector<std::pair<TopWake, TopView>> KeepTop(TopCache& cache, const std::string& board, TopRows rows,
                                                 Clock::time_point read, std::uint64_t generation) {
  std::vector<std::pair<TopWake, TopView>> woken;
  const std::lock_guard<std::mutex> hold(cache.mutex);
  // A new board past the limit gets room first. If none can be freed, its rows are not kept and
  // nobody is woken.
  if (cache.boards.size() >= kMostCachedBoards && !cache.boards.count(board)) {
    MakeRoom(cache, read);
    if (cache.boards.size() >= kMostCachedBoards) {
      return woken;
    }
  }
  TopCache::Entry& entry = cache.boards[board];
  // Cleared even when the rows are discarded below, so the next look may start another reading.
  entry.rereading = false;
  if (generation != cache.generation || (entry.view.rows != nullptr && entry.read > read)) {
    return woken;  // forgotten since, or rows read later were kept first
  }
  entry.view.version = TopVersion(*rows);
  entry.view.rows = std::move(rows);
  entry.view.stale = false;
  entry.failed = false;
  entry.forgotten = false;
  entry.read = read;
  for (auto waiter = entry.waiters.begin(); waiter != entry.waiters.end();) {
    // Waiters that already hold this version stay until a later change.
    if (waiter->version != entry.view.version) {
      woken.emplace_back(std::move(waiter->wake), entry.view);
      waiter = entry.waiters.erase(waiter);
    } else {
      ++waiter;
    }
  }
  return woken;
}

TopView TopReadFailed(TopCache& cache, const std::string& board, std::vector<std::pair<TopWake, TopView>>& woken) {
  const std::lock_guard<std::mutex> hold(cache.mutex);
  const auto found = cache.boards.find(board);
  // A board never kept gives an empty view, with no rows to answer.
  if (found == cache.boards.end()) {
    return {};
  }
  TopCache::Entry& entry = found->second;
  entry.rereading = false;
  // Only the first failure after rows were kept ends the waits, each with a stale copy. Later
  // failures, or a board without rows, leave the waiters waiting.
  if (!entry.failed && entry.view.rows != nullptr) {
    for (TopCache::Waiter& waiter : entry.waiters) {
      woken.emplace_back(std::move(waiter.wake), TopView{entry.view.rows, entry.view.version, true});
    }
    entry.waiters.clear();
  }
  entry.failed = true;
  entry.view.stale = true;
  return entry.view;
}

void ForgetTop(TopCache& cache, const std::string& board) {
  const std::lock_guard<std::mutex> hold(cache.mutex);
  // Moves on even for a board not cached, so every reading under way for any board is discarded
  // when it reports.
  ++cache.generation;
  const auto found = cache.boards.find(board);
  if (found != cache.boards.end()) {
    // The rows stay, to answer with should the database be away.
    found->second.forgotten = true;
    found->second.rereading = false;
  }
}

bool WaitForTop(TopCache& cache, const std::string& board, const std::string& version, Clock::time_point until,
                TopWake wake) {
  const std::lock_guard<std::mutex> hold(cache.mutex);
  // For a board never read this creates an entry without rows; the wait is then kept whatever
  // version it names, and WaitedTopsToRead picks it up.
  TopCache::Entry& entry = cache.boards[board];
  if (entry.view.rows != nullptr && entry.view.version != version) {
    return false;
  }
  entry.waiters.push_back({version, until, std::move(wake)});
  return true;
}

std::vector<std::pair<TopWake, TopView>> EndedTopWaits(TopCache& cache, Clock::time_point now) {
  std::vector<std::pair<TopWake, TopView>> ended;
  const std::lock_guard<std::mutex> hold(cache.mutex);
  for (auto& [board, entry] : cache.boards) {
    for (auto waiter = entry.waiters.begin(); waiter != entry.waiters.end();) {
      // An ended wait is answered with the current view, which may be unchanged or, for a board
      // never read, have no rows.
      if (waiter->until <= now) {
        ended.emplace_back(std::move(waiter->wake), entry.view);
        waiter = entry.waiters.erase(waiter);
      } else {
        ++waiter;
      }
    }
  }
  return ended;
}

std::vector<std::pair<std::string, std::uint64_t>> WaitedTopsToRead(TopCache& cache, Clock::time_point now) {
  std::vector<std::pair<std::string, std::uint64_t>> boards;
  const std::lock_guard<std::mutex> hold(cache.mutex);
  for (auto& [board, entry] : cache.boards) {
    // Setting rereading hands each due board out once, until KeepTop or TopReadFailed clears it.
    const bool old = entry.view.rows == nullptr || entry.forgotten || now - entry.read >= kTopFresh || now < entry.read;
    if (!entry.waiters.empty() && old && !entry.rereading) {
      entry.rereading = true;
      boards.emplace_back(board, cache.generation);
    }
  }
  return boards;
}

void DropTopWaits(TopCache& cache) {
  // Declared before the lock, so the moved callbacks are destroyed only after the lock is
  // released, and none of them is called.
  std::vector<TopCache::Waiter> dropped;
  const std::lock_guard<std::mutex> hold(cache.mutex);
  for (auto& [board, entry] : cache.boards) {
    for (TopCache::Waiter& waiter : entry.waiters) {
      dropped.push_back(std::move(waiter));
    }
    entry.waiters.clear();
  }
}
