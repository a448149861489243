/*
 * Reads __config.dat: ReadSettings takes exhibition and retries from the first two lines and the
 * demo's wait from the third, and ReadBoardAddress checks the fourth as a shared board's address,
 * reporting why a bad one is refused. Each whole-file read asks for one byte past
 * kMostSettingsBytes, so the caller can tell whether the text was cut off. SettingsLine then
 * refuses a line running into the cut or longer than kMostLineBytes, and trims blanks.
 */
#include "app/state/settings.h"

#include <algorithm>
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

// Line index (0 the first) of text, trimmed; false when there is no such
// line, it goes on past what was read, or it is longer than a line may be.
bool SettingsLine(std::string_view text, bool complete, int index, std::string_view& line) {
  // Every skipped line must end in a break; with fewer lines the answer is false.
  for (int skip = 0; skip < index; ++skip) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) {
      return false;
    }
    text.remove_prefix(end + 1);
  }
  const std::size_t end = text.find('\n');
  // In complete text a last line without a break runs to the end.
  if (end == std::string_view::npos && !complete) {
    return false;  // the line goes on past what was read
  }
  line = text.substr(0, end);
  if (line.size() > kMostLineBytes) {
    return false;
  }
  constexpr std::string_view kBlank = " \t\r\v\f";
  const std::size_t first = line.find_first_not_of(kBlank);
  // An all-blank line trims to empty.
  line = first == std::string_view::npos ? std::string_view()
                                         : line.substr(first, line.find_last_not_of(kBlank) - first + 1);
  return true;
}

bool BoardNameOk(std::string_view name) {
  return !name.empty() && name.size() <= 32 &&
         name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-") == std::string_view::npos;
}

}  // namespace

std::int32_t DemoSeconds(std::string_view text, bool complete) {
  std::string_view line;
  if (!SettingsLine(text, complete, 2, line)) {
    return 0;
  }
  // Five digits at most keeps the sum below 100000, so it cannot overflow; "90000" passes here,
  // then fails the 86400 cap.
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
  // If whole has kMostSettingsBytes + 1 bytes the file was longer, complete is false, and a third
  // line reaching the cut gives 0.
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
  // Only a values[1] of INT32_MIN goes below range, and it stays INT32_MIN.
  gameContext.retriesAllowed = retries < INT32_MIN ? INT32_MIN : static_cast<std::int32_t>(retries);
}

std::string BoardAddress(std::string_view text, bool complete, std::string* why) {
  std::string_view line;
  if (!SettingsLine(text, complete, 3, line)) {
    if (why != nullptr && text.find('\n') != std::string_view::npos) {
      // Only a fourth line that is there but cannot be read whole is odd.
      std::string_view rest = text;
      int lines = 0;
      while (lines < 3 && rest.find('\n') != std::string_view::npos) {
        rest.remove_prefix(rest.find('\n') + 1);
        ++lines;
      }
      // Three breaks with text after them mean a fourth line exists but could not be read; no
      // fourth line reports nothing.
      if (lines == 3 && !rest.empty()) {
        *why = "the board's address on the fourth line of __config.dat is too long; no shared board";
      }
    }
    return {};
  }
  if (line.empty()) {
    return {};
  }
  std::string_view address = line;
  const auto bad = [&](const char* reason) {
    if (why != nullptr) {
      *why = std::string("the board's address on the fourth line of __config.dat ") + reason + "; no shared board";
    }
    return std::string();
  };
  std::size_t scheme = 0;
  // scheme is the prefix's length, where the host starts.
  if (address.starts_with("http://")) {
    scheme = 7;
  } else if (address.starts_with("https://")) {
    scheme = 8;
  } else {
    return bad("does not start with http:// or https://");
  }
  if (address.find_first_of(" \t\"'<>\\^`{|}?#") != std::string_view::npos ||
      std::any_of(address.begin(), address.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; })) {
    return bad("has a character an address cannot have");
  }
  if (address.ends_with("/")) {
    address.remove_suffix(1);
  }
  const std::size_t slash = address.find('/', scheme);
  if (slash == scheme || slash == std::string_view::npos) {
    return bad("names no host and board");
  }
  const std::size_t last = address.rfind('/');
  const std::string_view name = address.substr(last + 1);
  const std::string_view before = address.substr(0, last);
  if (!before.ends_with("/boards") || before.size() < slash + 7) {
    return bad("does not end in /boards/NAME");
  }
  if (!BoardNameOk(name)) {
    return bad("names a board other than 1 to 32 of a-z, 0-9 and -");
  }
  // The address comes back without the trailing '/' dropped above.
  return std::string(address);
}

std::string ReadBoardAddress(const char* path) {
  std::string whole;
  if (!PlatReadFile(path, whole, kMostSettingsBytes + 1)) {
    return {};
  }
  std::string why;
  std::string address =
      BoardAddress(std::string_view(whole).substr(0, kMostSettingsBytes), whole.size() <= kMostSettingsBytes, &why);
  if (!why.empty()) {
    PlatReport(why.c_str());
  }
  return address;
}
