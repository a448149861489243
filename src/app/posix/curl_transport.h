// Requests to a shared board over libcurl, for the board client's worker:
// short timeouts, so a board that went away holds the worker (and the
// game's end) for seconds at most, and bounded answers.
#pragma once

#include "app/posix/board_client.h"

// Sets libcurl up (once, before any thread uses it) and returns the
// transport.
BoardTransport CurlTransport();
