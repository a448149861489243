// The page's kept replays, all in one stored file (a page's storage holds
// named texts, not folders): "myupo replays 1\n", then for each replay a
// line "<name> <bytes>\n" (the name as kept_replays.h gives it) followed by
// the replay's bytes. Reading stops at the first entry that is not whole
// and well formed, keeping the ones before it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct ShelvedReplay {
  std::string name;
  std::int64_t time = 0;
  std::int32_t distance = 0;
  std::string_view bytes;  // inside the shelf's text
};

std::vector<ShelvedReplay> ReadShelf(std::string_view shelf);
// The shelf with `replay` added under `name`, pruned to the replays that
// stay (the ten longest, the ten last, within mostBytes of replays).
std::string ShelveReplay(std::string_view shelf, const std::string& name, const std::vector<std::uint8_t>& replay,
                         std::uint64_t mostBytes);
// The longest flight's replay (the newest of equals); empty when none.
std::vector<std::uint8_t> BestOnShelf(std::string_view shelf);
// The latest time any replay was shelved, 0 for none.
std::int64_t LastShelfTime(std::string_view shelf);
