// `myupo --verify FILE…` runs the verifier installed beside the game
// (myupo-verify), which re-flies replays with no window, sound or display.
#pragma once

// Replaces the process with the verifier given the files; returns only when
// it could not be started (the cause is on stderr), with exit code 2.
int RunVerifier(int fileCount, char** files);
