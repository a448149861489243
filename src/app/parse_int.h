// Reading a number off a line of one of the game's text files.
#pragma once

#include <cstdint>

// As the C library's atoi: leading white space, an optional sign, then the
// digits up to the first other character; no digits give 0. A number beyond
// the 32-bit range saturates at its end of the range instead of wrapping.
std::int32_t ParseInt32(const char* text);
