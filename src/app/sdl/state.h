// What the SDL platform's services share: one record, reset whole by
// PlatEnd, and the few helpers more than one service calls. Private to
// src/app/sdl/.
#pragma once

#include <SDL.h>
#include <SDL_mixer.h>
#include <SDL_ttf.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/plat/extras.h"
#include "app/plat/platform.h"
#include "app/sdl/text_cache.h"
#include "app/state/flight_random.h"

namespace platsdl {

// One loaded PNG. Frames cut from a sheet share it and differ in their cell.
struct Sheet {
  SDL_Surface* surface = nullptr;  // kept to build the other copies on first need
  SDL_Texture* keyed = nullptr;    // its own alpha, or black keyed out
  SDL_Texture* opaque = nullptr;   // every pixel drawn, alpha ignored
  // The keyed picture mirrored left-right, upside down, and both. SDL's
  // software renderer mirrors by turning the picture into temporary
  // surfaces on every draw; a mirrored copy made once draws as a plain copy.
  SDL_Texture* mirrored[3] = {nullptr, nullptr, nullptr};
};

// What a row of a picture's cell leaves of what lies under it.
enum RowKind : std::uint8_t { RowClear = 0, RowMixed = 1, RowOpaque = 2 };

struct Image {
  int sheet = -1;
  SDL_Rect cell{};
  std::vector<std::uint8_t> rowKinds;  // one RowKind per row of the cell, as keyed
};

// A copy or a filled box waiting in the frame's queue (video.cpp): drawn
// later, in order, leaving out the rows that later opaque rows cover.
struct QueuedDraw {
  int image = -1;                  // -1: a box of `colour`
  SDL_Texture* texture = nullptr;  // the copy's texture
  SDL_Rect src{};
  SDL_Rect dst{};
  bool rowsUpsideDown = false;  // the picture mirrored top to bottom
  bool allOpaque = false;       // every pixel drawn, whatever its alpha
  PlatColour colour = 0;
};

// The rows of one queued draw that show, all of one kind.
struct QueuedPart {
  int draw = 0;
  int y0 = 0;
  int y1 = 0;
  bool opaque = false;
};

// One drawing call of the frame, kept until the present when the game draws
// into its own screen (frame_record.cpp): a frame that asks for exactly what
// the last one did is not drawn again.
struct RecordedDraw {
  enum Kind : std::uint8_t { Clear, Box, Dot, Blend, Text, TextEdge, Image, ImageRot };
  Kind kind = Clear;
  bool flag = false;  // filled, transparent, blend alpha on, edge on
  bool mirrorX = false;
  bool mirrorY = false;
  int x = 0;
  int y = 0;
  int x2 = 0;
  int y2 = 0;
  int handle = 0;  // image, font or alpha
  PlatColour colour = 0;
  double scale = 0;
  double angle = 0;
  std::uint32_t textStart = 0;  // in FrameRecord::text, ending in a zero byte
  bool operator==(const RecordedDraw&) const = default;
};

struct FrameRecord {
  std::vector<RecordedDraw> draws;
  std::string text;
  // The drawing state the frame started from.
  PlatBlendMode blend = BlendNone;
  int alpha = 255;
  bool textEdge = false;
  PlatColour textEdgeColour = 0;
  bool operator==(const FrameRecord&) const = default;
};

// A sound decoded whole into a chunk, or streamed as the mixer's one music.
struct Sound {
  Mix_Chunk* chunk = nullptr;
  Mix_Music* music = nullptr;
  int firstChannel = 0;
  int voices = 0;
  int nextVoice = 0;
  int mixVolume = MIX_MAX_VOLUME;
};

struct HeldInput {
  int kind = 0;  // one of the HeldKind values
  long long device = 0;
  long long button = 0;
  auto operator<=>(const HeldInput&) const = default;
};
enum HeldKind { HeldController = 1, HeldJoystick = 2, HeldMouse = 3, HeldTouch = 4 };

struct TextTexture {
  SDL_Texture* texture = nullptr;
  int w = 0;
  int h = 0;
  int inset = 0;  // where the glyphs start inside it: 1 with an outline
};

constexpr std::size_t kTextCacheLimit = 512;
// Pixels of cached text. The most any screen shows at once fits with room
// to spare (the title's texts: some 420 KB in IPAGothic, 610 KB in a face
// with taller lines), while the distance counter, a new text every metre,
// cannot pile up more than this.
constexpr std::size_t kTextCacheBytes = std::size_t{768} << 10;
constexpr std::size_t kWidthCacheLimit = 1024;

struct State {
  bool running = false;
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  // The logical screen. Every draw lands here one to one; PlatFlip scales it
  // to the window once. Drawing scaled tile by tile would leave one-pixel
  // seams between tiles at fractional scales and cost more per sprite.
  // Null where the renderer has no render targets: then draws go straight to
  // the window through its logical size.
  SDL_Texture* screen = nullptr;
  // With SDL's software renderer the screen is a surface of the game's own
  // instead, drawn into by a renderer of its own (video.cpp).
  SDL_Surface* ownScreen = nullptr;
  SDL_Renderer* windowRenderer = nullptr;  // the window's, kept beside it
  int width = 640;
  int height = 480;
  bool ttf = false;
  bool img = false;
  bool audio = false;
  std::string dataRoot;  // prefix of relative picture and sound paths

