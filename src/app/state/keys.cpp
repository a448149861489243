#include "app/state/keys.h"

#include "app/plat/platform.h"

KeyPhase keySpace = KeyUp;
KeyPhase keyEsc = KeyUp;
KeyPhase keyD = KeyUp;

KeyPhase UpdateKeyPhase(KeyPhase previous, bool down) {
  const bool wasDown = previous == KeyPressed || previous == KeyHeld;
  if (down) {
    return wasDown ? KeyHeld : KeyPressed;
  }
  return wasDown ? KeyReleased : KeyUp;
}

void UpdateKeyPhases() {
  keySpace = UpdateKeyPhase(keySpace, PlatKeyDown(ScanSpace) != 0);
  keyEsc = UpdateKeyPhase(keyEsc, PlatKeyDown(ScanEsc) != 0);
  keyD = UpdateKeyPhase(keyD, PlatKeyDown(ScanD) != 0);
}
