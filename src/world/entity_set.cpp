/*
 * Holds the flight's entities as owning pointers and drives them each frame. Reset refills the
 * list with the Ground and then the Wind, loading the wind sheet only on its first call, so those
 * two always act before any crow. SpawnCrows appends crows as the distance grows and shortens its
 * own interval, and RemoveDead drops the entities that report themselves dead.
 */
#include "world/entity_set.h"

#include <algorithm>

#include "app/plat/platform.h"
#include "app/state/answers.h"
#include "app/state/game_context.h"
#include "pigeon/pigeon.h"
#include "world/crow.h"
#include "world/ground.h"
#include "world/wind.h"

void EntitySet::Clear() {
  for (auto& entity : list) {
    // Destroys the entities front to back before the vector is emptied.
    entity.reset();
  }
  list.clear();
}

void EntitySet::Reset() {
  Clear();
  if (!windSheetLoaded) {
    PlatLoadFrames("images/game/wind.png", 4, 4, 1, 32, 32, windSheet);
    windSheetLoaded = true;
  }
  list.push_back(std::make_unique<Ground>(420));
  list.push_back(std::make_unique<Wind>(windSheet));
  CrowSpawnInterval = 6.0;
  lastSpawnAt = 1.0;
}

void EntitySet::RemoveDead() {
  // Each entity is asked once, in list order; the survivors keep their order.
  auto kept = list.begin();
  for (auto it = list.begin(); it != list.end(); ++it) {
    if ((*it)->IsAlive()) {
      if (kept != it) {
        *kept = std::move(*it);
      }
      ++kept;
    } else {
      it->reset();
    }
  }
  list.erase(kept, list.end());
}

void EntitySet::SpawnCrows(const Pigeon& pigeon) {
  const double d = pigeon.x / 50.0;
  // d is the distance in metres at 50 px each. After Reset the first crow comes once d reaches 1
  // plus the interval, which is at most 7, so x 350.
  if (d >= lastSpawnAt + CrowSpawnInterval) {
    const int r1 = AskRandom(480);
    const double startY = r1 + pigeon.y - 240.0;
    const int r2 = AskRandom(10);
    const double crowVy = -(r2 * 0.1);
    const int r3 = AskRandom(25);
    const double speed = (r3 - 12) * 0.1 + 5.5;
    // A crow faster than the pigeon starts 400 px behind it and a slower one 400 px ahead, so the
    // two meet.
    const double startX = speed > pigeon.vx ? pigeon.x - 400.0 : pigeon.x + 400.0;
    list.push_back(std::make_unique<Crow>(startX, startY, speed, crowVy));
    lastSpawnAt = d;
  }
  CrowSpawnInterval -= static_cast<double>(gameContext.frameMs / 16) * 0.0006;
  if (CrowSpawnInterval < 1.0) {
    CrowSpawnInterval = 1.0;
  }
}

void EntitySet::UpdateAll(Pigeon& pigeon) {
  // Index loop: an entity's update never adds to the list, but stay safe
  // against reallocation all the same.
  for (size_t i = 0; i < list.size(); i++) {
    list[i]->Update(pigeon);
  }
}

void EntitySet::DrawAll(double camX, double camY) {
  for (auto& entity : list) {
    entity->Draw(camX, camY);
  }
}
