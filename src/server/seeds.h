// The seeds a board hands out: 64 bits from the system's random source, so
// nobody can choose or foresee the sky a flight will get.
#pragma once

#include <cstdint>

// A seed stays good for a day: a flight started before the board was
// archived still lands, on the board's new day.
constexpr int kSeedLifetimeSeconds = 24 * 3600;

// False when the system's random source failed.
bool NewSeed(std::uint64_t& seed);
