#include "app/posix/verifier.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

int RunVerifier(int fileCount, char** files) {
  // Beside the game's own executable (a build tree), or where an install
  // keeps the game's own programs (games/myupo → lib/games/myupo/).
  std::string self(4096, '\0');
  const ssize_t length = readlink("/proc/self/exe", self.data(), self.size() - 1);
  std::string path = "myupo-verify";
  if (length > 0) {
    self.resize(static_cast<std::size_t>(length));
    const std::string folder = self.substr(0, self.rfind('/') + 1);
    path = folder + "myupo-verify";
    if (access(path.c_str(), X_OK) != 0) {
      path = folder + "../lib/games/myupo/myupo-verify";
    }
  }
  std::vector<char*> args;
  args.push_back(path.data());
  for (int i = 0; i < fileCount; ++i) {
    args.push_back(files[i]);
  }
  args.push_back(nullptr);
  execv(path.c_str(), args.data());
  std::fprintf(stderr, "myupo: cannot start %s: %s\n", path.c_str(), std::strerror(errno));
  return 2;
}
