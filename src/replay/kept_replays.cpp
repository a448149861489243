// Which kept replays stay: the rule the desktop's folder and the page's
// storage share, and the names that carry what it needs.
#include "replay/kept_replays.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

constexpr const char* kSuffix = ".myr";

// Each byte becomes two lowercase hex digits, high nibble first, so 16 bytes give 32 characters.
std::string Hex(const std::uint8_t* bytes, int count) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < count; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

}  // namespace

std::string KeptReplayName(std::int64_t time, std::int32_t distance, const std::vector<std::uint8_t>& replay) {
  // The flight id is the file's bytes 8..23.
  const std::string id = replay.size() >= 24 ? Hex(replay.data() + 8, 16) : std::string(32, '0');
  char digits[32];
  // Time is taken modulo 10^13 and zero-padded to 13 digits, so a time of 42 becomes 0000000000042
  // and equal-length names sort by time as text.
  std::snprintf(digits, sizeof digits, "%013lld", static_cast<long long>(time % 10000000000000LL));
  return std::string(digits) + "-" + std::to_string(distance) + "-" + id + kSuffix;
}

bool ReadReplayName(const std::string& name, std::int64_t& time, std::int32_t& distance) {
  // 13 digits, '-', a distance, '-', 32 hex digits, ".myr"
  const std::size_t suffix = std::char_traits<char>::length(kSuffix);
  // The shortest valid name is 13 digits, '-', one distance digit, '-', 32 hex digits and the
  // suffix: 52 characters.
  if (name.size() < 13 + 1 + 1 + 1 + 32 + suffix || !name.ends_with(kSuffix)) {
    return false;
  }
  const std::size_t idAt = name.size() - suffix - 32;
  // The id must be exactly the 32 characters before the suffix and all lowercase hex, with a '-'
  // right before it and another at index 13.
  if (name[idAt - 1] != '-' || name[13] != '-' ||
      name.find_first_not_of("0123456789abcdef", idAt) != name.size() - suffix) {
    return false;
  }
  time = 0;
  for (int i = 0; i < 13; ++i) {
    if (name[i] < '0' || name[i] > '9') {
      return false;
    }
    time = time * 10 + (name[i] - '0');
  }
  // The distance lies between index 14 and the '-' before the id, with one optional leading minus.
  // The 11-character cap keeps stoll in range before the int32 check; -2147483648 is exactly 11
  // characters.
  const std::string middle = name.substr(14, idAt - 1 - 14);
  std::size_t at = middle.starts_with('-') ? 1 : 0;
  if (at == middle.size() || middle.size() > 11 || middle.find_first_not_of("0123456789", at) != std::string::npos) {
    return false;
  }
  const long long value = std::stoll(middle);
  if (value < INT32_MIN || value > INT32_MAX) {
    return false;
  }
  distance = static_cast<std::int32_t>(value);
  return true;
}

std::vector<bool> ReplaysToKeep(const std::vector<std::string>& names, const std::vector<std::uint64_t>& sizes,
                                std::uint64_t mostBytes) {
  struct Entry {
    std::size_t index;
    std::int64_t time;
    std::int32_t distance;
  };
  std::vector<Entry> entries;
  for (std::size_t i = 0; i < names.size(); ++i) {
    Entry e{i, 0, 0};
    // Names that do not parse never enter entries, so they are never kept.
    if (ReadReplayName(names[i], e.time, e.distance)) {
      entries.push_back(e);
    }
  }
  std::vector<bool> keep(names.size(), false);
  std::vector<std::size_t> chosen;  // in the order they are kept when space is short
  // Each call sorts a copy and marks the first count entries as kept. Entries already kept are
  // skipped, and new ones are appended to chosen in order.
  const auto choose = [&](auto better, int count) {
    std::vector<Entry> sorted = entries;
    std::stable_sort(sorted.begin(), sorted.end(), better);
    for (int i = 0; i < count && i < static_cast<int>(sorted.size()); ++i) {
      if (!keep[sorted[static_cast<std::size_t>(i)].index]) {
        keep[sorted[static_cast<std::size_t>(i)].index] = true;
        chosen.push_back(sorted[static_cast<std::size_t>(i)].index);
      }
    }
  };
  // Alternating the longest and the newest, so a shortage of space keeps
  // some of each.
  const auto longer = [](const Entry& a, const Entry& b) {
    return a.distance != b.distance ? a.distance > b.distance : a.time > b.time;
  };
  const auto newer = [](const Entry& a, const Entry& b) { return a.time > b.time; };
  // Round r takes the top r by distance, then the top r by time. Round 1 adds the longest and the
  // newest, round 2 the second of each, and so on for kKeptLongest rounds. A replay that is both
  // long and new is counted only once.
  for (int round = 1; round <= kKeptLongest; ++round) {
    choose(longer, round);
    choose(newer, round);
  }
  std::uint64_t total = 0;
  for (std::size_t index : chosen) {
    // Walks chosen in order and drops any replay that would pass mostBytes, but still checks later
    // ones, so a smaller replay can still fit. With mostBytes 100 and sizes 60, 50, 30, the first
    // and third stay.
    if (total + sizes[index] > mostBytes) {
      keep[index] = false;
    } else {
      total += sizes[index];
    }
  }
  return keep;
}
