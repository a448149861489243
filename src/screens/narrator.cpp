/*
 * Shows one timed message at a time during a flight and chooses which. Update first reacts to lost
 * lives, then runs the distance script while pigeon.y is above -7000, and the upper-sky script
 * otherwise. Offer replaces a shown message only with one of higher priority, while chained script
 * steps wait until nothing is shown. steps records each step that has run, so each runs at most
 * once until Reset.
 */
#include "screens/narrator.h"

#include <cstring>

#include "app/plat/platform.h"
#include "app/state/answers.h"
#include "app/state/game_context.h"
#include "app/state/sound_bank.h"
#include "app/state/ticks.h"
#include "pigeon/pigeon.h"

NarratorMemory narratorMemory;

namespace {

struct ScriptStep {
  int step;
  int after;      // predecessor for a chained step, -1 for a head
  int minMetres;  // a distance head's trigger: d >= minMetres
  const char* message;
  std::int32_t durationMs;
  std::int32_t priority;
};

constexpr ScriptStep kDistanceScript[] = {
    {0, -1, 51, "[Hint] Space長押しで降下", 5000, 0},
    {1, 0, 0, "降下すると、勢いで加速します。", 10000, 0},
    {2, 1, 0, "どんどん加速して先を目指しましょう！", 10000, 0},
    {14, -1, 501, "500m地点です。", 5000, 0},
    {15, 14, 0, "[Hint] カラスの数はだんだん増えていきます。", 10000, 0},
    {16, 15, 0, "今のうちに操作に慣れておきましょう。", 10000, 0},
    {3, -1, 1001, "1km突破。その調子。", 5000, 0},
    {4, 3, 0, "[Hint] 羽ばたくと、少し減速します。", 8000, 0},
    {17, -1, 1501, "1.5km地点。", 5000, 0},
    {18, 17, 0, "上手ですね。", 5000, 0},
    {5, -1, 2001, "2km突破。", 5000, 0},
    {7, -1, 3001, "3km突破。凄い！", 5000, 0},
    {8, 7, 0, "[Hint] Dキーを押すと、デバッグモード。", 10000, 0},
    {9, 8, 0, "開発時に便利な機能です。再びDで元に戻す。", 10000, 0},
    {10, -1, 4001, "4km突破。", 5000, 0},
    {12, -1, 5001, "5km突破。素晴らしい！", 5000, 0},
    {13, 12, 0, "[Hint] 実は雲の上に行くことができます。", 8000, 0},
};

// The head (step 50) triggers whenever this script runs.
constexpr ScriptStep kUpperSkyScript[] = {
    {50, -1, 0, "[Hint] 空高くは向かい風が吹いており、進めません。", 10000, 1},
    {51, 50, 0, "引き返すことをお勧めします。", 10000, 0},
    {52, 51, 0, "向かい風に煽られてますよ。降下した方が良いのでは？", 10000, 0},
    {53, 52, 0, "本当は宇宙まで行けるように作りたかったのですが、", 10000, 0},
    {54, 53, 0, "開発期間が短くてそこまで作れませんでした。ですので↓", 10000, 0},
    {55, 54, 0, "上空には何もありません。", 10000, 0},
    {56, 55, 0, "引き返すことを強くお勧めします。", 10000, 0},
    {57, 56, 0, "30秒猶予を与えます。", 10000, 0},
    {58, 57, 0, "20秒前", 10000, 0},
    {59, 58, 0, "10秒前", 10000, 0},
    {60, 59, 0, "それでは、申し訳ありませんが…", 10000, 90},
};

// The upper-sky script's last step: once it has run, every Update in the upper sky calls
// Hurt(5000).
constexpr int kPenaltyStep = 60;

}  // namespace

void Narrator::Reset() {
  active = false;
  // durationMs -1 makes the next Update see no message as shown, and lastLives -1 makes it take
  // the pigeon's lives without a message.
  durationMs = -1;
  priority = -1;
  lastLives = -1;
  for (bool& used : steps) {
    used = false;
  }
}

