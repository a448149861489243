/*
 * Keeps many replays in one text. ReadShelf parses the header and entries into views of that text.
 * ShelveReplay rebuilds the text with one replay added and the others pruned, while BestOnShelf
 * and LastShelfTime pick from the parsed entries. The bytes a ReadShelf entry holds point into the
 * shelf text and last only as long as it does.
 */
#include "replay/replay_shelf.h"

#include <algorithm>

#include "replay/kept_replays.h"

namespace {

constexpr std::string_view kHeader = "myupo replays 1\n";
constexpr std::size_t kMostReplayBytes = 256u << 10;  // a replay file is far smaller

}  // namespace

std::vector<ShelvedReplay> ReadShelf(std::string_view shelf) {
  std::vector<ShelvedReplay> out;
  if (!shelf.starts_with(kHeader)) {
    return out;
  }
  std::size_t at = kHeader.size();
  while (at < shelf.size()) {
    const std::size_t end = shelf.find('\n', at);
    // A line with no newline, or longer than 128 characters, ends reading.
    if (end == std::string_view::npos || end - at > 128) {
      break;
    }
    const std::string_view line = shelf.substr(at, end - at);
    const std::size_t space = line.find(' ');
    // The length must be 1 to 6 digits after the first space, so the sum below stays under a
    // million.
    if (space == std::string_view::npos || space + 1 == line.size() || line.size() - space - 1 > 6 ||
        line.find_first_not_of("0123456789", space + 1) != std::string_view::npos) {
      break;
    }
    std::size_t length = 0;
    for (const char c : line.substr(space + 1)) {
      length = length * 10 + static_cast<std::size_t>(c - '0');
    }
    ShelvedReplay entry;
    entry.name = std::string(line.substr(0, space));
    // Reading ends at an entry over 256 KiB, one cut short by the end of the text, or a name
    // ReadReplayName refuses. The second test keeps end + 1 + length within the text.
    if (length > kMostReplayBytes || length > shelf.size() - end - 1 ||
        !ReadReplayName(entry.name, entry.time, entry.distance)) {
      break;
    }
    entry.bytes = shelf.substr(end + 1, length);
    out.push_back(std::move(entry));
    at = end + 1 + length;
  }
  return out;
}

std::string ShelveReplay(std::string_view shelf, const std::string& name, const std::vector<std::uint8_t>& replay,
                         std::uint64_t mostBytes) {
  std::vector<ShelvedReplay> entries = ReadShelf(shelf);
  ShelvedReplay added;
  added.name = name;
  // The view reads replay's own storage, which is still alive while the new text is built below.
  added.bytes = std::string_view(reinterpret_cast<const char*>(replay.data()), replay.size());
  entries.push_back(added);
  std::vector<std::string> names;
  std::vector<std::uint64_t> sizes;
  for (const ShelvedReplay& e : entries) {
    names.push_back(e.name);
    sizes.push_back(e.bytes.size());
  }
  const std::vector<bool> keep = ReplaysToKeep(names, sizes, mostBytes);
  std::string out(kHeader);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // An entry over 256 KiB is left out even when kept, so the shelf never holds one that
    // ReadShelf would stop at.
    if (keep[i] && entries[i].bytes.size() <= kMostReplayBytes) {
      out += entries[i].name + " " + std::to_string(entries[i].bytes.size()) + "\n";
      out += entries[i].bytes;
    }
  }
  return out;
}

std::vector<std::uint8_t> BestOnShelf(std::string_view shelf) {
  const std::vector<ShelvedReplay> entries = ReadShelf(shelf);
  const auto best = std::max_element(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    // max_element keeps the first of equal elements, so a later time wins only when strictly
    // later: of two 1200 m flights at times 5 and 9, the one at 9 is chosen.
    return a.distance != b.distance ? a.distance < b.distance : a.time < b.time;
  });
  if (best == entries.end()) {
    return {};
  }
  return std::vector<std::uint8_t>(best->bytes.begin(), best->bytes.end());
}

std::int64_t LastShelfTime(std::string_view shelf) {
  // Starts at 0, so an empty or unreadable shelf gives 0.
  std::int64_t last = 0;
  for (const ShelvedReplay& e : ReadShelf(shelf)) {
    last = std::max(last, e.time);
  }
  return last;
}
