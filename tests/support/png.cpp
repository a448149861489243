/*
 * Reads a PNG's size from its header and writes small uncompressed PNGs for test fixtures. Writing
 * builds unfiltered scanlines from a pixel callback and wraps them in a zlib stream of stored
 * deflate blocks. It then frames header, data and end chunks, each with its length and checksum,
 * and writes the file in one go.
 */
#include "png.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

namespace {

constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

std::uint32_t BigEndian(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}

void PutBigEndian(std::vector<unsigned char>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.push_back(static_cast<unsigned char>(v >> shift));
  }
}

// The table is built once, on first use. Each chunk's checksum covers its type and data but not
// its length.
std::uint32_t Crc32(const unsigned char* data, std::size_t size) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; n++) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; k++) {
        c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
      }
      t[n] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xffffffffu;
  for (std::size_t i = 0; i < size; i++) {
    c = table[(c ^ data[i]) & 0xff] ^ (c >> 8);
  }
  return c ^ 0xffffffffu;
}

// The length counts only the data, while the checksum starts at the type bytes just appended.
void PutChunk(std::vector<unsigned char>& out, const char type[4], const std::vector<unsigned char>& data) {
  PutBigEndian(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  PutBigEndian(out, Crc32(out.data() + start, out.size() - start));
}

// A zlib stream of stored (uncompressed) deflate blocks.
std::vector<unsigned char> StoredZlib(const std::vector<unsigned char>& raw) {
  std::vector<unsigned char> out = {0x78, 0x01};
  std::size_t at = 0;
  // Stored blocks hold at most 65535 bytes each, so 70000 raw bytes become blocks of 65535 and
  // 4465, only the last flagged final. Lengths are little-endian, followed by their complement.
  do {
    const std::size_t n = std::min<std::size_t>(raw.size() - at, 65535);
    const bool last = at + n == raw.size();
    out.push_back(last ? 1 : 0);
    out.push_back(static_cast<unsigned char>(n));
    out.push_back(static_cast<unsigned char>(n >> 8));
    out.push_back(static_cast<unsigned char>(~n));
    out.push_back(static_cast<unsigned char>(~n >> 8));
    out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
               raw.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
  } while (at < raw.size());
  // The stream ends with the Adler-32 of the raw bytes, written big-endian.
  std::uint32_t a = 1;
  std::uint32_t b = 0;
  for (unsigned char byte : raw) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  PutBigEndian(out, b << 16 | a);
  return out;
}

}  // namespace

// Only the signature and chunk type are checked. The IHDR length field is not read. On failure
// width and height are left as they were.
bool ReadPngSize(const char* path, int& width, int& height) {
  if (path == nullptr) {
    return false;
  }
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    return false;
  }
  // Signature, then the IHDR chunk's length, type, width and height.
  unsigned char head[24];
  const bool whole = std::fread(head, 1, sizeof head, file) == sizeof head;
  std::fclose(file);
  if (!whole || std::memcmp(head, kSignature, 8) != 0 || std::memcmp(head + 12, "IHDR", 4) != 0) {
    return false;
  }
  const std::uint32_t w = BigEndian(head + 16);
  const std::uint32_t h = BigEndian(head + 20);
  // Zero and sizes past 2^31 are not allowed by the format.
  if (w == 0 || h == 0 || w > 0x7fffffffu || h > 0x7fffffffu) {
    return false;
  }
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  return true;
}

bool WritePng(const std::string& path, int width, int height, bool alpha, const PixelFn& pixel) {
  if (width <= 0 || height <= 0) {
    return false;
  }
  const int channels = alpha ? 4 : 3;
  std::vector<unsigned char> raw;
  // Each row is one filter byte plus its pixels. For example, 2 by 3 RGB gives 3 × (1 + 6) = 21
  // bytes.
  raw.reserve(static_cast<std::size_t>(height) * (1 + static_cast<std::size_t>(width) * channels));
  for (int y = 0; y < height; y++) {
    raw.push_back(0);  // no filter
    for (int x = 0; x < width; x++) {
      const Rgba p = pixel(x, y);
      raw.insert(raw.end(), {p.r, p.g, p.b});
      if (alpha) {
        raw.push_back(p.a);
      }
    }
  }
  std::vector<unsigned char> header;
  PutBigEndian(header, static_cast<std::uint32_t>(width));
  PutBigEndian(header, static_cast<std::uint32_t>(height));
  // Bit depth 8, colour type 6 for RGBA or 2 for RGB, then zero compression, filter and interlace.
  header.insert(header.end(), {8, static_cast<unsigned char>(alpha ? 6 : 2), 0, 0, 0});

  std::vector<unsigned char> file(std::begin(kSignature), std::end(kSignature));
  PutChunk(file, "IHDR", header);
  PutChunk(file, "IDAT", StoredZlib(raw));
  PutChunk(file, "IEND", {});

  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) {
    return false;
  }
  const bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
  // A failed close counts as failure even when fwrite wrote everything. A write error still closes
  // the file.
  return std::fclose(out) == 0 && written;
}
