// Input, clock and random numbers: the window's events, the three keys,
// a wrapping millisecond clock.
#pragma once

#include <cstdint>
#include <functional>

constexpr int ScanEsc = 1;
constexpr int ScanD = 32;
constexpr int ScanSpace = 57;

int PlatPump();                 // nonzero: the window is closing
int PlatKeyDown(int scanCode);  // 1 down, 0 up
// Whether any key, button, click or touch went down since the last call.
bool PlatAnyInput();

int PlatNowMs();          // non-negative, 31 bits, wrapping
int PlatRandom(int max);  // uniform in 0..max, both ends included
// A new seed from the machine, once per flight: PlatRandom's answers start
// afresh from it, as DrawFlightRandom draws them from SeedFlightRandom(seed)
// (app/state/flight_random.h).
std::uint64_t PlatSeed();
// Where PlatSeed takes a seed first: supply answers true with one (a shared
// board's) when it has one ready. Unset or false: the machine's own.
void PlatSeedSupply(std::function<bool(std::uint64_t&)> supply);
