// The display: the 640×480 logical screen, boxes, dots and blending, and
// the frame's clear and present.
#pragma once

#include <cstdint>

using PlatColour = std::uint32_t;  // 0x00RRGGBB

enum PlatBlendMode { BlendNone = 0, BlendAlpha = 1 };

// Returns 0 on success. On failure the cause has been written to stderr.
int PlatInit(int width, int height, int colourBits, int refreshHz, bool fullScreen, bool logFile);
void PlatUseBackBuffer();
void PlatClear();
void PlatFlip();
void PlatEnd();  // releases everything and forgets every handle and setting

// Components outside 0..255 are clamped.
PlatColour PlatColor(int r, int g, int b);

void PlatDrawBox(int x1, int y1, int x2, int y2, PlatColour colour, bool filled);
void PlatDrawDot(int x, int y, PlatColour colour);
void PlatSetBlend(PlatBlendMode mode, int alpha);
