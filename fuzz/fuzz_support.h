// Helpers shared by the fuzz targets: a scratch file of this process and the
// reference reading of a number line.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

// A fresh file name of this process in $TMPDIR (or /tmp), removed at exit.
// Unique per process so several fuzzers can run side by side.
inline std::string ScratchPath(const char* tag) {
  const char* dir = std::getenv("TMPDIR");
  std::string pattern = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/myupo_fuzz_" + tag + "_XXXXXX";
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) {
    std::perror("mkstemp");
    std::abort();
  }
  ::close(fd);
  return pattern;
}

// Replaces the file's contents with the bytes.
inline void WriteBytes(const std::string& path, const std::uint8_t* data, size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) {
    std::perror(path.c_str());
    std::abort();
  }
}

// The C library's reading of a decimal number, saturated to 32 bits: what a
// number line of the settings or the ranking file must read as.
inline std::int32_t ReferenceParse(const char* text) {
  errno = 0;
  const long long v = std::strtoll(text, nullptr, 10);
  if (v > std::numeric_limits<std::int32_t>::max()) {
    return std::numeric_limits<std::int32_t>::max();
  }
  if (v < std::numeric_limits<std::int32_t>::min()) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<std::int32_t>(v);
}

// The lines as fgets with a 256-byte buffer hands them out: at most 255
// bytes each, a line break ending a piece and kept in it. Each piece is read
// as a C string, so it ends at an embedded NUL.
struct LinePieces {
  const std::uint8_t* data;
  size_t size;
  size_t pos = 0;

  // False at the end of the input, like fgets returning nullptr.
  bool Next(std::string& piece) {
    if (pos >= size) {
      return false;
    }
    piece.clear();
    while (pos < size && piece.size() < 255) {
      const char c = static_cast<char>(data[pos++]);
      piece.push_back(c);
      if (c == '\n') {
        break;
      }
    }
    return true;
  }
};
