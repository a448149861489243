/*
 * Copies each record listed in MYUPO_GAME_RECORDS into a GameRecords and back; a reset restores a
 * default-constructed copy.
 */
#include "app/records.h"

GameRecords SaveGameRecords() {
  GameRecords records;
#define MYUPO_SAVE_RECORD(type, name) records.name = name;
  MYUPO_GAME_RECORDS(MYUPO_SAVE_RECORD)
#undef MYUPO_SAVE_RECORD
  return records;
}

void RestoreGameRecords(const GameRecords& records) {
#define MYUPO_RESTORE_RECORD(type, name) name = records.name;
  MYUPO_GAME_RECORDS(MYUPO_RESTORE_RECORD)
#undef MYUPO_RESTORE_RECORD
}

void ResetGameRecords() {
  RestoreGameRecords(GameRecords{});
}
