// A 64-bit digest (FNV-1a) of everything a flight leaves in the rules'
// records and the pigeon, field by field so every build gives the same:
// the numbers the rules keep, the doubles bit for bit. Left out: the
// platform's handles, and what no flight touches but the stand sets (the
// ranking's table, the exhibition's allowance), which a re-flight cannot
// know.
#pragma once

#include <cstdint>

struct Pigeon;

std::uint64_t DigestFlight(const Pigeon& pigeon);
