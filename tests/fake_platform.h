// A scripted platform for tests: the clock, the keys and the random numbers
// come from the test; every draw, blend, text and sound call is recorded.
// Where a test could notice, it behaves as the SDL platform does: nothing is
// loaded, drawn or played unless the platform is started (between a PlatInit
// and its PlatEnd), PlatEnd forgets every handle and setting so the next
// start hands out the same handles again, sheets are cut by the picture's
// real size, sounds load only from a WAV or Ogg file that is there, colours
// clamp, random answers stay within 0..max, nothing shows at alpha 0 and
// empty boxes are not drawn.
// Where it does not: draws off the screen are recorded (the renderer clips
// them), and so are draws with a handle it never gave out, so a test can
// place made-up images and fonts; the SDL platform draws nothing for those.
// Widths, like the real ones, need a font the platform made.
#pragma once

#include <deque>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include "app/plat/platform.h"

enum class Op { Clear, Flip, End, Image, ImageRot, Box, Dot, Blend, Text, Play, Stop, Volume };

const char* OpName(Op op);
std::ostream& operator<<(std::ostream& out, Op op);

struct FakeCall {
  Op op = Op::Clear;
  int x = 0;
  int y = 0;
  int x2 = 0;
  int y2 = 0;
  int handle = -1;  // image, font or sound
  PlatColour colour = 0;
  bool flag = false;  // transparent, filled, from start
  int mode = 0;       // blend mode, play mode
  int value = 0;      // blend alpha, volume
  double scale = 0;
  double angle = 0;
  bool mirrorX = false;
  bool mirrorY = false;
  std::string text;
  bool edged = false;  // a text drawn with an outline
  PlatColour edge = 0;
};

// The part of a picture an image handle shows.
struct Cell {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
  bool operator==(const Cell&) const = default;
};

struct PictureSize {
  int w = 0;
  int h = 0;
};

constexpr int kFakeFirstHandle = 100;

// A fresh FakePlatform is a process that has not started the platform yet;
// ResetPlatform gives each test one already started, as the game has it
// after PlatInit.
struct FakePlatform {
  int nowMs = 0;
  // Each PlatNowMs read adds this after answering (0: the clock stands still).
  int msPerRead = 0;
  // PlatRandom answers these in turn, then 0; an answer outside 0..max is
  // clamped into it, as no real draw could give it.
  std::deque<int> randoms;
  std::vector<int> randomMaxes;  // the max asked by each PlatRandom call
  // PlatSeed answers this and then counts it up; the scripted randoms stay.
  std::uint64_t nextSeed = 1;
  int seedCalls = 0;
  bool keys[128] = {};
  int pumpCalls = 0;
  int quitAtPump = -1;  // PlatPump answers quit from this call on (0-based)
  int textWidthPerByte = 10;
  int nextHandle = kFakeFirstHandle;  // one count for images, fonts and sounds
  PlatBlendMode blend = BlendNone;
  int alpha = 255;
  std::vector<std::string> missingPaths;  // loads of these fail with -1
  // Picture sizes by the path the game loads; a path not listed is looked
  // up as a PNG file, first as given, then inside dataRoot. Sounds are
  // looked up the same way.
  std::map<std::string, PictureSize> pictureSizes;
  std::string dataRoot = MYUPO_SOURCE_DIR;
  std::map<int, std::string> handlePaths;  // image or sound handle -> path ("path#cell" for a sheet's cells)
  std::map<int, Cell> cells;               // image handle -> the part of its picture it shows
  std::map<int, int> fontSizes;            // font handle -> pixel size
  // Every load while started, in order: "Image path", "Frames path",
  // "Sound path", "Font 20".
  std::vector<std::string> loads;
  std::vector<FakeCall> calls;  // every call made while started, PlatEnd's too
  bool textEdge = false;
  PlatColour textEdgeColour = 0;
  bool running = false;      // between a PlatInit that succeeded and PlatEnd
  bool initialised = false;  // PlatInit was called
  bool ended = false;        // PlatEnd was called while started
  int initResult = 0;        // PlatInit answers this; nonzero leaves it stopped
  int flips = 0;

  std::vector<FakeCall> Calls(Op op) const;
  std::size_t Count(Op op) const;
  std::vector<std::string> Texts() const;
  // The handles of the sounds played, in order, and how often one was.
  std::vector<int> SoundsPlayed() const;
  int PlaysOf(int sound) const;
};

extern FakePlatform fake;
