#include "fake_platform.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

FakePlatform fake;

std::vector<FakeCall> FakePlatform::Calls(const std::string& op) const {
  std::vector<FakeCall> out;
  for (const FakeCall& c : calls) {
    if (c.op == op) {
      out.push_back(c);
    }
  }
  return out;
}

std::vector<std::string> FakePlatform::Texts() const {
  std::vector<std::string> out;
  for (const FakeCall& c : calls) {
    if (c.op == "Text") {
      out.push_back(c.text);
    }
  }
  return out;
}

static void Record(FakeCall c) {
  fake.calls.push_back(std::move(c));
}

static bool IsMissing(const char* path) {
  return std::find(fake.missingPaths.begin(), fake.missingPaths.end(), std::string(path)) != fake.missingPaths.end();
}

int PlatInit(int, int, int, int, bool, bool) {
  fake.initialised = true;
  return fake.initResult;
}
void PlatUseBackBuffer() {}
int PlatPump() {
  const int call = fake.pumpCalls++;
  return (fake.quitAtPump >= 0 && call >= fake.quitAtPump) ? 1 : 0;
}
void PlatClear() {
  Record({.op = "Clear"});
}
void PlatFlip() {
  fake.flips++;
  Record({.op = "Flip"});
}
void PlatEnd() {
  fake.ended = true;
  Record({.op = "End"});
}

int PlatNowMs() {
  const int t = fake.nowMs;
  fake.nowMs += fake.msPerRead;
  return t;
}

int PlatRandom(int max) {
  fake.randomMaxes.push_back(max);
  if (fake.randoms.empty()) {
    return 0;
  }
  const int r = fake.randoms.front();
  fake.randoms.pop_front();
  return r;
}

PlatColour PlatColor(int r, int g, int b) {
  return (static_cast<PlatColour>(r & 255) << 16) | (static_cast<PlatColour>(g & 255) << 8) |
         static_cast<PlatColour>(b & 255);
}

int PlatLoadImage(const char* path) {
  fake.loads.push_back(std::string("Image ") + path);
  if (IsMissing(path)) {
    return -1;
  }
  const int h = fake.nextHandle++;
  fake.handlePaths[h] = path;
  return h;
}

int PlatLoadFrames(const char* path, int count, int, int, int, int, int* handles) {
  fake.loads.push_back(std::string("Frames ") + path);
  if (IsMissing(path)) {
    for (int i = 0; i < count; i++) {
      handles[i] = -1;
    }
    return -1;
  }
  for (int i = 0; i < count; i++) {
    handles[i] = fake.nextHandle++;
    fake.handlePaths[handles[i]] = std::string(path) + "#" + std::to_string(i);
  }
  return 0;
}

void PlatDrawImage(int x, int y, int image, bool transparent) {
  if (image < 0) {
    return;
  }
  Record({.op = "Image", .x = x, .y = y, .handle = image, .flag = transparent});
}

void PlatDrawImageRot(int x, int y, double scale, double angle, int image, bool transparent, bool mirrorX,
                      bool mirrorY) {
  if (image < 0) {
    return;
  }
  Record({.op = "ImageRot",
          .x = x,
          .y = y,
          .handle = image,
          .flag = transparent,
          .scale = scale,
          .angle = angle,
          .mirrorX = mirrorX,
          .mirrorY = mirrorY});
}

void PlatDrawBox(int x1, int y1, int x2, int y2, PlatColour colour, bool filled) {
  Record({.op = "Box", .x = x1, .y = y1, .x2 = x2, .y2 = y2, .colour = colour, .flag = filled});
}

void PlatDrawDot(int x, int y, PlatColour colour) {
  Record({.op = "Dot", .x = x, .y = y, .colour = colour});
}

void PlatSetBlend(PlatBlendMode mode, int alpha) {
  Record({.op = "Blend", .mode = mode, .value = std::clamp(alpha, 0, 255)});
}

int PlatCreateFont(int pixelSize) {
  fake.loads.push_back("Font " + std::to_string(pixelSize));
  const int h = fake.nextHandle++;
  fake.fontSizes[h] = pixelSize;
  return h;
}

void PlatDrawText(int x, int y, const char* text, PlatColour colour, int font) {
  if (font < 0) {
    return;
  }
  Record({.op = "Text",
          .x = x,
          .y = y,
          .handle = font,
          .colour = colour,
          .text = text,
          .edged = fake.textEdge,
          .edge = fake.textEdgeColour});
}

void PlatDrawTextF(int x, int y, PlatColour colour, int font, const char* format, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  PlatDrawText(x, y, buffer, colour, font);
}

void PlatDrawTextDefF(int x, int y, PlatColour colour, const char* format, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  Record({.op = "Text",
          .x = x,
          .y = y,
          .handle = 0,
          .colour = colour,
          .text = buffer,
          .edged = fake.textEdge,
          .edge = fake.textEdgeColour});
}

void PlatSetTextEdge(bool on, PlatColour edge) {
  fake.textEdge = on;
  fake.textEdgeColour = edge;
}

int PlatTextWidth(const char* text, int length, int font) {
  if (font < 0 || text == nullptr) {
    return 0;
  }
  return static_cast<int>(std::min<size_t>(std::strlen(text), static_cast<size_t>(length))) * fake.textWidthPerByte;
}

int PlatTextWidthF(int font, const char* format, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return PlatTextWidth(buffer, static_cast<int>(std::strlen(buffer)), font);
}

int PlatLoadSound(const char* path, int) {
  fake.loads.push_back(std::string("Sound ") + path);
  if (IsMissing(path)) {
    return -1;
  }
  const int h = fake.nextHandle++;
  fake.handlePaths[h] = path;
  return h;
}

void PlatPlaySound(int sound, int mode, bool fromStart) {
  if (sound < 0) {
    return;
  }
  Record({.op = "Play", .handle = sound, .flag = fromStart, .mode = mode});
}

void PlatStopSound(int sound) {
  if (sound < 0) {
    return;
  }
  Record({.op = "Stop", .handle = sound});
}

void PlatSetVolume(int volume, int sound) {
  if (sound < 0) {
    return;
  }
  Record({.op = "Volume", .handle = sound, .value = volume});
}

int PlatKeyDown(int scanCode) {
  return (scanCode >= 0 && scanCode < 128 && fake.keys[scanCode]) ? 1 : 0;
}
