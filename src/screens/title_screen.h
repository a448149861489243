// The title overlay over the idle play field: the title, the start prompt,
// the top-10 ranking, the description and the controls. Space released
// starts a flight; Esc released quits.
#pragma once

void TitleScreen();
