// Files the game keeps beside the ranking (replays, flights waiting for a
// board) are written so that a crash or a power cut leaves each one whole
// under its name, or whole under its temporary name, or not at all.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The folder, made when missing; false when it is not a folder of its own
// (a link, a file, a pipe of that name).
bool HaveFolder(const std::string& folder);

// Makes a rename in folder durable. A folder that cannot be synced still
// holds the file, so a failure is not one to report.
void SyncFolder(const std::string& folder);

// Writes bytes to folder/temporary (whatever had that name goes first, and
// never through a link), syncs it, renames it to folder/name and syncs the
// folder. False, with nothing left under the temporary name, when any step fails.
bool WriteFileWhole(const std::string& folder, const std::string& temporary, const std::string& name,
                    const std::vector<std::uint8_t>& bytes);
