// myupo-verify FILE…: re-flies each replay with no window, no sound and no
// display, and prints "FILE: N m" for a valid one, "FILE: invalid: REASON"
// for any other. Exits 0 when every file was valid, 1 otherwise. With
// --digest first, a valid line also gives the re-flight's frames and the
// digest of the records it left, to compare builds by.
#include <cstdio>
#include <string>
#include <vector>

#include "replay/refly.h"

namespace {

bool ReadWhole(const char* path, std::vector<std::uint8_t>& bytes, std::string& why) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    why = "cannot be read";
    return false;
  }
  // A replay is at most a few megabytes: anything larger is refused unread.
  constexpr std::size_t kLimit = 8u << 20;
  bytes.resize(kLimit + 1);
  const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) {
    why = "cannot be read";
    return false;
  }
  if (got > kLimit) {
    why = "too large";
    return false;
  }
  bytes.resize(got);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE...\n", argc > 0 ? argv[0] : "myupo-verify");
    return 2;
  }
  bool allValid = true;
  const bool digest = std::string(argv[1]) == "--digest";
  for (int i = digest ? 2 : 1; i < argc; ++i) {
    std::vector<std::uint8_t> bytes;
    std::string why;
    if (!ReadWhole(argv[i], bytes, why)) {
      std::printf("%s: invalid: %s\n", argv[i], why.c_str());
      allValid = false;
      continue;
    }
    const ReflyResult result = Refly(bytes.data(), bytes.size());
    if (result.valid && digest) {
      std::printf("%s: %d m, %u frames, digest %016llx\n", argv[i], static_cast<int>(result.distance), result.frames,
                  static_cast<unsigned long long>(result.digest));
    } else if (result.valid) {
      std::printf("%s: %d m\n", argv[i], result.distance);
    } else {
      std::printf("%s: invalid: %s\n", argv[i], result.reason.c_str());
      allValid = false;
    }
  }
  return allValid ? 0 : 1;
}
