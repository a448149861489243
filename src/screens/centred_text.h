// Texts centred on x 320: the left edge at 320 - w/2, w/2 truncated.
#pragma once

#include "app/plat/platform.h"

void DrawCentred(int y, const char* text, PlatColour colour, int font);

// The dark edge of texts drawn over the play field and the result screen.
constexpr PlatColour kTextEdge = 0x14141e;
