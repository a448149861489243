#include "screens/ranking.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "app/parse_int.h"
#include "app/plat/files.h"

Ranking ranking;

// Ten lines of at most 255 bytes are all a load ever reads.
constexpr std::size_t kMostRead = 10 * 255;

void Ranking::Load() {
  for (std::int32_t& e : entries) {
    e = 0;
  }
  std::string text;
  if (PlatReadFile(path, text, kMostRead)) {
    std::string_view rest = text;
    char line[256];
    for (int i = 0; i < 10 && NextLine(rest, line); i++) {
      entries[i] = ParseInt32(line);
    }
  }
  Sort();
}

bool Ranking::Save() const {
  char text[10 * 13];
  int length = 0;
  for (std::int32_t e : entries) {
    length += std::snprintf(text + length, sizeof text - length, "%d\n", e);
  }
  return PlatWriteFileAtomic(path, std::string_view(text, static_cast<std::size_t>(length)));
}

void Ranking::Insert(std::int32_t distance) {
  if (distance > entries[9]) {
    entries[9] = distance;
    Sort();
    Save();
  }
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
  std::stable_sort(std::begin(entries), std::end(entries), std::greater<std::int32_t>());
}

void SaveRankingAtExit() {
  ranking.Save();
}
