#include "app/state/keys.h"

#include "app/plat/platform.h"
#include "app/state/answers.h"
#include "app/state/game_context.h"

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
  const bool space = AskKey(ScanSpace);
  const bool esc = AskKey(ScanEsc);
  const bool d = AskKey(ScanD);
  if (gameContext.keysHeldOver) {
    gameContext.keysHeldOver = space || esc || d;
  }
  const bool held = gameContext.keysHeldOver;
  keySpace = UpdateKeyPhase(keySpace, space && !held);
  keyEsc = UpdateKeyPhase(keyEsc, esc && !held);
  keyD = UpdateKeyPhase(keyD, d && !held);
}

void HoldKeysOver() {
  keySpace = KeyUp;
  keyEsc = KeyUp;
  keyD = KeyUp;
  gameContext.keysHeldOver = true;
}
