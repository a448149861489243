/*
 * Stands in for the platform layer in tests: every Plat function reads or writes the one global
 * `fake`, so a test sets queues, clocks, missing paths and picture sizes on it beforehand and
 * inspects the calls and loads it gathered afterwards. Draw and sound calls become FakeCall
 * records, but only while `running` is set, which PlatInit sets and PlatEnd clears. Loads are
 * answered from the test's size list, the missing list or real files under the data root, and each
 * success takes the next number from a shared handle counter. PlatEnd and a failed PlatInit forget
 * every handle and draw setting, while ResetPlatform replaces the whole object.
 */
#include "fake_platform.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ostream>

#include "support/png.h"
#include "support/test_support.h"

// The single shared instance; ResetPlatform overwrites it wholesale between tests.
FakePlatform fake;

const char* OpName(Op op) {
  switch (op) {
    case Op::Clear:
      return "Clear";
    case Op::Flip:
      return "Flip";
    case Op::End:
      return "End";
    case Op::Image:
      return "Image";
    case Op::ImageRot:
      return "ImageRot";
    case Op::Box:
      return "Box";
    case Op::Dot:
      return "Dot";
    case Op::Blend:
      return "Blend";
    case Op::Text:
      return "Text";
    case Op::Play:
      return "Play";
    case Op::Stop:
      return "Stop";
    case Op::Volume:
      return "Volume";
  }
  // Reached only for a value outside the named cases, such as an integer cast to Op.
  return "?";
}

std::ostream& operator<<(std::ostream& out, Op op) {
  return out << OpName(op);
}

// Copies of the matching records in the order they were made, so tests can check both fields and
// sequence.
std::vector<FakeCall> FakePlatform::Calls(Op op) const {
  std::vector<FakeCall> out;
  for (const FakeCall& c : calls) {
    if (c.op == op) {
      out.push_back(c);
    }
  }
  return out;
}

std::size_t FakePlatform::Count(Op op) const {
  return static_cast<std::size_t>(
      std::count_if(calls.begin(), calls.end(), [op](const FakeCall& c) { return c.op == op; }));
}

std::vector<std::string> FakePlatform::Texts() const {
  std::vector<std::string> out;
  for (const FakeCall& c : calls) {
    if (c.op == Op::Text) {
      out.push_back(c.text);
    }
  }
  return out;
}

std::vector<int> FakePlatform::SoundsPlayed() const {
  std::vector<int> out;
  for (const FakeCall& c : calls) {
    if (c.op == Op::Play) {
      out.push_back(c.handle);
    }
  }
  return out;
}

// Counts only Play records for that handle; a Stop or Volume on the same handle is not counted.
int FakePlatform::PlaysOf(int sound) const {
  return static_cast<int>(std::count_if(calls.begin(), calls.end(),
                                        [sound](const FakeCall& c) { return c.op == Op::Play && c.handle == sound; }));
}

void ResetPlatform() {
  // Assigning a fresh object clears calls, loads, queues, settings and the handle counter in one
  // step.
  fake = FakePlatform{};
  // Most tests draw straight away, as the game does once it has started.
  fake.running = true;
}

void SetPlatformClock(int nowMs) {
  fake.nowMs = nowMs;
}

int PlatformClock() {
  return fake.nowMs;
}

void SetPlatformKey(int scanCode, bool down) {
  // Scan codes outside 0..127 are ignored here, the same range PlatKeyDown reads, so keys is never
  // indexed out of bounds.
  if (scanCode >= 0 && scanCode < 128) {
    fake.keys[scanCode] = down;
  }
}

