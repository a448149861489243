// PNG files for tests and the test doubles: the size from a file's header,
// and a writer for fixtures that needs no image library.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Width and height from the IHDR chunk, which a PNG must open with. False
// (and both left alone) for a missing, unreadable or non-PNG file.
bool ReadPngSize(const char* path, int& width, int& height);

struct Rgba {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 255;
};

using PixelFn = std::function<Rgba(int x, int y)>;

// Writes an 8-bit PNG, RGBA or (alpha false) RGB with no alpha channel at
// all. The image data is stored uncompressed, which every decoder reads.
bool WritePng(const std::string& path, int width, int height, bool alpha, const PixelFn& pixel);
