// Texts centred on x 320: the left edge at 320 - w/2, w/2 truncated.
#pragma once

#include "app/platform.h"

void DrawCentred(int y, const char* text, PlatColour colour, int font);
