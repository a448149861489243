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
#include <cstring>
#include <thread>

#include "app/posix/open_regular.h"

namespace {

// Longer than any chain of links a stand would set up; a loop fails here.
constexpr int kMostLinkHops = 16;
// Another copy holds its turn for a few milliseconds per save; waiting
// longer than this would freeze the game for nothing.
constexpr std::chrono::milliseconds kLockWait{2000};
constexpr std::chrono::milliseconds kLockRetry{10};
// Temporary files are "<name>.tmp." and six letters or digits.
constexpr std::string_view kTemporaryMark = ".tmp.";
constexpr std::size_t kTemporarySuffix = 6;
constexpr std::string_view kSuffixLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::string Reason(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

// Reads a regular file already opened, at most maxBytes of it.
bool ReadOpened(int fd, std::string& out, std::size_t maxBytes) {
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

// Follows a link at path, and a link it points at, to the file a save
// updates instead of replacing the link. Only links of the user the game
// runs as, to a regular file of theirs, are followed: a link planted in a
// folder others can write to must not make the game overwrite a file it
// never wrote. False, with why, for any other link.
bool FollowOwnLinks(std::string& path, bool& linked, std::string& why) {
  const uid_t self = ::geteuid();
  for (int hop = 0; hop <= kMostLinkHops; ++hop) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
      if (errno == ENOENT && !linked) {
        return true;  // no file yet: the save makes one
      }
      why = errno == ENOENT ? "it is a link that leads nowhere" : Reason("cannot look at it");
      return false;
    }
    if (!S_ISLNK(info.st_mode)) {
      if (linked && !S_ISREG(info.st_mode)) {
        why = "it is a link to something other than a file";
        return false;
      }
      if (linked && info.st_uid != self) {
        why = "it is a link to a file of another user";
        return false;
      }
      return true;
    }
    if (info.st_uid != self) {
      why = "it is a link of another user";
      return false;
    }
    std::string target(static_cast<std::size_t>(info.st_size) + 1, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) {
      why = "it is a link that cannot be read";
      return false;
    }
    target.resize(static_cast<std::size_t>(n));
    path = target[0] == '/' ? target : FolderPart(path) + target;
    linked = true;
  }
  why = "it is a link in a loop";
  return false;
}

// Copies updating files in one folder take turns through an advisory lock
// on the folder itself: unlike a lock file, nothing left in the folder (a
// folder, a pipe or a link of that name) can stand in its way. The lock
// belongs to the open folder, so it goes with the process that holds it,
// however it ends.
struct FolderLock {
  int fd = -1;
  bool missing = false;  // there is no such folder
  bool busy = false;     // another copy kept it past the wait
  std::string why;       // why the folder could not be locked at all
};

FolderLock LockFolder(const std::string& path, bool wait) {
  FolderLock lock;
  lock.fd = ::open(FolderToOpen(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (lock.fd < 0) {
    lock.missing = errno == ENOENT || errno == ENOTDIR;
    lock.why = Reason("its folder cannot be opened");
    return lock;
  }
  const auto deadline = std::chrono::steady_clock::now() + (wait ? kLockWait : std::chrono::milliseconds{0});
  while (::flock(lock.fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) {
      lock.why = Reason("its folder cannot be locked");
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      lock.busy = true;
      break;
    }
    std::this_thread::sleep_for(kLockRetry);
  }
  if (lock.busy || !lock.why.empty()) {
    ::close(lock.fd);
    lock.fd = -1;
  }
  return lock;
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
// old file or the new one. The new file takes the old one's mode and group
// (-1: none was there).
bool ReplaceFile(const std::string& path, std::string_view data, int mode, int group, std::string& why) {
  std::string temporary;
  const int fd = CreateTemporary(path, temporary);
  if (fd < 0) {
    why = Reason("cannot write in its folder");
    return false;
  }
  // A group the user does not belong to cannot be given; the mode still is.
  if (group >= 0) {
    [[maybe_unused]] const int ignored = ::fchown(fd, static_cast<uid_t>(-1), static_cast<gid_t>(group));
  }
  bool ok = mode < 0 || ::fchmod(fd, static_cast<mode_t>(mode)) == 0;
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
    why = Reason("cannot write it");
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
  const int fd = OpenRegularForReading(path);
  if (fd < 0) {
    return false;
  }
  const bool ok = ReadOpened(fd, out, maxBytes);
  ::close(fd);
  return ok;
}

PlatUpdateResult PlatUpdateFile(const char* path, const PlatUpdate& update) {
  PlatUpdateResult result;
  std::string target = path;
  bool linked = false;
  if (!FollowOwnLinks(target, linked, result.why)) {
    return result;
  }
  // The folder of the name the game was given, never a link target's.
  const FolderLock lock = LockFolder(path, update.waitForOthers);
  if (lock.missing || lock.busy) {
    result.why = lock.missing ? lock.why : "another copy of the game kept its folder busy";
    return result;
  }
  if (lock.fd >= 0) {
    RemoveLeftovers(target);
  }
  std::string old;
  int mode = -1;
  int group = -1;
  const int fd = OpenRegularForReading(target.c_str(), true);
  if (fd >= 0) {
    struct stat info {};
    if (::fstat(fd, &info) == 0) {
      mode = static_cast<int>(info.st_mode & 07777);
      group = static_cast<int>(info.st_gid);
    }
    if (!ReadOpened(fd, old, update.maxBytes)) {
      result.why = Reason("cannot read it");
    }
    ::close(fd);
  } else if (errno != ENOENT) {
    // Something there that is not a file we can read is not ours to replace.
    result.why = errno == EINVAL ? "it is not a regular file" : Reason("cannot read it");
  }
  if (result.why.empty() && linked && !(update.linkedTextOk && update.linkedTextOk(old))) {
    result.why = "it is a link to a file the game did not write";
  }
  if (result.why.empty()) {
    const std::string text = update.change(old);
    // A file that already says it all is left as it is.
    result.saved = (fd >= 0 && text == old) || ReplaceFile(target, text, mode, group, result.why);
    if (result.saved && lock.fd < 0) {
      result.why = "saved without taking turns with other copies (" + lock.why + ")";
    }
  }
  if (lock.fd >= 0) {
    ::close(lock.fd);
  }
  return result;
}

void PlatReport(const char* line) {
  std::fprintf(stderr, "myupo: %s\n", line);
}
