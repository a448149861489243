// `myupo --verify FILE…` runs the verifier (myupo-verify, beside the game in
// a build tree, in lib/games/myupo/ when installed), which re-flies replays
// with no window, sound or display.
#pragma once

// Replaces the process with the verifier given the files; returns only when
// it could not be started (the cause is on stderr), with exit code 2.
int RunVerifier(int fileCount, char** files);
