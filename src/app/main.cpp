// The process: the ranking is loaded before anything else and written again
// at exit, then the game runs.
#include <cstdlib>

#include "app/game.h"
#include "screens/ranking.h"

int main() {
  ranking.Load();
  std::atexit(SaveRankingAtExit);
  return GameMain();
}
