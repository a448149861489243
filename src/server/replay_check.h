// The operator's look at the replays a board keeps: which carry bytes after
// their last answer (kept before the re-flight refused such replays), so
// those flights can be looked into and archived.
#pragma once

#include <cstdio>
#include <string>

// Reads every kept flight's id, board and replay from the database, a page
// at a time, and prints to out a line for each replay that carries bytes
// after its last answer,
//   "<id, 32 hex digits> <board> <n> bytes after its last answer",
// then a line of the counts. Returns 0 once every flight was read; 1, the
// cause on stderr, when the database could not be read.
int RunReplayCheck(const std::string& databaseUrl, std::FILE* out);
