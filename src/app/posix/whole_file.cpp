/*
 * Makes sure a folder exists and writes a file so that it appears whole or not at all: write under
 * a temporary name, sync, rename, then sync the folder.
 */
#include "app/posix/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

bool HaveFolder(const std::string& folder) {
  struct stat info {};
  // lstat, not stat: a link with the folder's name is not followed and fails the S_ISDIR check.
  if (::lstat(folder.c_str(), &info) != 0) {
    if (::mkdir(folder.c_str(), 0755) != 0) {
      return false;
    }
    return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  }
  return S_ISDIR(info.st_mode);
}

void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

bool WriteFileWhole(const std::string& folder, const std::string& temporary, const std::string& name,
                    const std::vector<std::uint8_t>& bytes) {
  const std::string temporaryPath = folder + "/" + temporary;
  // A pipe of that name would hold the writer up.
  ::unlink(temporaryPath.c_str());
  const int fd = ::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    return false;
  }
  bool ok = true;
  for (std::size_t written = 0; ok && written < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    // A write that returns zero or fails stops the loop; a short write goes on from where it
    // ended.
    ok = n > 0;
    written += ok ? static_cast<std::size_t>(n) : 0;
  }
  ok = ok && ::fsync(fd) == 0;
  // The descriptor is closed even after a failed write or sync.
  ok = ::close(fd) == 0 && ok;
  if (!ok || std::rename(temporaryPath.c_str(), (folder + "/" + name).c_str()) != 0) {
    ::unlink(temporaryPath.c_str());
    return false;
  }
  SyncFolder(folder);
  return true;
}