namespace {

void Record(FakeCall c) {
  // Calls made before a start or after PlatEnd leave no record, so a test sees only what an open
  // window would have shown.
  if (fake.running) {
    fake.calls.push_back(std::move(c));
  }
}

bool IsMissing(const char* path) {
  return std::find(fake.missingPaths.begin(), fake.missingPaths.end(), std::string(path)) != fake.missingPaths.end();
}

// The picture's size as the real platform would find it on loading; false
// where it would fail to load.
bool PictureSizeOf(const char* path, PictureSize& size) {
  if (path == nullptr || IsMissing(path)) {
    return false;
  }
  // A size listed by the test wins over any file, so a listed path needs nothing on disk.
  const auto listed = fake.pictureSizes.find(path);
  if (listed != fake.pictureSizes.end()) {
    size = listed->second;
    return true;
  }
  if (ReadPngSize(path, size.w, size.h)) {
    return true;
  }
  // A relative path not found as given is tried again under dataRoot; an absolute path is tried
  // only as given.
  return path[0] != '/' && ReadPngSize((fake.dataRoot + "/" + path).c_str(), size.w, size.h);
}

// Where the real platform would find a sound: the path as given or inside
// the data folder, else the same sound compressed beside it ("x.ogg" for
// "x.wav").
bool SoundLoads(const char* path) {
  if (path == nullptr || IsMissing(path)) {
    return false;
  }
  const std::string given = path;
  const std::size_t dot = given.rfind('.');
  // A dot counts as an extension only if no slash follows it: "a/b.wav" also tries "a/b.ogg",
  // while "a.d/b" tries "a.d/b.ogg" rather than cutting at the folder's dot.
  const bool hasDot = dot != std::string::npos && given.find('/', dot) == std::string::npos;
  for (const std::string& name : {given, (hasDot ? given.substr(0, dot) : given) + ".ogg"}) {
    if (SoundFileAt(name) || (name[0] != '/' && SoundFileAt(fake.dataRoot + "/" + name))) {
      return true;
    }
  }
  return false;
}

// What PlatEnd releases: every handle and every setting.
void ForgetLoadsAndSettings() {
  // Numbering restarts, so handles handed out after a restart can repeat earlier numbers.
  fake.nextHandle = kFakeFirstHandle;
  fake.handlePaths.clear();
  fake.cells.clear();
  fake.fontSizes.clear();
  fake.blend = BlendNone;
  fake.alpha = 255;
  fake.textEdge = false;
  fake.textEdgeColour = 0;
}

// The alpha everything drawn gets under the current blend state.
int DrawAlpha() {
  // Without alpha blending everything draws fully opaque, whatever alpha was last set.
  return fake.blend == BlendAlpha ? fake.alpha : 255;
}

}  // namespace

int PlatInit(int, int, int, int, bool, bool) {
  fake.initialised = true;
  // A nonzero initResult makes the start fail and is passed back to the caller unchanged.
  if (fake.initResult != 0) {
    // A start that fails leaves nothing open.
    fake.running = false;
    ForgetLoadsAndSettings();
    return fake.initResult;
  }
  // A start while started is no restart: what was loaded stays, as on the
  // real platform.
  fake.running = true;
  return 0;
}
void PlatUseBackBuffer() {}
int PlatPump() {
  // Every call is counted, even after the window has closed. The count is compared before it is
  // raised, so quitAtPump 2 gives 0, 0, then 1 from the third pump on; a negative quitAtPump never
  // quits.
  const int call = fake.pumpCalls++;
  if (!fake.running) {
    return 1;  // no window: nothing left to run
  }
  return (fake.quitAtPump >= 0 && call >= fake.quitAtPump) ? 1 : 0;
}
void PlatClear() {
  Record({.op = Op::Clear});
}
void PlatFlip() {
  // A flip without a window is neither counted nor recorded.
  if (!fake.running) {
    return;
  }
  fake.flips++;
  Record({.op = Op::Flip});
}
void PlatEnd() {
  // A second PlatEnd does nothing, so at most one End record appears.
  if (!fake.running) {
    return;
  }
  Record({.op = Op::End});
  fake.ended = true;
  fake.running = false;
  ForgetLoadsAndSettings();
}

