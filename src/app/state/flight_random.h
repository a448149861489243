// The game's random numbers: PCG32 (O'Neill's XSH RR output on a 64-bit
// LCG), the same numbers on every build and compiler, seeded once per
// flight. Every platform draws PlatRandom's answers from it, so a flight's
// seed is all a replay needs to draw them again.
#pragma once

#include <cstdint>

struct FlightRandom {
  std::uint64_t state = 0;
  std::uint64_t increment = 1;  // odd
  bool operator==(const FlightRandom&) const = default;
};

FlightRandom SeedFlightRandom(std::uint64_t seed);
std::uint32_t NextFlightRandom(FlightRandom& random);
// Uniform in 0..max, both ends included (0 when max <= 0): draws again
// rather than take a number from the short last stretch, so no answer is
// likelier than another.
int DrawFlightRandom(FlightRandom& random, int max);
