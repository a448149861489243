// Input, clock and random numbers: the window's events, the three keys,
// a wrapping millisecond clock.
#pragma once

#include <cstdint>

constexpr int ScanEsc = 1;
constexpr int ScanD = 32;
constexpr int ScanSpace = 57;

int PlatPump();                 // nonzero: the window is closing
int PlatKeyDown(int scanCode);  // 1 down, 0 up

int PlatNowMs();          // non-negative, 31 bits, wrapping
int PlatRandom(int max);  // uniform in 0..max, both ends included
// A new seed from the machine, once per flight: PlatRandom's answers start
// afresh from it, as DrawFlightRandom draws them from SeedFlightRandom(seed)
// (app/state/flight_random.h).
std::uint64_t PlatSeed();
