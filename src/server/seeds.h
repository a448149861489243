// The seeds a board hands out: 64 bits from the system's random source, so
// nobody can choose or foresee the sky a flight will get.
#pragma once

#include <cstdint>

constexpr int kSeedLifetimeSeconds = 3600;

// False when the system's random source failed.
bool NewSeed(std::uint64_t& seed);
