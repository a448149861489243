/*
 * Draws the result over the frozen play field, dimmed by a half-alpha box. On the first frame
 * after each flight it enters that flight's distance into the ranking, which saves it. The
 * distance, the placement and the choices then appear at 700, 1400 and 2100 ms after that frame.
 * Every way out resets the pigeon, sets the next scene and sets resultFresh again, so the next
 * visit enters its own flight exactly once. In exhibition mode Space spends one of the allowed
 * retries or, with none left, goes to the title.
 */
#include "screens/result_screen.h"

#include <cstdint>
#include <cstring>

#include "app/plat/platform.h"
#include "app/state/answers.h"
#include "app/state/keys.h"
#include "app/state/sound_bank.h"
#include "app/state/ticks.h"
#include "pigeon/pigeon.h"
#include "screens/centred_text.h"
#include "screens/ranking.h"

void ResultScreen(ResultState& state, Pigeon& pigeon) {
  pigeon.Draw();
  PlatSetBlend(BlendAlpha, 128);
  PlatDrawBox(0, 0, 640, 480, PlatColor(100, 100, 120), true);
  PlatSetBlend(BlendNone, 0);

  if (state.resultFresh) {
    state.resultFresh = false;
    ranking.Insert(gameContext.lastDistance);
    state.resultTick = AskClock();
  }
  // A screen left for more than 12.4 days reads a clock that seems to lie
  // before its start: long past, as the narrator's banner takes it too.
  const auto elapsed = [&state] {
    const std::int32_t since = TicksSince(AskClock(), state.resultTick);
    // A negative difference becomes INT32_MAX, so every timed step below shows at once.
    return since < 0 ? INT32_MAX : since;
  };
  const int font = gameContext.fontSmall;
  const PlatColour white = PlatColor(255, 255, 255);
  const std::int32_t distance = gameContext.lastDistance;

  const char* gameOver = "Game Over";
  const int w = PlatTextWidth(gameOver, static_cast<int>(std::strlen(gameOver)), font);
  PlatDrawText(321 - w / 2, 121, gameOver, PlatColor(150, 150, 0), font);
  PlatDrawText(320 - w / 2, 120, gameOver, PlatColor(255, 255, 200), font);

  // The lines below the heading get the same dark edge as the play field's
  // texts; the heading has its own shadow.
  PlatSetTextEdge(true, kTextEdge);
  if (elapsed() > 700) {
    const int dw = PlatTextWidthF(font, "飛距離 : %8d m", distance);
    PlatDrawTextF(320 - dw / 2, 175, white, font, "飛距離 : %8d m", distance);
  }

  if (elapsed() > 1400) {
    // Insert puts a new value below its equals, so for a flight that entered the table, the lowest
    // equal entry is its own place.
    const int place = ranking.PlaceOf(distance);
    // A negative distance shows only an ellipsis, whatever the table holds.
    if (distance < 0) {
      DrawCentred(200, "…", white, font);
    } else if (place > 0) {
      const int pw = PlatTextWidthF(font, "おめでとう！ %d位にランクインしました", place);
      PlatDrawTextF(320 - pw / 2, 200, white, font, "おめでとう！ %d位にランクインしました", place);
    } else {
      DrawCentred(200, "残念…ランキング圏外です", white, font);
    }
  }

  if (elapsed() > 2100) {
    const PlatColour grey = PlatColor(230, 230, 230);
    const PlatColour yellow = PlatColor(255, 255, 0);
    // Yellow only while Space is held; the action itself waits for the release.
    const PlatColour spaceColour = keySpace == KeyHeld ? yellow : grey;
    if (gameContext.exhibition == 0) {
      DrawCentred(280, "Space : リトライ　", spaceColour, font);
      if (keySpace == KeyReleased) {
        pigeon.Reset();
        gameContext.scene = ScenePlay;
        state.resultFresh = true;
        PlatPlaySound(soundBank.soundEnter, PlayOnce, true);
      }
      DrawCentred(302, " Esc  : タイトルへ", keyEsc == KeyHeld ? yellow : grey, font);
    } else {
      // Worked in 64 bits so the difference of two ints cannot overflow: allowed 3 and used 1
      // leaves 2, and the release below raises used to 2.
      const std::int64_t remaining = static_cast<std::int64_t>(gameContext.retriesAllowed) - gameContext.retriesUsed;
      if (remaining > 0) {
        const int rw = PlatTextWidthF(font, "Space : リトライ (あと%lld回まで)", static_cast<long long>(remaining));
        PlatDrawTextF(320 - rw / 2, 280, spaceColour, font, "Space : リトライ (あと%lld回まで)",
                      static_cast<long long>(remaining));
      } else {
        DrawCentred(280, "Space : タイトルへ", spaceColour, font);
        DrawCentred(320, "遊んで頂きありがとうございました！", spaceColour, font);
      }
      if (keySpace == KeyReleased) {
        pigeon.Reset();
        if (remaining > 0) {
          gameContext.retriesUsed += 1;
          gameContext.scene = ScenePlay;
        } else {
          gameContext.scene = SceneTitle;
        }
        state.resultFresh = true;
        PlatPlaySound(soundBank.soundEnter, PlayOnce, true);
      }
    }
  }

  PlatSetTextEdge(false, 0);

  // Checked after the Space branch and at any elapsed time, so Esc leaves for the title even
  // before the choices show, and it wins when both keys are released in one frame.
  if (keyEsc == KeyReleased) {
    pigeon.Reset();
    gameContext.scene = SceneTitle;
    state.resultFresh = true;
    PlatPlaySound(soundBank.soundEnter, PlayOnce, true);
  }
}
