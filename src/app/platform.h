// The platform layer: every service the game takes from the machine.
// Handles are plain ints; -1 is the invalid handle and every operation given
// -1 does nothing. The SDL build implements these in platform_sdl.cpp; the
// tests link a scripted fake instead. Text is UTF-8.
#pragma once

#include <cstdint>

using PlatColour = std::uint32_t;  // 0x00RRGGBB

enum PlatBlendMode { BlendNone = 0, BlendAlpha = 1 };

constexpr int PlayOnce = 1;
constexpr int PlayLoop = 3;

constexpr int ScanEsc = 1;
constexpr int ScanD = 32;
constexpr int ScanSpace = 57;

// Returns 0 on success. On failure the cause has been written to stderr.
int PlatInit(int width, int height, int colourBits, int refreshHz, bool fullScreen, bool logFile);
void PlatUseBackBuffer();
int PlatPump();  // nonzero: the window is closing
void PlatClear();
void PlatFlip();
void PlatEnd();

int PlatNowMs();          // non-negative, 31 bits, wrapping
int PlatRandom(int max);  // uniform in 0..max, both ends included

PlatColour PlatColor(int r, int g, int b);

int PlatLoadImage(const char* path);
// Cuts a sheet into count cells of w×h in reading order. Returns 0, or -1
// when the sheet could not be loaded (every handle is then -1).
int PlatLoadFrames(const char* path, int count, int across, int down, int w, int h, int* handles);
void PlatDrawImage(int x, int y, int image, bool transparent);
void PlatDrawImageRot(int x, int y, double scale, double angle, int image, bool transparent, bool mirrorX,
                      bool mirrorY);
void PlatDrawBox(int x1, int y1, int x2, int y2, PlatColour colour, bool filled);
void PlatDrawDot(int x, int y, PlatColour colour);
void PlatSetBlend(PlatBlendMode mode, int alpha);

int PlatCreateFont(int pixelSize);
void PlatDrawText(int x, int y, const char* text, PlatColour colour, int font);
void PlatDrawTextF(int x, int y, PlatColour colour, int font, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
void PlatDrawTextDefF(int x, int y, PlatColour colour, const char* format, ...) __attribute__((format(printf, 4, 5)));
int PlatTextWidth(const char* text, int length, int font);
int PlatTextWidthF(int font, const char* format, ...) __attribute__((format(printf, 2, 3)));

int PlatLoadSound(const char* path, int voices);
void PlatPlaySound(int sound, int mode, bool fromStart);
void PlatStopSound(int sound);
void PlatSetVolume(int volume, int sound);

int PlatKeyDown(int scanCode);  // 1 down, 0 up

// Work counters for benchmarks and the steady-frame checks: a warm frame
// should add nothing to any of them.
struct PlatCounters {
  long texturesCreated = 0;
  long textsRasterised = 0;
};
PlatCounters PlatGetCounters();
