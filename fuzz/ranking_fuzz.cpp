// Fuzzes the ranking reader with arbitrary "__ranking.dat" contents: the
// table must be the C library's reading of the first ten lines (any of LF,
// CR LF and CR ending a line, after an optional UTF-8 byte-order mark),
// stably sorted best first; saving and loading again must give the same table; and
// entering a distance must keep it a sorted top 10.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "fuzz_support.h"
#include "screens/ranking.h"

static std::string loadPath;

static void RemoveScratch() {
  std::remove(loadPath.c_str());
}

// The file as a person may have saved it, in the lines the C library reads:
// a leading byte-order mark dropped, CR LF and a lone CR made LF.
static std::string AsLfLines(const std::uint8_t* data, size_t size) {
  size_t i = size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF ? 3 : 0;
  std::string text;
  for (; i < size; ++i) {
    if (data[i] != '\r') {
      text += static_cast<char>(data[i]);
    } else if (i + 1 == size || data[i + 1] != '\n') {
      text += '\n';
    }
  }
  return text;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  loadPath = ScratchPath("ranking_in");
  std::atexit(RemoveScratch);
  return 0;
}

[[noreturn]] static void Fail(const char* what, const std::int32_t* got, const std::int32_t* expected) {
  std::fprintf(stderr, "%s\n got:", what);
  for (int i = 0; i < 10; i++) {
    std::fprintf(stderr, " %d", got[i]);
  }
  if (expected != nullptr) {
    std::fprintf(stderr, "\n expected:");
    for (int i = 0; i < 10; i++) {
      std::fprintf(stderr, " %d", expected[i]);
    }
  }
  std::fprintf(stderr, "\n");
  std::abort();
}

static bool SameTable(const std::int32_t* a, const std::int32_t* b) {
  return std::equal(a, a + 10, b);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  WriteBytes(loadPath, data, size);
  Ranking table;
  // Leftovers from an earlier table must not survive a load.
  std::fill(std::begin(table.entries), std::end(table.entries), 99);
  table.path = loadPath.c_str();
  table.Load();

  std::int32_t expected[10] = {};
  const std::string lines = AsLfLines(data, size);
  LinePieces pieces{reinterpret_cast<const std::uint8_t*>(lines.data()), lines.size()};
  std::string piece;
  for (std::int32_t& e : expected) {
    if (!pieces.Next(piece)) {
      break;
    }
    e = ReferenceParse(piece.c_str());
  }
  std::stable_sort(std::begin(expected), std::end(expected), std::greater<std::int32_t>());
  if (!std::is_sorted(std::begin(table.entries), std::end(table.entries), std::greater<std::int32_t>())) {
    Fail("loaded table is not best first", table.entries, nullptr);
  }
  if (!SameTable(table.entries, expected)) {
    Fail("loaded table differs from the file's first ten lines", table.entries, expected);
  }

  // Round trip: exactly ten "%d\n" lines, read back as the same table. A
  // save adds this copy's new entries to the table on disk, none here, so
  // saved over the file it came from, the table stays the one loaded.
  if (!table.Save()) {
    Fail("save failed", table.entries, nullptr);
  }
  std::string written;
  for (std::int32_t e : table.entries) {
    written += std::to_string(e) + "\n";
  }
  std::FILE* file = std::fopen(loadPath.c_str(), "rb");
  std::string onDisk(written.size() + 1, '\0');
  const size_t got = file != nullptr ? std::fread(onDisk.data(), 1, onDisk.size(), file) : 0;
  if (file != nullptr) {
    std::fclose(file);
  }
  onDisk.resize(got);
  if (onDisk != written) {
    Fail("saved file is not ten plain lines", table.entries, nullptr);
  }
  Ranking reloaded;
  reloaded.path = loadPath.c_str();
  reloaded.Load();
  if (!SameTable(reloaded.entries, table.entries)) {
    Fail("save then load changed the table", reloaded.entries, table.entries);
  }

  // A flight's distance, taken from the whole input as one line.
  const std::string whole(reinterpret_cast<const char*>(data), size);
  const std::int32_t distance = ReferenceParse(whole.c_str());
  std::int32_t before[10];
  std::copy(std::begin(table.entries), std::end(table.entries), before);
  table.Insert(distance);
  if (distance > before[9]) {
    std::int32_t merged[10];
    std::copy(before, before + 9, merged);
    merged[9] = distance;
    std::stable_sort(std::begin(merged), std::end(merged), std::greater<std::int32_t>());
    if (!SameTable(table.entries, merged)) {
      Fail("insert did not replace the tenth place", table.entries, merged);
    }
    const int place = table.PlaceOf(distance);
    // Entered below its equals: the lowest equal place is its own.
    if (place < 1 || table.entries[place - 1] != distance || (place < 10 && table.entries[place] == distance)) {
      Fail("place of the new entry is wrong", table.entries, nullptr);
    }
    reloaded.Load();
    if (!SameTable(reloaded.entries, table.entries)) {
      Fail("insert did not reach the file", reloaded.entries, table.entries);
    }
  } else if (!SameTable(table.entries, before)) {
    Fail("insert of a distance below the table changed it", table.entries, before);
  }
  return 0;
}
