// Reading a number off a line of one of the game's text files.
#pragma once

#include <cstdint>
#include <string_view>

// As the C library's atoi: leading white space, an optional sign, then the
// digits up to the first other character; no digits give 0. A number beyond
// the 32-bit range saturates at its end of the range instead of wrapping.
std::int32_t ParseInt32(const char* text);

// Takes the next line off the front of text the way the C library's fgets
// reads into a 256-byte buffer: up to and including the line break, at most
// 255 bytes (a longer line goes on in the next call), NUL-terminated. False
// when text is used up.
bool NextLine(std::string_view& text, char (&line)[256]);