  std::vector<Sheet> sheets;
  std::vector<Image> images;
  std::vector<TTF_Font*> fonts;
  std::vector<int> fontSizes;
  std::vector<TTF_Font*> outlineFonts;  // each font's outline, opened on first need
  bool textEdge = false;
  PlatColour textEdgeColour = 0;
  int defaultFont = -1;
  bool faceSearched = false;
  std::string facePath;  // empty: no Japanese face on this machine
  long faceIndex = 0;
  LruCache<TextTexture> textCache{kTextCacheLimit, kTextCacheBytes};
  LruCache<int> widthCache{kWidthCacheLimit, sizeof(int) * kWidthCacheLimit};
  std::vector<Sound> sounds;
  int channels = 0;

  PlatBlendMode blend = BlendNone;
  int alpha = 255;
  bool quitSeen = false;
  bool inputSeen = false;  // a key, button, click or touch went down (PlatAnyInput)
  FlightRandom rng;
  std::function<bool(std::uint64_t&)> seedSupply;  // PlatSeedSupply

  // Dots waiting to be drawn, all of one colour and blend: a trail is many
  // dots in a row, and one SDL call for them all saves the renderer's work
  // per call. Drawn before anything else touches the screen, so the order
  // of everything drawn stays as the game asked. In floats: the int call
  // converts them into a heap block once there are 16 or more.
  std::vector<SDL_FPoint> dots;
  PlatColour dotColour = 0;
  PlatBlendMode dotBlend = BlendNone;
  int dotAlpha = 255;

  // The frame's queue of copies and boxes, and for working out which of
  // their rows show: each screen row's span that later opaque rows cover.
  std::vector<QueuedDraw> queue;
  std::vector<QueuedPart> parts;
  std::vector<int> coverFrom;
  std::vector<int> coverTo;
  // Where the window's black bars were last drawn. The software renderer
  // keeps the window's pixels from frame to frame, so the bars are drawn
  // again only when the window's size changes; other renderers lose them
  // at each present.
  bool windowKeepsPixels = false;
  int barsW = 0;
  int barsH = 0;

  // This frame's drawing calls and the last frame's (frame_record.cpp).
  FrameRecord frame;
  FrameRecord lastFrame;
  std::size_t played = 0;     // calls of `frame` already drawn
  bool playing = false;       // drawing recorded calls: the calls draw at once
  bool windowStale = true;    // the window may not show the last frame shown
  int framesLeftAsShown = 0;  // in a row, since the last frame drawn

  bool fullScreen = false;
  // Buttons, mouse buttons and touches held now, tracked from events (the
  // keyboard comes from SDL's own state). Each is (kind, device, button).
  std::set<HeldInput> heldSpace;
  std::set<HeldInput> heldEsc;
  // A press of Space, Esc or D (in that order) seen since the key was last
  // read: a tap released again before the frame reads it still counts.
  bool pressedSinceRead[3] = {false, false, false};
  std::vector<SDL_GameController*> controllers;
  std::vector<SDL_Joystick*> joysticks;

  bool framePacing = true;
  bool vsync = false;
  long long periodNs = 1'000'000'000LL / 60;
  long long deadlineNs = 0;  // when the frame should be on screen; 0: no frame paced yet
  PlatCounters counters;
};

extern State plat;

// video.cpp
SDL_Texture* MakeTexture(SDL_Surface* surface);
int DrawAlpha();  // the alpha the current blend mode puts on what is drawn

// frame_record.cpp
// The call to fill in when this frame's drawing is being recorded, or null
// when the caller draws at once.
RecordedDraw* Record(RecordedDraw::Kind kind);
void RecordText(RecordedDraw& draw, const char* text);
// Draws the calls recorded so far.
void PlayRecorded();
// At the present: whether the frame is exactly the one the window shows.
bool FrameUnchanged(int windowW, int windowH);
void EndRecordedFrame();

// draw_queue.cpp
void SetDrawColour(PlatColour colour, PlatBlendMode blend, int alpha);
// Whether draws land on the 640×480 screen one to one (the game's own
// screen, or a render target), not scaled into the window by SDL.
bool OneToOne();
// A translucent filled box straight into the game's own screen.
void BlendBox(SDL_Rect box, PlatColour colour, int alpha);
void FlushDots();
void FlushQueue();
void QueueBox(const SDL_Rect& box, PlatColour colour);
// Draws what is waiting (queued copies and boxes, gathered dots): every
// other use of the screen calls this first.
void FlushPending();
// Queues a copy of an image's cell at full alpha; false when it cannot wait
// (no render target), and the caller draws it at once.
bool QueueCopy(int image, SDL_Texture* texture, const SDL_Rect& src, const SDL_Rect& dst, bool upsideDown,
               bool allOpaque);
// The game's own screen into the window, the bars drawn when its size changed.
void ShowOwnScreen(SDL_Surface* window);  // null: no window surface to show it in
// Opens the window and its renderer; nullptr, or what failed (SDL_GetError
// tells why).
const char* StartVideo(bool fullScreen, int refreshHz);
void EndVideo();
// Alt+Enter and F11: full screen on the desktop's mode, or a window of the
// logical size times the largest whole number that fits.
void ToggleFullScreen();
// Without vsync: waits until the next frame's input is due (PlatPump).
void WaitForInputTime();
// How long before a frame's deadline its input is read: more than a frame's
// work and present take on the machines the game runs on.
constexpr long long kInputLeadNs = 4'000'000;

// input.cpp
void StartInput();
void EndInput();

// images.cpp
bool StartImages();
void EndImages();

// text.cpp
bool StartText();
void EndText();

// audio.cpp
bool StartAudio();
void EndAudio();

// data_path.cpp: where images/ and sounds/ are; "" for the working folder.
std::string FindDataRoot();
// A relative path under the data root; other paths as they are.
std::string DataPath(const char* path);

}  // namespace platsdl
