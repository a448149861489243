// The flight every benchmark of a crowded play frame times, on the null
// platform, SDL's software renderer and in a page alike: the pigeon held in
// level flight at one spot, the crows spread over the left half of the
// screen below it, never within its reach and wholly on screen with their
// trails. Crows drift right while the pigeon stands, so a benchmark puts
// them back with PlaceCrows every so often.
#pragma once

#include <cstddef>
#include <memory>

#include "pigeon/pigeon.h"
#include "world/crow.h"

namespace crowded {

constexpr double kPigeonX = 1000.0;
constexpr double kPigeonY = 200.0;

inline void PlaceCrows(Pigeon& pigeon) {
  for (std::size_t i = 2; i < pigeon.entities.list.size(); ++i) {
    auto& crow = static_cast<Crow&>(*pigeon.entities.list[i]);
    const int k = static_cast<int>(i);
    crow.x = kPigeonX - 300.0 + (k * 37) % 500;
    crow.y = kPigeonY + 20.0 + (k * 13) % 200;
  }
}

// Vulnerable and unhurt, so a crow that did reach it would count.
inline void HoldPigeon(Pigeon& pigeon) {
  pigeon.x = kPigeonX;
  pigeon.y = kPigeonY;
  pigeon.vx = 2.0;
  pigeon.vy = 0.0;
  pigeon.lives = 3;
  pigeon.hurtTick = -1;
}

// A new flight with exactly `crows` crows and no spawning.
inline void NewFlightWithCrows(Pigeon& pigeon, int crows) {
  pigeon.Reset();
  pigeon.entities.lastSpawnAt = 1e9;
  for (int i = 0; i < crows; ++i) {
    pigeon.entities.list.push_back(std::make_unique<Crow>(0.0, 0.0, 4.3 + (i % 26) * 0.1, 0.0));
  }
  PlaceCrows(pigeon);
  HoldPigeon(pigeon);
}

}  // namespace crowded
