/*
 * Defines the one global gameContext; main.cpp reads its lastDistance when keeping a replay.
 */
#include "app/game_context.h"

GameContext gameContext;
