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

namespace {

constexpr const char* kSuffix = ".myr";
constexpr const char* kTemporary = ".tmp-replay-";

std::string Hex(const std::uint8_t* bytes, int count) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < count; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

// The folder, made when missing; false when it is not a folder of its own
// (a link, a file, a pipe of that name).
bool HaveFolder(const std::string& folder) {
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) {
    if (::mkdir(folder.c_str(), 0755) != 0) {
      return false;
    }
    return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  }
  return S_ISDIR(info.st_mode);
}

// Written whole under a name of its own, made durable, then renamed into
// place: a crash leaves the replay or nothing, never half of one.
bool WriteReplayFile(const std::string& folder, const KeptReplay& replay) {
  const std::string temporary = folder + "/" + kTemporary + replay.name;
  // Whatever has the name goes first (a pipe would hold the writer up): a
  // new file, never through a link.
  ::unlink(temporary.c_str());
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    return false;
  }
  bool ok = true;
  for (std::size_t written = 0; ok && written < replay.bytes.size();) {
    const ssize_t n = ::write(fd, replay.bytes.data() + written, replay.bytes.size() - written);
    ok = n > 0;
    written += ok ? static_cast<std::size_t>(n) : 0;
  }
  ok = ok && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (!ok || std::rename(temporary.c_str(), (folder + "/" + replay.name).c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd >= 0) {
    ::fsync(folderFd);
    ::close(folderFd);
  }
  return true;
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
  const std::vector<bool> keep = ReplaysToKeep(names, sizes);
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

bool ReadReplayName(const std::string& name, std::int64_t& time, std::int32_t& distance) {
  // 13 digits, '-', a distance, '-', 32 hex digits, ".myr"
  const std::size_t suffix = std::char_traits<char>::length(kSuffix);
  if (name.size() < 13 + 1 + 1 + 1 + 32 + suffix || !name.ends_with(kSuffix)) {
    return false;
  }
  const std::size_t idAt = name.size() - suffix - 32;
  if (name[idAt - 1] != '-' || name[13] != '-' ||
      name.find_first_not_of("0123456789abcdef", idAt) != name.size() - suffix) {
    return false;
  }
  time = 0;
  for (int i = 0; i < 13; ++i) {
    if (name[i] < '0' || name[i] > '9') {
      return false;
    }
    time = time * 10 + (name[i] - '0');
  }
  const std::string middle = name.substr(14, idAt - 1 - 14);
  std::size_t at = middle.starts_with('-') ? 1 : 0;
  if (at == middle.size() || middle.size() > 11 || middle.find_first_not_of("0123456789", at) != std::string::npos) {
    return false;
  }
  const long long value = std::stoll(middle);
  if (value < INT32_MIN || value > INT32_MAX) {
    return false;
  }
  distance = static_cast<std::int32_t>(value);
  return true;
}

std::vector<bool> ReplaysToKeep(const std::vector<std::string>& names, const std::vector<std::uint64_t>& sizes) {
  struct Entry {
    std::size_t index;
    std::int64_t time;
    std::int32_t distance;
  };
  std::vector<Entry> entries;
  for (std::size_t i = 0; i < names.size(); ++i) {
    Entry e{i, 0, 0};
    if (ReadReplayName(names[i], e.time, e.distance)) {
      entries.push_back(e);
    }
  }
  std::vector<bool> keep(names.size(), false);
  std::vector<std::size_t> chosen;  // in the order they are kept when space is short
  const auto choose = [&](auto better, int count) {
    std::vector<Entry> sorted = entries;
    std::stable_sort(sorted.begin(), sorted.end(), better);
    for (int i = 0; i < count && i < static_cast<int>(sorted.size()); ++i) {
      if (!keep[sorted[static_cast<std::size_t>(i)].index]) {
        keep[sorted[static_cast<std::size_t>(i)].index] = true;
        chosen.push_back(sorted[static_cast<std::size_t>(i)].index);
      }
    }
  };
  // Alternating the longest and the newest, so a shortage of space keeps
  // some of each.
  const auto longer = [](const Entry& a, const Entry& b) {
    return a.distance != b.distance ? a.distance > b.distance : a.time > b.time;
  };
  const auto newer = [](const Entry& a, const Entry& b) { return a.time > b.time; };
  for (int round = 1; round <= ReplayStore::kLongest; ++round) {
    choose(longer, round);
    choose(newer, round);
  }
  std::uint64_t total = 0;
  for (std::size_t index : chosen) {
    if (total + sizes[index] > ReplayStore::kMostBytes) {
      keep[index] = false;
    } else {
      total += sizes[index];
    }
  }
  return keep;
}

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
  const std::string id = replay.size() >= 24 ? Hex(replay.data() + 8, 16) : std::string(32, '0');
  // Strictly later than this copy's last, so "the last ten" never ties.
  lastTime = std::max<std::int64_t>(NowMs() % 10000000000000LL, lastTime + 1);
  char time[32];
  std::snprintf(time, sizeof time, "%013lld", static_cast<long long>(lastTime));
  kept.name = std::string(time) + "-" + std::to_string(distance) + "-" + id + kSuffix;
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
