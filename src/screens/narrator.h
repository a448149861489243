// The message banner near the bottom of the play field: one line at a time
// with a chime. Announces lost lives, runs the distance hints, starts the
// music at the 0 m line and, above the ceiling at y -7000, counts down and
// then takes all the pigeon's lives. Held by value in the Pigeon.
#pragma once

#include <cstdint>

struct Pigeon;

struct Narrator {
  bool active = false;
  std::int32_t startTick = 0;
  std::int32_t durationMs = -1;
  std::int32_t priority = -1;
  char text[1000] = {};
  std::int32_t lastLives = -1;
  bool steps[100] = {};

  void Reset();
  void Update(Pigeon& pigeon);
  void DrawBanner() const;
  void Show(const char* message, std::int32_t duration, std::int32_t messagePriority);
  void Offer(const char* message, std::int32_t duration, std::int32_t messagePriority);
};

// The distance seen by the previous narrator update. One for the whole
// process: a flight reset leaves it alone, so the music starts on a change
// to 0 m and not on the first update.
struct NarratorMemory {
  bool seen = false;
  std::int32_t prevDistance = 0;
  bool operator==(const NarratorMemory&) const = default;
};

extern NarratorMemory narratorMemory;
