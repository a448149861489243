// A scripted platform for tests: the clock, the keys and the random numbers
// come from the test; every draw, blend, text and sound call is recorded.
#pragma once

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "app/platform.h"

struct FakeCall {
  std::string op;  // "Image", "ImageRot", "Box", "Dot", "Blend", "Text", "Play", "Stop", "Volume", "Clear", "Flip"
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
  std::vector<std::string> missingPaths;   // loads of these fail with -1
  std::map<int, std::string> handlePaths;  // image or sound handle -> path
  std::map<int, int> fontSizes;            // font handle -> pixel size
  std::vector<std::string> loads;          // every load, in order: "Image path", "Frames path", "Sound path", "Font 20"
  std::vector<FakeCall> calls;
  bool textEdge = false;
  PlatColour textEdgeColour = 0;
  bool initialised = false;
  bool ended = false;
  int initResult = 0;
  int flips = 0;

  std::vector<FakeCall> Calls(const std::string& op) const;
  std::vector<std::string> Texts() const;
};

extern FakePlatform fake;

// Back to a fresh platform, and the game's own globals back to their
// start-of-process values.
void FakeReset();
