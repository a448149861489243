// A scripted platform for tests: the clock, the keys and the random numbers
// come from the test; every draw, blend, text and sound call is recorded.
// Where a test could notice, it behaves as the SDL platform does: sheets are
// cut by the picture's real size, colours clamp, nothing shows at alpha 0
// and empty boxes are not drawn. Draws off the screen are recorded: the
// renderer clips them.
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

struct FakePlatform {
  int nowMs = 0;
  // Each PlatNowMs read adds this after answering (0: the clock stands still).
  int msPerRead = 0;
  std::deque<int> randoms;       // PlatRandom answers these in turn, then 0
  std::vector<int> randomMaxes;  // the max asked by each PlatRandom call
  bool keys[128] = {};
  int pumpCalls = 0;
  int quitAtPump = -1;  // PlatPump answers quit from this call on (0-based)
  int textWidthPerByte = 10;
  int nextHandle = 100;
  PlatBlendMode blend = BlendNone;
  int alpha = 255;
  std::vector<std::string> missingPaths;  // loads of these fail with -1
  // Picture sizes by the path the game loads; a path not listed is looked
  // up as a PNG file, first as given, then inside pictureRoot.
  std::map<std::string, PictureSize> pictureSizes;
  std::string pictureRoot = MYUPO_SOURCE_DIR;
  std::map<int, std::string> handlePaths;  // image or sound handle -> path ("path#cell" for a sheet's cells)
  std::map<int, Cell> cells;               // image handle -> the part of its picture it shows
  std::map<int, int> fontSizes;            // font handle -> pixel size
  std::vector<std::string> loads;          // every load, in order: "Image path", "Frames path", "Sound path", "Font 20"
  std::vector<FakeCall> calls;
  bool textEdge = false;
  PlatColour textEdgeColour = 0;
  bool initialised = false;
  bool ended = false;
  int initResult = 0;
  int flips = 0;

  std::vector<FakeCall> Calls(Op op) const;
  std::size_t Count(Op op) const;
  std::vector<std::string> Texts() const;
  // The handles of the sounds played, in order, and how often one was.
  std::vector<int> SoundsPlayed() const;
  int PlaysOf(int sound) const;
};

extern FakePlatform fake;
