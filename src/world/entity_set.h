// The entities of the current flight, in insertion order: the Ground, the
// Wind, then the crows as they were spawned. The set alone destroys them.
// Also the crow spawner's bookkeeping, in metres of distance flown.
#pragma once

#include <memory>
#include <vector>

#include "world/entity.h"

struct Pigeon;

struct EntitySet {
  std::vector<std::unique_ptr<Entity>> list;
  double lastSpawnAt = 1.0;
  double CrowSpawnInterval = 6.0;
  // The wind mark sheet, loaded by the first Reset and shared by every
  // flight's Wind so a new flight loads nothing.
  int windSheet[4] = {-1, -1, -1, -1};
  bool windSheetLoaded = false;

  void Reset();
  void RemoveDead();
  void SpawnCrows(const Pigeon& pigeon);
  void UpdateAll(Pigeon& pigeon);
  void DrawAll(double camX, double camY);
  int Count() const { return static_cast<int>(list.size()); }
  void Clear();
};
