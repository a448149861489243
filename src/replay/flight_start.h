// A flight's start taken from the rules' records as the flight begins, and
// put back into them before a re-flight's first frame.
#pragma once

#include "replay/replay_file.h"

struct Pigeon;

FlightStart CaptureFlightStart(const Pigeon& pigeon);
// Also resets the pigeon for its flight, as the title or the result screen
// left it.
void ApplyFlightStart(const FlightStart& start, Pigeon& pigeon);
