/*
 * Tracks Space, Esc and D from one AskKey sample each per frame, so a played tape drives them too.
 */
#include "app/state/keys.h"

#include "app/plat/platform.h"
#include "app/state/answers.h"

KeyPhase keySpace = KeyUp;
KeyPhase keyEsc = KeyUp;
KeyPhase keyD = KeyUp;

KeyPhase UpdateKeyPhase(KeyPhase previous, bool down) {
  // Pressed and Held both count as down.
  const bool wasDown = previous == KeyPressed || previous == KeyHeld;
  if (down) {
    return wasDown ? KeyHeld : KeyPressed;
  }
  return wasDown ? KeyReleased : KeyUp;
}

void UpdateKeyPhases() {
  keySpace = UpdateKeyPhase(keySpace, AskKey(ScanSpace));
  keyEsc = UpdateKeyPhase(keyEsc, AskKey(ScanEsc));
  keyD = UpdateKeyPhase(keyD, AskKey(ScanD));
}
