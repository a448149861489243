// After a lost flight: over the dimmed, frozen play field, "Game Over", then
// step by step the distance, the ranking placement and the choices (retry or
// title, with the exhibition allowance). Enters the flight into the ranking
// on its first frame.
#pragma once

#include "app/state/game_context.h"

struct Pigeon;

void ResultScreen(ResultState& state, Pigeon& pigeon);
