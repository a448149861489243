/*
 * Starts myupo-verify from the game executable's own folder, or by its bare name when
 * /proc/self/exe cannot be read.
 */
#include "app/posix/verifier.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

int RunVerifier(int fileCount, char** files) {
  // Beside the game's own executable, wherever it was started from.
  std::string self(4096, '\0');
  // readlink adds no terminator; the resize below cuts the string to the length read.
  const ssize_t length = readlink("/proc/self/exe", self.data(), self.size() - 1);
  std::string path = "myupo-verify";
  if (length > 0) {
    self.resize(static_cast<std::size_t>(length));
    const std::size_t slash = self.rfind('/');
    path = self.substr(0, slash + 1) + "myupo-verify";
  }
  std::vector<char*> args;
  args.push_back(path.data());
  for (int i = 0; i < fileCount; ++i) {
    args.push_back(files[i]);
  }
  args.push_back(nullptr);
  // execv returns only on failure, so what follows reports it.
  execv(path.c_str(), args.data());
  std::fprintf(stderr, "myupo: cannot start %s: %s\n", path.c_str(), std::strerror(errno));
  return 2;
}
