/*
 * Brakes a fast pigeon inside the band and draws its marks as staggered rows of a looping
 * four-frame animation, advanced once per draw.
 */
#include "world/wind.h"

#include <algorithm>

#include "app/plat/platform.h"
#include "app/state/game_context.h"
#include "pigeon/pigeon.h"
#include "world/screen_math.h"

Wind::Wind(const int sheetImages[4]) {
  for (int i = 0; i < 4; i++) {
    sheet[i] = sheetImages[i];
    anim.Add(sheet[i]);
  }
  anim.interval = 80;
  anim.loop = true;
}

void Wind::Update(Pigeon& pigeon) {
  const bool inBand = y - height < pigeon.y && pigeon.y < y;
  if (!inBand) {
    return;
  }
  // vx is cut only while above 1.2, by 0.07 per 16 ms step, so it can end just below: 1.25 drops
  // to 1.18.
  if (pigeon.vx > 1.2) {
    pigeon.vx -= static_cast<double>(gameContext.frameMs / 16) * 0.07;
  }
}

void Wind::Draw(double camX, double camY) {
  DrawRows(camX, camY, true);
}

// Floor division for the visible-row bounds (C++ division truncates).
static long long FloorDiv(long long a, long long b) {
  // Subtracts one when there is a remainder and the signs differ: -7 / 2 gives -3, then -4.
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

void Wind::DrawRows(double camX, double camY, bool cullRows) {
  anim.Advance();
  const int sy0 = Trunc(y - camY + 240.0);
  // The lowest row lies at sy0 - 32, so at sy0 <= -32 every row is above -31 and nothing shows.
  if (sy0 <= -32) {
    return;
  }
  const long long rows = height / 64;
  long long first = 0;
  long long last = rows - 1;
  if (cullRows) {
    // Row i lies at sy0 - 32 - 64 i; only rows from y -31 to 479 can show.
    first = std::max(first, -FloorDiv(-(static_cast<long long>(sy0) - 32 - 479), 64));
    last = std::min(last, FloorDiv(static_cast<long long>(sy0) - 32 + 31, 64));
  }
  const int image = anim.CurrentImage();
  const int baseX = Trunc(x - camX + 320.0);
  for (long long i = first; i <= last; i++) {
    // Each row starts 32 px right of the one below, which gives the stagger. 13 tiles of 64 px
    // span 832 px from a start in -63..0.
    const int rowX = WrapStart(static_cast<int>(baseX + 32 * i), 64);
    const int rowY = static_cast<int>(sy0 - 32 - 64 * i);
    for (int j = 0; j < 13; j++) {
      PlatDrawImage(rowX + 64 * j, rowY, image, true);
    }
  }
}
