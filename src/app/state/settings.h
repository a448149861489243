// The settings file "__config.dat": exhibition mode on its first line, plays
// per visitor on its second, the demo's wait on its third, a shared board's
// address on its fourth. Read once at start-up; never written.
#pragma once

#include <cstdint>
#include <string>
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

// A shared board's address from the text of the settings file: its fourth
// line, read as the third is, "http://" or "https://", a host, and a path
// ending "/boards/NAME" with NAME 1..32 of a-z, 0-9 and '-' (a trailing '/'
// is dropped). Empty for no such line, an empty one, or a bad address;
// why: set to a line for a person when the address was there but bad.
std::string BoardAddress(std::string_view text, bool complete, std::string* why = nullptr);

// The board of the settings file at path, empty for none; a bad address is
// reported in one line (PlatReport) and counts as none.
std::string ReadBoardAddress(const char* path = "__config.dat");
