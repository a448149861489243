// The desktop's kept replays: the folder "replays" beside the ranking file
// holds the replays of the ten longest flights in it and of the ten last,
// never more than 10 MB. Files are written by a worker thread of the store,
// never on a frame's path: Keep only hands the bytes over. Each file is
// written whole under a new name and renamed into place; the folder is
// pruned under the lock the ranking's saves take on their folder, since two
// copies of the game share both. A replay that cannot be written (the
// folder missing its rights, the disk full) stays in memory and is tried
// again every few seconds, and once more when the store ends.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct KeptReplay {
  std::vector<std::uint8_t> bytes;
  std::int32_t distance = 0;
  std::string name;  // "<ms since 1970, 13 digits>-<distance>-<32 hex digits of the id>.myr"
};

struct ReplayStore {
  static constexpr int kLongest = 10;
  static constexpr int kLast = 10;
  static constexpr std::uint64_t kMostBytes = 10u << 20;
  static constexpr int kMostWaiting = kLongest + kLast;  // replays held in memory while none can be written
  static constexpr int kRetryMs = 3000;

  // rankingPath: the ranking file; the folder beside it is "replays".
  explicit ReplayStore(const std::string& rankingPath);
  ~ReplayStore();
  ReplayStore(const ReplayStore&) = delete;
  ReplayStore& operator=(const ReplayStore&) = delete;

  // A flight's replay file and its distance, from the frame that ended it.
  void Keep(std::vector<std::uint8_t>&& replay, std::int32_t distance);
  // Until every replay handed over so far was tried once (tests).
  void Settle();
  // How many replays wait in memory for the folder to take them.
  int Waiting();

  int retryMs = kRetryMs;  // between tries while replays wait to be written
  std::string lockFolder;  // the ranking's folder, "." for the working folder
  std::string folder;      // ".../replays"

 private:
  void Work();
  bool WriteAll(std::deque<KeptReplay>& batch);

  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable settled;
  std::deque<KeptReplay> waiting;
  long handed = 0;
  long tried = 0;
  int unwritten = 0;
  std::int64_t lastTime = 0;  // of the last replay handed over
  bool ending = false;
  std::thread worker;
};

// Which of these replay file names a pruned folder keeps: the kLongest
// longest flights and the kLast last, then as many of those as fit in
// kMostBytes, the longest and the newest first. sizes[i] is the size of
// names[i]; the answer is a flag for each.
std::vector<bool> ReplaysToKeep(const std::vector<std::string>& names, const std::vector<std::uint64_t>& sizes);
// The distance in a kept replay's name, false when the name is not one.
bool ReadReplayName(const std::string& name, std::int64_t& time, std::int32_t& distance);
