// Builds the play field's backdrop layers from the camera position of a
// freshly reset pigeon: the sky, seven cloud ceilings, mountains, towns and
// rice fields behind the pigeon, and the grass in front of it.
#pragma once

#include <memory>
#include <vector>

#include "world/scenery.h"

using SceneryList = std::vector<std::unique_ptr<Scenery>>;

void BuildBackdrop(double camX, double camY, SceneryList& backLayers, SceneryList& frontLayers);
