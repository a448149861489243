// With the game's own screen, a frame's drawing calls are kept until the
// present. A title or result screen asks for the same picture frame after
// frame; when a frame's calls (and the drawing state they start from) match
// the last frame's exactly, and that frame cleared the screen first, the
// window already shows the picture and nothing is drawn or copied again.
#include <utility>

#include "app/sdl/state.h"

namespace platsdl {

// A window can lose its pixels without a word to the game (a window manager
// mapping it late, a compositor): an unchanged picture is still drawn
// again twice a second.
constexpr int kMostFramesLeftAsShown = 30;

RecordedDraw* Record(RecordedDraw::Kind kind) {
  if (!plat.running || !plat.ownScreen || plat.playing) {
    return nullptr;
  }
  FrameRecord& frame = plat.frame;
  if (frame.draws.empty()) {
    frame.blend = plat.blend;
    frame.alpha = plat.alpha;
    frame.textEdge = plat.textEdge;
    frame.textEdgeColour = plat.textEdgeColour;
  }
  RecordedDraw& draw = frame.draws.emplace_back();
  draw.kind = kind;
  return &draw;
}

void RecordText(RecordedDraw& draw, const char* text) {
  draw.textStart = static_cast<std::uint32_t>(plat.frame.text.size());
  plat.frame.text += text;
  plat.frame.text += '\0';
}

void PlayRecorded() {
  FrameRecord& frame = plat.frame;
  if (plat.played >= frame.draws.size()) {
    return;
  }
  // The state changes were made as they were recorded: start again from
  // where the frame began, and the calls bring it back to where it is now.
  if (plat.played == 0) {
    plat.blend = frame.blend;
    plat.alpha = frame.alpha;
    plat.textEdge = frame.textEdge;
    plat.textEdgeColour = frame.textEdgeColour;
  }
  plat.playing = true;
  for (; plat.played < frame.draws.size(); ++plat.played) {
    const RecordedDraw& d = frame.draws[plat.played];
    switch (d.kind) {
      case RecordedDraw::Clear:
        PlatClear();
        break;
      case RecordedDraw::Box:
        PlatDrawBox(d.x, d.y, d.x2, d.y2, d.colour, d.flag);
        break;
      case RecordedDraw::Dot:
        PlatDrawDot(d.x, d.y, d.colour);
        break;
      case RecordedDraw::Blend:
        PlatSetBlend(d.flag ? BlendAlpha : BlendNone, d.handle);
        break;
      case RecordedDraw::Text:
        PlatDrawText(d.x, d.y, frame.text.c_str() + d.textStart, d.colour, d.handle);
        break;
      case RecordedDraw::TextEdge:
        PlatSetTextEdge(d.flag, d.colour);
        break;
      case RecordedDraw::Image:
        PlatDrawImage(d.x, d.y, d.handle, d.flag);
        break;
      case RecordedDraw::ImageRot:
        PlatDrawImageRot(d.x, d.y, d.scale, d.angle, d.handle, d.flag, d.mirrorX, d.mirrorY);
        break;
    }
  }
  plat.playing = false;
}

bool FrameUnchanged(int windowW, int windowH) {
  const FrameRecord& frame = plat.frame;
  return !plat.windowStale && plat.framesLeftAsShown < kMostFramesLeftAsShown && plat.played == 0 &&
         windowW == plat.barsW && windowH == plat.barsH && !frame.draws.empty() &&
         frame.draws.front().kind == RecordedDraw::Clear && frame == plat.lastFrame;
}

// Both records keep their memory, and the next one is made as large as this
// one here, at the present: the frames after it allocate nothing.
void EndRecordedFrame() {
  std::swap(plat.frame, plat.lastFrame);
  plat.frame.draws.clear();
  plat.frame.text.clear();
  plat.frame.draws.reserve(plat.lastFrame.draws.capacity());
  plat.frame.text.reserve(plat.lastFrame.text.capacity());
  plat.played = 0;
}

}  // namespace platsdl
