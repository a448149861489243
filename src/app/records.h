// Every game-wide record of the game, listed once: what a fresh process
// holds before its entry routine runs, and all a run carries from one frame
// to the next besides the Pigeon and the result screen's state (the loop's
// own, in Game). Listed here so that all of them can be reset together, as
// starting afresh does, or saved and put back, as a demo or a re-flight
// that must leave the game as it found it does.
#pragma once

#include "app/state/answers.h"
#include "app/state/game_context.h"
#include "app/state/keys.h"
#include "app/state/sound_bank.h"
#include "pigeon/pigeon.h"
#include "screens/anim_test_screen.h"
#include "screens/narrator.h"
#include "screens/ranking.h"

// X(type, variable) for each record. A record added to the game is added
// here, or a reset leaves it as the last run had it.
#define MYUPO_GAME_RECORDS(X)       \
  X(GameContext, gameContext)       \
  X(KeyPhase, keySpace)             \
  X(KeyPhase, keyEsc)               \
  X(KeyPhase, keyD)                 \
  X(SoundBank, soundBank)           \
  X(NarratorMemory, narratorMemory) \
  X(FpsCounter, fpsCounter)         \
  X(AnimTestState, animTest)        \
  X(Ranking, ranking)               \
  X(Answers, answers)

// A copy of every record; default-constructed, each is as a fresh process
// has it.
struct GameRecords {
#define MYUPO_RECORD_FIELD(type, name) type name{};
  MYUPO_GAME_RECORDS(MYUPO_RECORD_FIELD)
#undef MYUPO_RECORD_FIELD
  bool operator==(const GameRecords&) const = default;
};

GameRecords SaveGameRecords();
void RestoreGameRecords(const GameRecords& records);
// Every record back as a fresh process has it, the ranking's table included
// (read it again to go on with it).
void ResetGameRecords();