void Narrator::Show(const char* message, std::int32_t duration, std::int32_t messagePriority) {
  active = true;
  // A longer message is cut to fit text and is always terminated.
  std::strncpy(text, message, sizeof text - 1);
  text[sizeof text - 1] = '\0';
  durationMs = duration;
  startTick = AskClock();
  PlatPlaySound(soundBank.soundHint, PlayOnce, true);
  priority = messagePriority;
}

void Narrator::Offer(const char* message, std::int32_t duration, std::int32_t messagePriority) {
  // Only a strictly higher priority replaces a shown message: priority 5 gives way to 6 but not to
  // another 5.
  if (!active || priority < messagePriority) {
    Show(message, duration, messagePriority);
  }
}

template <size_t N>
static void RunScript(Narrator& narrator, const ScriptStep (&script)[N], bool headsOnDistance, std::int32_t d) {
  for (const ScriptStep& s : script) {
    if (narrator.steps[s.step]) {
      continue;
    }
    if (s.after < 0) {
      // A head is marked as run even when Offer declines it, and its chain then follows. If d
      // passes 1001 within one Update, heads 0, 14 and 3 all run, only the first is shown, and the
      // other chains wait their turn.
      if (!headsOnDistance || d >= s.minMetres) {
        narrator.Offer(s.message, s.durationMs, s.priority);
        narrator.steps[s.step] = true;
      }
    } else if (narrator.steps[s.after] && !narrator.active) {
      narrator.Show(s.message, s.durationMs, s.priority);
      narrator.steps[s.step] = true;
    }
  }
}

void Narrator::Update(Pigeon& pigeon) {
  if (lastLives == -1) {
    lastLives = pigeon.lives;
  }
  // A message shown more than 12.4 days ago reads as ahead of the clock:
  // long over, like one that was never shown (durationMs -1).
  const std::int32_t shownFor = TicksSince(AskClock(), startTick);
  // With durationMs 5000, a message counts as shown for shownFor from 0 through 5000 ms.
  active = shownFor >= 0 && shownFor <= durationMs;

  if (pigeon.lives != lastLives) {
    // Any other count, 0 included, takes the last case and starts the music fading out.
    switch (pigeon.lives) {
      case 2:
        Offer("イテッ。ライフは残り2です。", 4000, 5);
        break;
      case 1:
        Offer("イテッ。ライフは残り1です。", 4000, 6);
        break;
      default:
        if (pigeon.Distance() <= 20) {
          Offer("真面目にやってください。", 10000, 7);
        } else {
          Offer("あらら…", 10000, 7);
        }
        soundBank.musicFadingOut = true;
        break;
    }
  }
  lastLives = pigeon.lives;

  const std::int32_t d = pigeon.Distance();
  if (!narratorMemory.seen) {
    narratorMemory.seen = true;
    narratorMemory.prevDistance = d;
  }
  // A drop back to 0 from a distance restarts the music; seen keeps the first Update from counting
  // as such a drop.
  if (d == 0 && narratorMemory.prevDistance != 0) {
    StartMusic();
  }
  narratorMemory.prevDistance = d;

  if (pigeon.y > -7000.0) {
    RunScript(*this, kDistanceScript, true, d);
  } else {
    RunScript(*this, kUpperSkyScript, false, d);
    if (steps[kPenaltyStep]) {
      pigeon.Hurt(5000);
    }
  }
}

void Narrator::DrawBanner() const {
  if (!active) {
    return;
  }
  const int w = PlatTextWidth(text, static_cast<int>(std::strlen(text)), gameContext.fontSmall);
  const int h = w / 2;
  PlatSetBlend(BlendAlpha, 128);
  // A half-transparent box 4 px wider than the text on each side: for w 200 it spans x 216 to 424,
  // around text at 220.
  PlatDrawBox(316 - h, 376, 324 - h + w, 404, PlatColor(100, 100, 120), true);
  // Blending is switched off again so that later drawing is opaque.
  PlatSetBlend(BlendNone, 0);
  PlatDrawText(320 - h, 380, text, PlatColor(255, 255, 255), gameContext.fontSmall);
}
