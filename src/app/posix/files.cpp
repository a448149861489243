// The data files on a POSIX file system.
#include "app/plat/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <thread>

namespace {

// Longer than any chain of links a stand would set up; a loop fails here.
constexpr int kMostLinkHops = 16;
// Another copy holds the file for a few milliseconds per save; waiting
// longer than this would freeze the game for nothing.
constexpr std::chrono::milliseconds kLockWait{2000};
constexpr std::chrono::milliseconds kLockRetry{10};
// Temporary files are "<name>.tmp." and six letters or digits.
constexpr std::string_view kTemporaryMark = ".tmp.";
constexpr std::size_t kTemporarySuffix = 6;
constexpr std::string_view kSuffixLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// Reads a regular file already opened, at most maxBytes of it.
bool ReadOpened(int fd, std::string& out, std::size_t maxBytes) {
  out.clear();
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    return false;
  }
  out.resize(maxBytes);
  std::size_t got = 0;
  bool ok = true;
  while (got < maxBytes) {
    const ssize_t n = ::read(fd, out.data() + got, maxBytes - got);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else {
      ok = n == 0;
      break;
    }
  }
  out.resize(ok ? got : 0);
  return ok;
}

// "dir/" of "dir/name", "" for a bare name.
std::string FolderPart(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

std::string FolderToOpen(const std::string& path) {
  const std::string folder = FolderPart(path);
  return folder.empty() ? "." : folder;
}

// Follows a link at path, and a link it points at, to where the file is or
// would be, so a save updates the linked file instead of replacing the link.
// False for a loop or a link that cannot be read.
bool FollowLinks(std::string& path) {
  for (int hop = 0; hop < kMostLinkHops; ++hop) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
      return true;
    }
    std::string target(static_cast<std::size_t>(info.st_size) + 1, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) {
      return false;
    }
    target.resize(static_cast<std::size_t>(n));
    path = target[0] == '/' ? target : FolderPart(path) + target;
  }
  return false;
}

// The advisory lock on "<path>.lock", as an open file to close when done;
// -1 when the lock file cannot be opened or another copy keeps the lock past
// the wait. flock belongs to the open file, so the lock goes with the
// process that holds it, however it ends.
int TakeLock(const std::string& path) {
  const std::string name = path + ".lock";
  const int fd = ::open(name.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) {
    return -1;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return -1;
  }
  const auto deadline = std::chrono::steady_clock::now() + kLockWait;
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline) {
      ::close(fd);
      return -1;
    }
    std::this_thread::sleep_for(kLockRetry);
  }
  return fd;
}

bool IsTemporaryOf(std::string_view name, std::string_view base) {
  if (name.size() != base.size() + kTemporaryMark.size() + kTemporarySuffix || !name.starts_with(base) ||
      name.substr(base.size(), kTemporaryMark.size()) != kTemporaryMark) {
    return false;
  }
  return name.substr(name.size() - kTemporarySuffix).find_first_not_of(kSuffixLetters) == std::string_view::npos;
}

// Temporary files that a save cut short left behind. Only plain files of
// our own name pattern go, and only under the lock, since a copy holding
// the lock may be writing its own.
void RemoveLeftovers(const std::string& path) {
  DIR* folder = ::opendir(FolderToOpen(path).c_str());
  if (!folder) {
    return;
  }
  const std::string base = path.substr(FolderPart(path).size());
  while (const dirent* entry = ::readdir(folder)) {
    struct stat info {};
    if (IsTemporaryOf(entry->d_name, base) &&
        ::fstatat(::dirfd(folder), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode)) {
      ::unlinkat(::dirfd(folder), entry->d_name, 0);
    }
  }
  ::closedir(folder);
}

// A new file "<path>.tmp.XXXXXX" that did not exist before: never an
// existing file, never through a link. -1 when none could be made.
int CreateTemporary(const std::string& path, std::string& name) {
  const auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  std::uint64_t state = now ^ (static_cast<std::uint64_t>(::getpid()) << 32);
  for (int attempt = 0; attempt < 64; ++attempt) {
    // splitmix64: different copies and attempts get unrelated names.
    state += 0x9E3779B97F4A7C15ULL;
    std::uint64_t bits = state;
    bits = (bits ^ (bits >> 30)) * 0xBF58476D1CE4E5B9ULL;
    bits = (bits ^ (bits >> 27)) * 0x94D049BB133111EBULL;
    bits ^= bits >> 31;
    name = path;
    name += kTemporaryMark;
    for (std::size_t i = 0; i < kTemporarySuffix; ++i) {
      name += kSuffixLetters[bits % kSuffixLetters.size()];
      bits /= kSuffixLetters.size();
    }
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0 || errno != EEXIST) {
      return fd;
    }
  }
  return -1;
}

// Writes data to a new file and renames it over path: a crash leaves the
// old file or the new one.
bool ReplaceFile(const std::string& path, std::string_view data) {
  std::string temporary;
  const int fd = CreateTemporary(path, temporary);
  if (fd < 0) {
    return false;
  }
  bool ok = true;
  for (std::size_t written = 0; ok && written < data.size();) {
    const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
    } else {
      ok = false;
    }
  }
  ok = ok && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (!ok || std::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  // Make the rename itself durable.
  const int folderFd = ::open(FolderToOpen(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd >= 0) {
    ::fsync(folderFd);
    ::close(folderFd);
  }
  return true;
}

}  // namespace

bool PlatReadFile(const char* path, std::string& out, std::size_t maxBytes) {
  out.clear();
  // Non-blocking, so a pipe of that name cannot hang the game; only a
  // regular file is read.
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  const bool ok = ReadOpened(fd, out, maxBytes);
  ::close(fd);
  return ok;
}

bool PlatUpdateFile(const char* path, std::size_t maxBytes,
                    const std::function<std::string(std::string_view old)>& change) {
  std::string target = path;
  if (!FollowLinks(target)) {
    return false;
  }
  const int lock = TakeLock(target);
  if (lock < 0) {
    return false;
  }
  RemoveLeftovers(target);
  std::string old;
  bool ok = true;
  const int fd = ::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    // Something there that is not a file we can read is not ours to replace.
    ok = ReadOpened(fd, old, maxBytes);
    ::close(fd);
  } else {
    ok = errno == ENOENT;
  }
  ok = ok && ReplaceFile(target, change(old));
  ::close(lock);
  return ok;
}
