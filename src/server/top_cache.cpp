#include "server/top_cache.h"

#include <iterator>

TopRows FreshTop(TopCache& cache, const std::string& board, std::chrono::steady_clock::time_point now,
                 std::uint64_t& generation) {
  const std::lock_guard<std::mutex> hold(cache.mutex);
  generation = cache.generation;
  const auto found = cache.boards.find(board);
  if (found == cache.boards.end() || now < found->second.read) {
    return nullptr;
  }
  TopCache::Entry& entry = found->second;
  const auto age = now - entry.read;
  if (age < kTopFresh) {
    return entry.rows;
  }
  // A read that failed leaves rereading set: past the grace every read reads.
  if (age >= kTopFresh + kTopGrace || !entry.rereading) {
    entry.rereading = true;
    return nullptr;
  }
  return entry.rows;
}

void KeepTop(TopCache& cache, const std::string& board, TopRows rows, std::chrono::steady_clock::time_point read,
             std::uint64_t generation) {
  const std::lock_guard<std::mutex> hold(cache.mutex);
  if (generation != cache.generation) {
    return;
  }
  if (cache.boards.size() >= kMostCachedBoards && !cache.boards.count(board)) {
    for (auto entry = cache.boards.begin(); entry != cache.boards.end();) {
      entry = read - entry->second.read >= kTopFresh ? cache.boards.erase(entry) : std::next(entry);
    }
    if (cache.boards.size() >= kMostCachedBoards) {
      return;
    }
  }
  const auto found = cache.boards.find(board);
  if (found != cache.boards.end() && found->second.read > read) {
    return;  // rows read later were kept first
  }
  cache.boards[board] = {std::move(rows), read, false};
}

void ForgetTop(TopCache& cache, const std::string& board) {
  const std::lock_guard<std::mutex> hold(cache.mutex);
  ++cache.generation;
  cache.boards.erase(board);
}
