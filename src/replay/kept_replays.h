// Which kept replays stay, for the desktop's replays/ folder and the page's
// storage alike: the replays of the ten longest flights and of the ten
// last, as many as fit in a budget of bytes. Each is known by a name that
// carries what the rule needs:
//   "<ms since 1970, 13 digits>-<distance>-<32 hex digits of the id>.myr"
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int kKeptLongest = 10;
constexpr int kKeptLast = 10;

// The name of a replay kept at `time` (ms, strictly later than the last
// one kept, so "the last ten" never ties).
std::string KeptReplayName(std::int64_t time, std::int32_t distance, const std::vector<std::uint8_t>& replay);
// The time and distance in a kept replay's name, false when the name is not one.
bool ReadReplayName(const std::string& name, std::int64_t& time, std::int32_t& distance);
// Which of these names stay: the kKeptLongest longest flights and the
// kKeptLast last, then as many of those as fit in mostBytes, the longest and
// the newest first. sizes[i] is the size of names[i]; the answer is a flag
// for each.
std::vector<bool> ReplaysToKeep(const std::vector<std::string>& names, const std::vector<std::uint64_t>& sizes,
                                std::uint64_t mostBytes);
