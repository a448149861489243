// Key phases: each reader sees whether a key went down, stays down, came up
// or stays up this frame. Recomputed once per frame before any scene runs.
#pragma once

#include <cstdint>

enum KeyPhase : std::int32_t {
  KeyUp = 0,
  KeyPressed = 1,
  KeyHeld = 2,
  KeyReleased = 3,
};

extern KeyPhase keySpace;
extern KeyPhase keyEsc;
extern KeyPhase keyD;

KeyPhase UpdateKeyPhase(KeyPhase previous, bool down);

// Samples Space, Esc and D in that order and stores their new phases.
// While gameContext.keysHeldOver, keys read as up until all are released.
void UpdateKeyPhases();

// The keys now down count as up until every one is released: the press
// that ended a demo neither starts a flight nor, let go, leaves the title.
void HoldKeysOver();
