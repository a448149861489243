#include "screens/ranking.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "app/parse_int.h"

Ranking ranking;

void Ranking::Load() {
  for (std::int32_t& e : entries) {
    e = 0;
  }
  std::FILE* file = std::fopen(path, "r");
  if (file != nullptr) {
    char line[256];
    for (int i = 0; i < 10; i++) {
      if (std::fgets(line, sizeof line, file) == nullptr) {
        break;
      }
      entries[i] = ParseInt32(line);
    }
    std::fclose(file);
  }
  Sort();
}

bool Ranking::Save() const {
  char text[10 * 13];
  int length = 0;
  for (std::int32_t e : entries) {
    length += std::snprintf(text + length, sizeof text - length, "%d\n", e);
  }
  const std::string target = path;
  const std::string temporary = target + ".tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    return false;
  }
  bool ok = true;
  for (int written = 0; ok && written < length;) {
    const ssize_t n = ::write(fd, text + written, static_cast<size_t>(length - written));
    if (n > 0) {
      written += static_cast<int>(n);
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
  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
  const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  return true;
}

void Ranking::Insert(std::int32_t distance) {
  if (distance > entries[9]) {
    entries[9] = distance;
    Sort();
    Save();
  }
}

int Ranking::PlaceOf(std::int32_t distance) const {
  for (int i = 9; i >= 0; i--) {
    if (entries[i] == distance) {
      return i + 1;
    }
  }
  return 0;
}

void Ranking::Sort() {
  std::stable_sort(std::begin(entries), std::end(entries), std::greater<std::int32_t>());
}

void SaveRankingAtExit() {
  ranking.Save();
}
