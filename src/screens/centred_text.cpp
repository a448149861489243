/*
 * Centres a text on x 320 from its width measured in the given font.
 */
#include "screens/centred_text.h"

#include <cstring>

void DrawCentred(int y, const char* text, PlatColour colour, int font) {
  const int w = PlatTextWidth(text, static_cast<int>(std::strlen(text)), font);
  PlatDrawText(320 - w / 2, y, text, colour, font);
}
