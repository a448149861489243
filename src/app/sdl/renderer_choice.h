// Which renderer the machine really accelerates, decided without an OpenGL
// context: asking OpenGL itself would load Mesa into the game, and Mesa
// drawing on the CPU (llvmpipe, softpipe, swrast) costs many times what
// SDL's own software renderer does for a 640×480 picture.
#pragma once

#include <string>
#include <vector>

// What the machine shows of its graphics without loading any of it.
struct RendererFacts {
  bool playerChoseRenderer = false;     // SDL_RENDER_DRIVER is set: theirs wins
  bool softwareGlForced = false;        // LIBGL_ALWAYS_SOFTWARE is set and not 0
  bool remoteDisplay = false;           // DISPLAY names another host (GL goes over the wire)
  std::vector<std::string> gpuDrivers;  // kernel drivers of the render nodes under /dev/dri
};

enum class RendererChoice {
  SdlDefault,  // SDL's own pick (OpenGL or whatever it offers first)
  Software,    // SDL's software renderer, with no OpenGL in the process at all
};

RendererChoice ChooseRenderer(const RendererFacts& facts);

// The facts of this machine: its environment and /sys/class/drm.
RendererFacts ReadRendererFacts();
