#include "screens/ranking.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "app/plat/files.h"
#include "app/state/parse_int.h"

Ranking ranking;

namespace {

// Ten lines of at most 255 bytes are all a load ever reads.
constexpr std::size_t kMostRead = 10 * 255;

void SortBestFirst(std::int32_t (&table)[10]) {
  std::stable_sort(std::begin(table), std::end(table), std::greater<std::int32_t>());
}

// The table the file's text holds: its first ten lines, best first.
void ReadTable(std::string_view text, std::int32_t (&table)[10]) {
  std::fill(std::begin(table), std::end(table), 0);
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

bool Ranking::operator==(const Ranking& other) const {
  return std::equal(std::begin(entries), std::end(entries), std::begin(other.entries)) &&
         std::equal(std::begin(unsaved), std::end(unsaved), std::begin(other.unsaved)) &&
         unsavedCount == other.unsavedCount && std::string_view(path) == std::string_view(other.path);
}

void Ranking::Load() {
  std::string text;
  PlatReadFile(path, text, kMostRead);
  ReadTable(text, entries);
  unsavedCount = 0;
}

bool Ranking::Save() {
  std::int32_t merged[10] = {};
  const bool saved = PlatUpdateFile(path, kMostRead, [this, &merged](std::string_view old) {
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
  });
  if (saved) {
    std::copy(std::begin(merged), std::end(merged), std::begin(entries));
    unsavedCount = 0;
  }
  return saved;
}

void Ranking::Insert(std::int32_t distance) {
  if (!Enter(entries, distance)) {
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
