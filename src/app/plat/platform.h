// The platform layer: every service the game takes from the machine, one
// small header per service. Handles are plain ints; -1 is the invalid handle
// and every operation given -1 does nothing. The desktop build implements
// them on SDL2 in src/app/sdl/; the tests link scripted doubles instead.
// Text is UTF-8.
#pragma once

#include "app/plat/audio.h"
#include "app/plat/images.h"
#include "app/plat/input.h"
#include "app/plat/text.h"
#include "app/plat/video.h"
