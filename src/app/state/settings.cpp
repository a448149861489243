#include "app/state/settings.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "app/plat/files.h"
#include "app/state/game_context.h"
#include "app/state/parse_int.h"

void ReadSettings(const char* path) {
  std::string text;
  // Two lines of at most 255 bytes are all that is read.
  if (!PlatReadFile(path, text, 2 * 255)) {
    return;
  }
  std::int32_t values[2] = {0, 0};
  std::string_view rest = text;
  char line[256];
  for (int i = 0; i < 2 && NextLine(rest, line); i++) {
    values[i] = ParseInt32(line);
  }
  gameContext.exhibition = values[0] != 0 ? 1 : 0;
  // Done in 64 bits so the smallest number in the file cannot wrap.
  const std::int64_t retries = static_cast<std::int64_t>(values[1]) - 1;
  gameContext.retriesAllowed = retries < INT32_MIN ? INT32_MIN : static_cast<std::int32_t>(retries);
}
