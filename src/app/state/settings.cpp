#include "app/state/settings.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "app/plat/files.h"
#include "app/state/game_context.h"
#include "app/state/parse_int.h"

namespace {

constexpr std::size_t kMostLineBytes = 2048;
// Far enough for two long first lines and a third.
constexpr std::size_t kMostSettingsBytes = 64 * 1024;

}  // namespace

std::int32_t DemoSeconds(std::string_view text, bool complete) {
  for (int skip = 0; skip < 2; ++skip) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) {
      return 0;
    }
    text.remove_prefix(end + 1);
  }
  const std::size_t end = text.find('\n');
  if (end == std::string_view::npos && !complete) {
    return 0;  // the line goes on past what was read
  }
  std::string_view line = text.substr(0, end);
  if (line.size() > kMostLineBytes) {
    return 0;
  }
  constexpr std::string_view kBlank = " \t\r\v\f";
  const std::size_t first = line.find_first_not_of(kBlank);
  if (first == std::string_view::npos) {
    return 0;
  }
  line = line.substr(first, line.find_last_not_of(kBlank) - first + 1);
  if (line.empty() || line.size() > 5 || line.find_first_not_of("0123456789") != std::string_view::npos) {
    return 0;
  }
  std::int32_t seconds = 0;
  for (char c : line) {
    seconds = seconds * 10 + (c - '0');
  }
  return seconds >= 1 && seconds <= 86400 ? seconds : 0;
}

void ReadSettings(const char* path) {
  std::string whole;
  gameContext.demoAfterSeconds = 0;
  if (PlatReadFile(path, whole, kMostSettingsBytes + 1)) {
    gameContext.demoAfterSeconds =
        DemoSeconds(std::string_view(whole).substr(0, kMostSettingsBytes), whole.size() <= kMostSettingsBytes);
  }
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
