// The settings file "__config.dat": exhibition mode on its first line, plays
// per visitor on its second. Read once at start-up; never written.
#pragma once

// Reads the file into gameContext.exhibition and gameContext.retriesAllowed.
// A missing file leaves both as they are.
void ReadSettings(const char* path = "__config.dat");
