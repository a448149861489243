/*
 * Draws the title overlay each frame and reads the keys in the same call. It shows the title with
 * an offset shadow and the start prompt. It also shows the ranking panel, from the local table or
 * a shared board, and the description and controls in translucent panels.
 */
#include "screens/title_screen.h"

#include <cstdint>
#include <cstring>

#include "app/plat/platform.h"
#include "app/state/game_context.h"
#include "app/state/keys.h"
#include "app/state/sound_bank.h"
#include "screens/centred_text.h"
#include "screens/ranking.h"

static void Panel(int x1, int y1, int x2, int y2, PlatColour colour) {
  PlatSetBlend(BlendAlpha, 128);
  PlatDrawBox(x1, y1, x2, y2, colour, true);
  PlatSetBlend(BlendNone, 0);
}

void TitleScreen(const SharedTop* shared) {
  const PlatColour white = PlatColor(255, 255, 255);
  const int small = gameContext.fontSmall;

  const char* title = "ミュポ";
  // Centred on x 320 by its measured width; the orange copy goes 2 px right and down and is drawn
  // first, so the white title covers it as a shadow.
  const int w = PlatTextWidth(title, static_cast<int>(std::strlen(title)), gameContext.fontLarge);
  PlatDrawText(322 - w / 2, 22, title, PlatColor(255, 200, 2), gameContext.fontLarge);
  PlatDrawText(320 - w / 2, 20, title, white, gameContext.fontLarge);

  const PlatColour prompt = keySpace == KeyHeld ? PlatColor(255, 255, 0) : white;
  Panel(200, 389, 440, 410, PlatColor(100, 100, 200));
  DrawCentred(390, "press space to start", prompt, small);

  Panel(410, 130, 620, 375, PlatColor(100, 100, 120));
  PlatDrawTextF(420, 140, white, small, shared != nullptr ? "共有ランキング" : "飛距離ランキング");
  if (shared != nullptr && shared->noSuchBoard) {
    // The stand names a board its server has not made: for the operator to see.
    PlatDrawTextF(420, 160, white, small, "ボード未登録");
  } else {
    // Ten rows 20 px apart under the heading, one per place, numbered from 1.
    for (int i = 1; i <= 10; i++) {
      // A shared board with fewer flights shows 0 m below them, as a fresh
      // local table does.
      const std::int32_t distance = shared == nullptr    ? ranking.entries[i - 1]
                                    : i <= shared->count ? shared->distances[i - 1]
                                                         : 0;
      PlatDrawTextF(420, 140 + 20 * i, white, small, "%2d位 : %8d m", i, distance);
    }
  }

  Panel(10, 150, 400, 360, PlatColor(100, 100, 120));
  PlatDrawTextF(20, 160, white, small, " カラスを避けながら、できるだけ遠く\n へ飛ぶゲーム。目指せランクイン。");
  // Drawn from the same origin as the description; its three leading line breaks put the controls
  // below the two description lines.
  PlatDrawTextF(20, 160, PlatColor(255, 255, 100), small,
                "\n\n\nミュポの操作方法:\n 1:Space連打　…羽ばたく\n 2:Space離す　…滑空\n 3:Space長押し…急降下 \n "
                "※急降下→滑空で加速");

  // Only the release acts, so a held key just turns the prompt yellow.
  if (keySpace == KeyReleased) {
    gameContext.scene = ScenePlay;
    PlatPlaySound(soundBank.soundEnter, PlayOnce, true);
  }
  if (keyEsc == KeyReleased) {
    gameContext.scene = SceneQuit;
  }
}
