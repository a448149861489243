// Pictures: PNG files loaded whole or cut into frames, drawn plain, keyed
// or turned.
#pragma once

int PlatLoadImage(const char* path);
// Cuts a sheet into count cells of w×h in reading order, `across` cells a
// row. Returns 0, or -1 when the sheet could not be loaded (every handle is
// then -1).
int PlatLoadFrames(const char* path, int count, int across, int down, int w, int h, int* handles);
void PlatDrawImage(int x, int y, int image, bool transparent);
void PlatDrawImageRot(int x, int y, double scale, double angle, int image, bool transparent, bool mirrorX,
                      bool mirrorY);
