#include "app/posix/replay_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <numeric>

#include "app/posix/open_regular.h"
#include "app/posix/whole_file.h"

namespace {

constexpr const char* kTemporary = ".tmp-replay-";

// Written whole under a name of its own, made durable, then renamed into
// place: a crash leaves the replay or nothing, never half of one.
bool WriteReplayFile(const std::string& folder, const KeptReplay& replay) {
  return WriteFileWhole(folder, kTemporary + replay.name, replay.name, replay.bytes);
}

// The replays there are and what is left of writes cut short; only plain
// files go, never a link or a pipe, and nothing of another name.
void Prune(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) {
    return;
  }
  std::vector<std::string> names;
  std::vector<std::uint64_t> sizes;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    struct stat info {};
    if (::fstatat(::dirfd(dir), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) {
      continue;
    }
    std::int64_t time = 0;
    std::int32_t distance = 0;
    if (name.starts_with(kTemporary)) {
      // Under the lock no other copy is writing: this one was cut short.
      ::unlinkat(::dirfd(dir), name.c_str(), 0);
    } else if (ReadReplayName(name, time, distance)) {
      names.push_back(name);
      sizes.push_back(static_cast<std::uint64_t>(info.st_size));
    }
  }
  const std::vector<bool> keep = ReplaysToKeep(names, sizes, ReplayStore::kMostBytes);
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!keep[i]) {
      ::unlinkat(::dirfd(dir), names[i].c_str(), 0);
    }
  }
  ::closedir(dir);
}

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

ReplayStore::ReplayStore(const std::string& rankingPath) {
  const std::size_t slash = rankingPath.rfind('/');
  lockFolder = slash == std::string::npos ? "." : rankingPath.substr(0, slash + 1);
  folder = (slash == std::string::npos ? std::string() : rankingPath.substr(0, slash + 1)) + "replays";
  worker = std::thread([this] { Work(); });
}

ReplayStore::~ReplayStore() {
  {
    const std::lock_guard<std::mutex> hold(mutex);
    ending = true;
  }
  wake.notify_all();
  worker.join();
}

void ReplayStore::Keep(std::vector<std::uint8_t>&& replay, std::int32_t distance) {
  KeptReplay kept;
  // The flight id is the file's bytes 8..23.
  // Strictly later than this copy's last, so "the last ten" never ties.
  lastTime = std::max<std::int64_t>(NowMs() % 10000000000000LL, lastTime + 1);
  kept.name = KeptReplayName(lastTime, distance, replay);
  kept.distance = distance;
  kept.bytes = std::move(replay);
  {
    const std::lock_guard<std::mutex> hold(mutex);
    waiting.push_back(std::move(kept));
    handed++;
  }
  wake.notify_all();
}

void ReplayStore::Settle() {
  std::unique_lock<std::mutex> hold(mutex);
  const long want = handed;
  settled.wait(hold, [&] { return tried >= want; });
}

std::vector<std::uint8_t> ReplayStore::Best() const {
  std::vector<std::uint8_t> bytes;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) {
    return bytes;
  }
  std::string best;
  std::int64_t bestTime = 0;
  std::int32_t bestDistance = 0;
  while (const dirent* entry = ::readdir(dir)) {
    std::int64_t time = 0;
    std::int32_t distance = 0;
    if (ReadReplayName(entry->d_name, time, distance) &&
        (best.empty() || distance > bestDistance || (distance == bestDistance && time > bestTime))) {
      best = entry->d_name;
      bestTime = time;
      bestDistance = distance;
    }
  }
  ::closedir(dir);
  if (best.empty()) {
    return bytes;
  }
  // A regular file only, never through a link, never a pipe.
  const int fd = OpenRegularForReading((folder + "/" + best).c_str(), true);
  if (fd < 0) {
    return bytes;
  }
  constexpr std::size_t kMostFileBytes = 8u << 20;
  std::uint8_t chunk[16384];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n == 0) {
      break;
    }
    if (n < 0 || bytes.size() + static_cast<std::size_t>(n) > kMostFileBytes) {
      bytes.clear();
      break;
    }
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  ::close(fd);
  return bytes;
}

int ReplayStore::Waiting() {
  const std::lock_guard<std::mutex> hold(mutex);
  return unwritten + static_cast<int>(waiting.size());
}

bool ReplayStore::WriteAll(std::deque<KeptReplay>& batch) {
  // The lock the ranking's saves take on their folder: two copies prune in
  // turns, and never while the other writes.
  const int lockFd = ::open(lockFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (lockFd < 0 || ::flock(lockFd, LOCK_EX) != 0) {
    if (lockFd >= 0) {
      ::close(lockFd);
    }
    return false;
  }
  bool wrote = HaveFolder(folder);
  while (wrote && !batch.empty()) {
    wrote = WriteReplayFile(folder, batch.front());
    if (wrote) {
      batch.pop_front();
    }
  }
  if (HaveFolder(folder)) {
    Prune(folder);
  }
  ::close(lockFd);
  return wrote;
}

void ReplayStore::Work() {
  std::deque<KeptReplay> failed;
  std::unique_lock<std::mutex> hold(mutex);
  for (;;) {
    if (failed.empty()) {
      wake.wait(hold, [&] { return ending || !waiting.empty(); });
    } else {
      wake.wait_for(hold, std::chrono::milliseconds(retryMs), [&] { return ending || !waiting.empty(); });
    }
    const bool last = ending;
    const long taking = handed;
    while (!waiting.empty()) {
      failed.push_back(std::move(waiting.front()));
      waiting.pop_front();
    }
    hold.unlock();
    WriteAll(failed);
    // Held in memory while the folder cannot be written, but not without
    // end: the shortest of the oldest go first.
    while (static_cast<int>(failed.size()) > kMostWaiting) {
      auto shortest =
          std::min_element(failed.begin(), failed.end() - kLast,
                           [](const KeptReplay& a, const KeptReplay& b) { return a.distance < b.distance; });
      failed.erase(shortest);
    }
    hold.lock();
    tried = taking;
    unwritten = static_cast<int>(failed.size());
    settled.notify_all();
    if (last) {
      return;
    }
  }
}
