// The data files on a POSIX file system.
#include "app/plat/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

bool PlatReadFile(const char* path, std::string& out, std::size_t maxBytes) {
  out.clear();
  // Non-blocking, so a pipe of that name cannot hang the game; only a
  // regular file is read.
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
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
  ::close(fd);
  out.resize(ok ? got : 0);
  return ok;
}

bool PlatWriteFileAtomic(const char* path, std::string_view data) {
  const std::string target = path;
  const std::string temporary = target + ".tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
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
  if (!ok || std::rename(temporary.c_str(), target.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  // Make the rename itself durable.
  const std::size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
  const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  return true;
}
