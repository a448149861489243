#include "screens/ranking.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "app/plat/files.h"
#include "app/state/parse_int.h"
#include "app/state/ticks.h"

Ranking ranking;

namespace {

// Ten lines of at most 255 bytes are all a load ever reads.
constexpr std::size_t kMostRead = 10 * 255;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The text with a leading byte-order mark dropped and every line ending in
// "\n": tables edited by hand may end their lines in "\r\n" or "\r".
std::string PlainLines(std::string_view text) {
  if (text.starts_with(kByteOrderMark)) {
    text.remove_prefix(kByteOrderMark.size());
  }
  std::string lines;
  lines.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      lines += text[i];
    } else if (i + 1 == text.size() || text[i + 1] != '\n') {
      lines += '\n';
    }
  }
  return lines;
}

void SortBestFirst(std::int32_t (&table)[10]) {
  std::stable_sort(std::begin(table), std::end(table), std::greater<std::int32_t>());
}

// The table the file's text holds: its first ten lines, best first.
void ReadTable(std::string_view file, std::int32_t (&table)[10]) {
  std::fill(std::begin(table), std::end(table), 0);
  const std::string lines = PlainLines(file);
  std::string_view text = lines;
  char line[256];
  for (int i = 0; i < 10 && NextLine(text, line); i++) {
    table[i] = ParseInt32(line);
  }
  SortBestFirst(table);
}

// A distance beating the tenth place takes it, below its equals. Whether
// it did.
bool Enter(std::int32_t (&table)[10], std::int32_t distance) {
  if (distance <= table[9]) {
    return false;
  }
  table[9] = distance;
  SortBestFirst(table);
  return true;
}

}  // namespace

bool ReadsAsRanking(std::string_view file) {
  if (file.size() > kMostRead) {
    return false;
  }
  const std::string lines = PlainLines(file);
  std::string_view text = lines;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
      continue;
    }
    line = line.substr(first, line.find_last_not_of(" \t") + 1 - first);
    if (line.front() == '-' || line.front() == '+') {
      line.remove_prefix(1);
    }
    if (line.empty() || line.find_first_not_of("0123456789") != std::string_view::npos) {
      return false;
    }
  }
  return true;
}

bool Ranking::operator==(const Ranking& other) const {
  return std::equal(std::begin(entries), std::end(entries), std::begin(other.entries)) &&
         std::equal(std::begin(unsaved), std::end(unsaved), std::begin(other.unsaved)) &&
         unsavedCount == other.unsavedCount && std::string_view(path) == std::string_view(other.path) &&
         retryTick == other.retryTick && problem == other.problem && failing == other.failing;
}

void Ranking::Load() {
  std::string text;
  PlatReadFile(path, text, kMostRead);
  ReadTable(text, entries);
  unsavedCount = 0;
}

bool Ranking::Save(bool waitForOthers) {
  std::int32_t merged[10] = {};
  PlatUpdate update;
  // One byte more than a table can hold tells a longer file apart.
  update.maxBytes = kMostRead + 1;
  update.linkedTextOk = ReadsAsRanking;
  update.waitForOthers = waitForOthers;
  update.change = [this, &merged](std::string_view old) {
    // Entries already on disk come first among equals: they entered first.
    ReadTable(old, merged);
    for (int i = 0; i < unsavedCount; i++) {
      Enter(merged, unsaved[i]);
    }
    char text[10 * 13];
    int length = 0;
    for (std::int32_t e : merged) {
      length += std::snprintf(text + length, sizeof text - length, "%d\n", e);
    }
    return std::string(text, static_cast<std::size_t>(length));
  };
  const PlatUpdateResult result = PlatUpdateFile(path, update);
  if (result.saved) {
    std::copy(std::begin(merged), std::end(merged), std::begin(entries));
    unsavedCount = 0;
  }
  Report(result);
  return result.saved;
}

void Ranking::Report(const PlatUpdateResult& result) {
  if (result.saved && failing) {
    PlatReport((std::string(path) + " is saved again").c_str());
  }
  if (!result.why.empty() && result.why != problem) {
    const std::string line = result.saved ? std::string(path) + ": " + result.why
                                          : std::string(path) + " is not saved: " + result.why +
                                                "; the table is kept and saving is tried again every few seconds";
    PlatReport(line.c_str());
  }
  problem = result.why;
  failing = !result.saved;
  if (result.saved) {
    retryTick = -1;
  }
}

void Ranking::RetrySave(std::int32_t now) {
  if (!failing || unsavedCount == 0) {
    return;
  }
  // The first frame after a failure starts the wait.
  if (retryTick < 0) {
    retryTick = now;
    return;
  }
  const std::int32_t since = TicksSince(now, retryTick);
  if (since >= 0 && since < kRetryMs) {
    return;
  }
  retryTick = now;
  Save(false);
}

void Ranking::Insert(std::int32_t distance) {
  // An entry that misses the table as this copy last read it may still
  // enter the one on disk, which may have been emptied since.
  if (!Enter(entries, distance) && distance <= 0) {
    return;
  }
  if (unsavedCount < 10) {
    unsaved[unsavedCount++] = distance;
    std::stable_sort(unsaved, unsaved + unsavedCount, std::greater<std::int32_t>());
  } else {
    Enter(unsaved, distance);
  }
  Save();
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
  SortBestFirst(entries);
}

void SaveRankingAtExit() {
  ranking.Save();
}
