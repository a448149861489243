/*
 * Reads the settings file's first two lines as 32-bit numbers: a nonzero first turns exhibition
 * on, and the second less one becomes retriesAllowed.
 */
#include "app/settings.h"

#include <cstdint>
#include <cstdio>

#include "app/game_context.h"
#include "app/parse_int.h"

void ReadSettings(const char* path) {
  std::FILE* file = std::fopen(path, "r");
  if (file == nullptr) {
    return;
  }
  std::int32_t values[2] = {0, 0};
  char line[256];
  for (int i = 0; i < 2; i++) {
    if (std::fgets(line, sizeof line, file) == nullptr) {
      break;
    }
    values[i] = ParseInt32(line);
  }
  gameContext.exhibition = values[0] != 0 ? 1 : 0;
  // Done in 64 bits so the smallest number in the file cannot wrap.
  const std::int64_t retries = static_cast<std::int64_t>(values[1]) - 1;
  // A missing second line leaves 0, so retriesAllowed becomes -1.
  gameContext.retriesAllowed = retries < INT32_MIN ? INT32_MIN : static_cast<std::int32_t>(retries);
  std::fclose(file);
}
