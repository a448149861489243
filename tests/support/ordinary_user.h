// Some faults only show for an ordinary user: root writes into read-only
// folders and reads files nobody may read.
#pragma once

#include <filesystem>
#include <functional>

// Runs fn in a child process as an ordinary user: as it is when the tests
// run as one, else as "nobody", with folder (and all in it) given to that
// user first. True when fn ran to its end without a failed expectation;
// what failed is printed by the child.
bool RunAsOrdinaryUser(const std::filesystem::path& folder, const std::function<void()>& fn);
