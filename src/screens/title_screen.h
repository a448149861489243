// The title overlay over the idle play field: the title, the start prompt,
// the top-10 ranking, the description and the controls. Space released
// starts a flight; Esc released quits.
#pragma once

#include "app/board/board_rules.h"

// shared: a shared board's ten best, shown in the ranking's place under a
// heading that says so (or, when it says the board has not been made, a
// line that says that); null: the local table.
void TitleScreen(const SharedTop* shared = nullptr);
