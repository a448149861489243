/*
 * Defines the one shared GameContext, starting from its member defaults.
 */
#include "app/state/game_context.h"

GameContext gameContext;
