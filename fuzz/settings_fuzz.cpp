// Fuzzes the settings reader with arbitrary "__config.dat" contents and
// compares the result with the C library's reading of the first two lines.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/state/game_context.h"
#include "app/state/settings.h"
#include "fuzz_support.h"

static std::string settingsPath;

static void RemoveScratch() {
  std::remove(settingsPath.c_str());
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  settingsPath = ScratchPath("settings");
  std::atexit(RemoveScratch);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  WriteBytes(settingsPath, data, size);
  // Values the reader can never produce, so an untouched field shows.
  gameContext.exhibition = 77;
  gameContext.retriesAllowed = 12345;
  ReadSettings(settingsPath.c_str());

  std::int32_t values[2] = {0, 0};
  LinePieces pieces{data, size};
  std::string piece;
  for (std::int32_t& v : values) {
    if (!pieces.Next(piece)) {
      break;
    }
    v = ReferenceParse(piece.c_str());
  }
  const std::int32_t exhibition = values[0] != 0 ? 1 : 0;
  const std::int64_t retries = static_cast<std::int64_t>(values[1]) - 1;
  const std::int32_t retriesAllowed = retries < INT32_MIN ? INT32_MIN : static_cast<std::int32_t>(retries);

  if (gameContext.exhibition != 0 && gameContext.exhibition != 1) {
    std::fprintf(stderr, "exhibition %d is neither 0 nor 1\n", gameContext.exhibition);
    std::abort();
  }
  if (gameContext.exhibition != exhibition || gameContext.retriesAllowed != retriesAllowed) {
    std::fprintf(stderr, "read exhibition %d retries %d, expected %d and %d\n", gameContext.exhibition,
                 gameContext.retriesAllowed, exhibition, retriesAllowed);
    std::abort();
  }
  return 0;
}