int PlatNowMs() {
  const int t = fake.nowMs;
  // Each read moves the clock on by msPerRead, so code that reads it twice sees two different
  // times.
  fake.nowMs += fake.msPerRead;
  return t;
}

int PlatRandom(int max) {
  // The requested max is logged even when the queue is empty, so tests can check the ranges that
  // were asked for.
  fake.randomMaxes.push_back(max);
  if (fake.randoms.empty()) {
    return 0;
  }
  const int r = fake.randoms.front();
  fake.randoms.pop_front();
  // The queued value is clamped into 0..max: 600 with max 480 gives 480, and a negative max gives
  // 0.
  return std::clamp(r, 0, std::max(max, 0));
}

std::uint64_t PlatSeed() {
  fake.seedCalls++;
  // Successive calls return consecutive seeds counting up from nextSeed.
  return fake.nextSeed++;
}

PlatColour PlatColor(int r, int g, int b) {
  const auto channel = [](int v) { return static_cast<PlatColour>(std::clamp(v, 0, 255)); };
  // Each channel is clamped and then packed as 0xRRGGBB: (300, -5, 16) gives 0xFF0010.
  return channel(r) << 16 | channel(g) << 8 | channel(b);
}

int PlatLoadImage(const char* path) {
  if (!fake.running) {
    return -1;
  }
  // The attempt is logged before any check, so failed loads show up in loads too, and tests count
  // attempts through it.
  fake.loads.push_back(std::string("Image ") + (path ? path : ""));
  PictureSize size;
  if (!PictureSizeOf(path, size)) {
    return -1;
  }
  const int h = fake.nextHandle++;
  fake.handlePaths[h] = path;
  fake.cells[h] = Cell{0, 0, size.w, size.h};
  return h;
}

int PlatLoadFrames(const char* path, int count, int across, int, int w, int h, int* handles) {
  if (handles == nullptr || count <= 0) {
    return -1;
  }
  // Every slot is filled before the later checks, so on any failure the caller reads -1
  // throughout; the null and count checks must come first because the fill needs them.
  std::fill(handles, handles + count, -1);
  if (!fake.running) {
    return -1;
  }
  fake.loads.push_back(std::string("Frames ") + (path ? path : ""));
  PictureSize size;
  if (across <= 0 || w <= 0 || h <= 0 || !PictureSizeOf(path, size)) {
    return -1;
  }
  // Cells in reading order, across per row, clipped to the picture; a cell
  // wholly outside it gets no image.
  for (int i = 0; i < count; i++) {
    // With across 4 and 32-by-32 cells, cell 5 starts at (32, 32). Cells lying wholly outside the
    // picture stay -1, but the call still returns 0.
    const int x = (i % across) * w;
    const int y = (i / across) * h;
    const int right = std::min(x + w, size.w);
    const int bottom = std::min(y + h, size.h);
    if (x >= size.w || y >= size.h || right <= x || bottom <= y) {
      continue;
    }
    handles[i] = fake.nextHandle++;
    fake.handlePaths[handles[i]] = std::string(path) + "#" + std::to_string(i);
    fake.cells[handles[i]] = Cell{x, y, right - x, bottom - y};
  }
  return 0;
}

void PlatDrawImage(int x, int y, int image, bool transparent) {
  // Invalid handles and fully transparent draws leave no record.
  if (image < 0 || DrawAlpha() == 0) {
    return;
  }
  Record({.op = Op::Image, .x = x, .y = y, .handle = image, .flag = transparent});
}

