// The settings file "__config.dat": exhibition mode on its first line, plays
// per visitor on its second. Read once at start-up; never written.
#pragma once

#include <cstdint>
#include <string_view>

// Reads the file into gameContext.exhibition and gameContext.retriesAllowed
// (a missing file leaves both as they are), and its third line into
// gameContext.demoAfterSeconds.
void ReadSettings(const char* path = "__config.dat");

// The demo's wait from the text of the settings file: its third line, a
// whole line of at most 2 KB, trimmed, a number of seconds 1..86400; 0 for
// anything else or no such line. complete: text is the whole file (not cut
// off at the read's limit).
std::int32_t DemoSeconds(std::string_view text, bool complete);
