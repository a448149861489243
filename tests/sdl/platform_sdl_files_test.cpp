// Pictures, sounds and fonts read by the SDL platform: a pipe or a device in
// place of one counts as missing at once, never waiting for a writer, even
// when it takes a font's place while the game runs, and a
// picture whose header claims more pixels than the game could ever use is
// refused before any memory is taken for it.
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/plat/platform.h"
#include "support/headless_sdl.h"
#include "support/scratch.h"

namespace {

using Clock = std::chrono::steady_clock;

class SdlFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(PlatInit(640, 480, 16, 60, false, false), 0); }
  void TearDown() override { PlatEnd(); }
  ScratchDir folder_{"myupo_sdl_files"};
};

// Lets a load that waits on a pipe go after a while: opens each pipe for
// writing (which works only while a reader waits) and closes it, so the
// reader sees the end. A load that waited shows as slow instead of hanging
// the test run.
class PipeRelease {
 public:
  PipeRelease(std::vector<std::string> pipes, std::chrono::milliseconds after)
      : thread_([this, pipes = std::move(pipes), after] {
          const auto start = Clock::now();
          while (!stop_) {
            if (Clock::now() - start >= after) {
              for (const std::string& pipe : pipes) {
                const int fd = open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                  close(fd);
                }
              }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
        }) {}
  ~PipeRelease() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST_F(SdlFilesTest, PipesAndDevicesCountAsMissingAtOnce) {
  const std::string picture = folder_.File("pipe.png");
  const std::string sound = folder_.File("pipe.wav");
  ASSERT_EQ(mkfifo(picture.c_str(), 0644), 0);
  ASSERT_EQ(mkfifo(sound.c_str(), 0644), 0);
  PipeRelease release({picture, sound}, std::chrono::seconds(3));
  struct Case {
    const char* name;
    std::string path;
  };
  const Case cases[] = {{"a pipe", picture}, {"a device", "/dev/null"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto started = Clock::now();
    EXPECT_EQ(PlatLoadImage(c.path.c_str()), -1);
    int handles[2] = {5, 6};
    EXPECT_EQ(PlatLoadFrames(c.path.c_str(), 2, 2, 1, 4, 4, handles), -1);
    EXPECT_EQ(handles[0], -1);
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(1)) << "the picture load waited";
    started = Clock::now();
    EXPECT_EQ(PlatLoadSound(c.path == picture ? sound.c_str() : c.path.c_str(), 3), -1);
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(1)) << "the sound load waited";
  }
}

// The game opens its face again after start-up (a new size, a text's
// outline). A face file swapped for a pipe meanwhile must not stop the game
// at its next text: that text shows nothing, at once.
TEST(SdlFontFileTest, AFaceSwappedForAPipeWhileTheGameRunsNeverBlocks) {
  const ScratchDir folder("myupo_sdl_font");
  const std::string face = folder.File("ipag.ttf");
  std::filesystem::copy_file("/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf", face);
  const std::string config = folder.File("fonts.conf");
  std::ofstream(config) << "<?xml version=\"1.0\"?>\n<fontconfig><dir>" << folder.path.string() << "</dir><cachedir>"
                        << folder.File("cache") << "</cachedir></fontconfig>\n";
  // Only this folder's fonts: the copy is the face the game takes.
  setenv("FONTCONFIG_FILE", config.c_str(), 1);
  ASSERT_EQ(PlatInit(640, 480, 16, 60, false, false), 0);
  const int font = PlatCreateFont(20);
  const PlatColour white = PlatColor(255, 255, 255);
  PlatDrawText(10, 10, "ミュポ", white, font);
  EXPECT_GT(PlatTextWidth("ミュポ", -1, font), 0);

  std::filesystem::remove(face);
  ASSERT_EQ(mkfifo(face.c_str(), 0644), 0);
  PipeRelease release({face}, std::chrono::seconds(3));
  const auto started = Clock::now();
  PlatSetTextEdge(true, PlatColor(0, 0, 0));
  PlatDrawText(10, 40, "ミュポ", white, font);
  const int larger = PlatCreateFont(33);
  PlatDrawText(10, 80, "ミュポ", white, larger);
  PlatFlip();
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(1)) << "a text waited on the pipe";
  PlatEnd();
  unsetenv("FONTCONFIG_FILE");
}

std::uint32_t Crc32(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const unsigned char byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
  }
  return ~crc;
}

std::string BigEndian(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

std::string Chunk(const std::string& type, const std::string& data) {
  return BigEndian(static_cast<std::uint32_t>(data.size())) + type + data + BigEndian(Crc32(type + data));
}

// A well-formed PNG of w×h grey pixels, all black: the image data is one
// stored (uncompressed) zlib block, so only small pictures fit; a large one
// gets its header and a cut-short image.
std::string GreyPng(std::uint32_t w, std::uint32_t h) {
  const std::string ihdr = BigEndian(w) + BigEndian(h) + std::string{8, 0, 0, 0, 0};
  std::string pixels;
  const std::uint64_t rowBytes = 1 + std::uint64_t{w};
  if (rowBytes * h < 65535) {
    pixels.assign(static_cast<std::size_t>(rowBytes * h), '\0');
  }
  std::string zlib = {0x78, 0x01, 0x01};
  const auto len = static_cast<std::uint16_t>(pixels.size());
  zlib += {static_cast<char>(len), static_cast<char>(len >> 8), static_cast<char>(~len), static_cast<char>(~len >> 8)};
  zlib += pixels;
  // Adler-32 of all zeros: a = 1, b = length.
  zlib += BigEndian((static_cast<std::uint32_t>(pixels.size()) % 65521) << 16 | 1);
  return std::string("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", ihdr) + Chunk("IDAT", zlib) + Chunk("IEND", "");
}

long StatusKb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) {
      return std::stol(line.substr(line.find(':') + 1));
    }
  }
  return -1;
}

TEST_F(SdlFilesTest, PicturesLargerThanTheGameNeedsAreRefused) {
  struct Case {
    std::uint32_t w, h;
    bool loads;
  };
  const Case cases[] = {{4096, 1, true}, {1, 4096, true}, {4097, 1, false}, {1, 4097, false}, {20000, 20000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    const std::string path = folder_.File("big.png");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << GreyPng(c.w, c.h);
    // The high-water mark of memory, reset, shows what the load took.
    const bool peakReset = static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5");
    const long before = StatusKb("VmRSS:");
    const int image = PlatLoadImage(path.c_str());
    const long peak = StatusKb("VmHWM:");
    EXPECT_EQ(image >= 0, c.loads);
    ASSERT_TRUE(peakReset && before > 0 && peak > 0) << "no memory high-water mark to reset here";
    EXPECT_LT(peak - before, 64 * 1024) << "kB taken by the load";
  }
}

}  // namespace