void PlatDrawImageRot(int x, int y, double scale, double angle, int image, bool transparent, bool mirrorX,
                      bool mirrorY) {
  if (image < 0 || DrawAlpha() == 0) {
    return;
  }
  Record({.op = Op::ImageRot,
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
  // A box with no width or no height is not recorded.
  if (x2 <= x1 || y2 <= y1 || DrawAlpha() == 0) {
    return;
  }
  Record({.op = Op::Box, .x = x1, .y = y1, .x2 = x2, .y2 = y2, .colour = colour, .flag = filled});
}

void PlatDrawDot(int x, int y, PlatColour colour) {
  // Dots off the screen are kept, as images are: the renderer clips them.
  if (DrawAlpha() == 0) {
    return;
  }
  Record({.op = Op::Dot, .x = x, .y = y, .colour = colour});
}

void PlatSetBlend(PlatBlendMode mode, int alpha) {
  // Any mode other than BlendAlpha is stored as BlendNone.
  fake.blend = mode == BlendAlpha ? BlendAlpha : BlendNone;
  fake.alpha = std::clamp(alpha, 0, 255);
  Record({.op = Op::Blend, .mode = fake.blend, .value = fake.alpha});
}

int PlatCreateFont(int pixelSize) {
  if (!fake.running) {
    return -1;
  }
  fake.loads.push_back("Font " + std::to_string(pixelSize));
  // The request is logged even when its size then makes it fail.
  if (pixelSize <= 0) {
    return -1;
  }
  const int h = fake.nextHandle++;
  fake.fontSizes[h] = pixelSize;
  return h;
}

void PlatDrawText(int x, int y, const char* text, PlatColour colour, int font) {
  // The record captures the text-edge setting in force at the moment of drawing.
  if (font < 0 || text == nullptr || DrawAlpha() == 0) {
    return;
  }
  Record({.op = Op::Text,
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
  // Output longer than 1023 characters is cut off, and the buffer always ends in a terminator.
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  PlatDrawText(x, y, buffer, colour, font);
}

void PlatDrawTextDefF(int x, int y, PlatColour colour, const char* format, ...) {
  if (DrawAlpha() == 0) {
    return;
  }
  char buffer[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  // Handle 0 marks the default font; no font check applies here, only the alpha test.
  Record({.op = Op::Text,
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
  // Returns 0 when there is no window, the font is unknown or the text is null.
  if (!fake.running || !fake.fontSizes.contains(font) || text == nullptr) {
    return 0;
  }
  // A negative length measures the whole string.
  const std::size_t bytes = std::strlen(text);
  const std::size_t measured = length < 0 ? bytes : std::min(bytes, static_cast<std::size_t>(length));
  // Width is bytes times textWidthPerByte: "abc" with length 2 and 10 per byte gives 20.
  return static_cast<int>(measured) * fake.textWidthPerByte;
}

int PlatTextWidthF(int font, const char* format, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return PlatTextWidth(buffer, -1, font);
}

int PlatLoadSound(const char* path, int) {
  if (!fake.running) {
    return -1;
  }
  fake.loads.push_back(std::string("Sound ") + (path ? path : ""));
  if (!SoundLoads(path)) {
    return -1;
  }
  const int h = fake.nextHandle++;
  // A sound keeps the path exactly as given, even when it was found only as the .ogg file or under
  // dataRoot.
  fake.handlePaths[h] = path;
  return h;
}

void PlatPlaySound(int sound, int mode, bool fromStart) {
  if (sound < 0) {
    return;
  }
  // Negative handles, such as those from failed loads, are dropped here, as in Stop and Volume
  // below.
  Record({.op = Op::Play, .handle = sound, .flag = fromStart, .mode = mode});
}

void PlatStopSound(int sound) {
  if (sound < 0) {
    return;
  }
  Record({.op = Op::Stop, .handle = sound});
}

void PlatSetVolume(int volume, int sound) {
  if (sound < 0) {
    return;
  }
  Record({.op = Op::Volume, .handle = sound, .value = volume});
}

int PlatKeyDown(int scanCode) {
  // Always reads 0 without a window, whatever was set through SetPlatformKey.
  return (fake.running && scanCode >= 0 && scanCode < 128 && fake.keys[scanCode]) ? 1 : 0;
}
