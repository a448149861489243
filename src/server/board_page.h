// The big screen's page for one board: the ten best in the title's look,
// fetched again every second from the board's top, so a new flight shows
// within two seconds. One HTML file with its style and script inside:
// a screen at an event may have no other network than this server.
#pragma once

#include <string>

// board is a checked board name (names.h): it goes into the page as it is.
std::string BoardPage(const std::string& board);
