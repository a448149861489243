// Text in the Japanese gothic face, UTF-8, "\n" starting a new line.
#pragma once

#include "app/plat/video.h"

int PlatCreateFont(int pixelSize);
void PlatDrawText(int x, int y, const char* text, PlatColour colour, int font);
void PlatDrawTextF(int x, int y, PlatColour colour, int font, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
void PlatDrawTextDefF(int x, int y, PlatColour colour, const char* format, ...) __attribute__((format(printf, 4, 5)));
// Texts drawn from now on get a one-pixel outline in `edge` around their
// glyphs (on), or none (off). Position and measured width stay the same.
void PlatSetTextEdge(bool on, PlatColour edge);
int PlatTextWidth(const char* text, int length, int font);
int PlatTextWidthF(int font, const char* format, ...) __attribute__((format(printf, 2, 3)));
