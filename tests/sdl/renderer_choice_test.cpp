// The renderer follows what the machine accelerates: OpenGL only where a
// GPU draws it, SDL's software renderer (and no OpenGL) everywhere else.
#include "app/sdl/renderer_choice.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

namespace {

// The raw observations for one case, one per RendererFacts field. A table row lists them in field
// order: drivers, forced, remote, chosen.
struct Seen {
  std::vector<std::string> drivers;
  bool forced = false;
  bool remote = false;
  bool chosen = false;
};

// Copies a Seen into the RendererFacts that ChooseRenderer reads, field by field. Any other member
// of RendererFacts keeps its default.
RendererFacts Facts(const Seen& seen) {
  RendererFacts facts;
  facts.gpuDrivers = seen.drivers;
  facts.softwareGlForced = seen.forced;
  facts.remoteDisplay = seen.remote;
  facts.playerChoseRenderer = seen.chosen;
  return facts;
}

TEST(RendererChoiceTest, OpenGlOnlyWhereAGpuDrawsIt) {
  using Choice = RendererChoice;
  struct Case {
    const char* name;
    Seen seen;
    Choice choice;
  };
  // Without a player's choice, each of these gives Software: an empty driver list, only virtual
  // adapters, forced software GL, or a remote display. One real GPU driver beside a virtual one is
  // enough for SdlDefault. A named renderer gives SdlDefault even with no GPU and GL forced.
  const Case cases[] = {
      {"no render node at all (a server, a container, Xvfb)", {{}, false, false, false}, Choice::Software},
      {"an Intel GPU", {{"i915"}, false, false, false}, Choice::SdlDefault},
      {"an AMD GPU", {{"amdgpu"}, false, false, false}, Choice::SdlDefault},
      {"NVIDIA's own driver", {{"nvidia-drm"}, false, false, false}, Choice::SdlDefault},
      {"a Raspberry Pi", {{"v3d"}, false, false, false}, Choice::SdlDefault},
      {"a virtual machine's adapter", {{"virtio_gpu"}, false, false, false}, Choice::Software},
      {"VMware's adapter", {{"vmwgfx"}, false, false, false}, Choice::Software},
      {"the kernel's virtual GEM only", {{"vgem"}, false, false, false}, Choice::Software},
      {"a virtual adapter beside a GPU", {{"vgem", "amdgpu"}, false, false, false}, Choice::SdlDefault},
      {"software GL forced", {{"i915"}, true, false, false}, Choice::Software},
      {"a display on another host", {{"i915"}, false, true, false}, Choice::Software},
      {"the player named a renderer", {{}, false, false, true}, Choice::SdlDefault},
      {"the player named one on a GPU-less machine with GL forced", {{}, true, false, true}, Choice::SdlDefault},
  };
  for (const Case& c : cases) {
    // Labels any failure with the case's name; without it the loop reports only which expectation
    // failed.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ChooseRenderer(Facts(c.seen)), c.choice);
  }
}

// The facts come from the environment as a player's shell sets it.
TEST(RendererChoiceTest, FactsComeFromTheEnvironment) {
  struct Case {
    const char* name;
    const char* display;
    const char* glSoftware;
    bool remote;
    bool forced;
  };
  const Case cases[] = {
      {"local display", ":0", nullptr, false, false},
      {"local display by socket", "unix:1", "0", false, false},
      {"ssh tunnel", "localhost:10.0", nullptr, true, false},
      {"another host", "studio.local:0", "1", true, true},
  };
  // The environment is shared by the whole process, so these three variables are saved here and
  // put back at the end. An unset variable is saved as empty and is left unset afterwards.
  const std::string savedDisplay = getenv("DISPLAY") ? getenv("DISPLAY") : "";
  const std::string savedRender = getenv("SDL_RENDER_DRIVER") ? getenv("SDL_RENDER_DRIVER") : "";
  const std::string savedWayland = getenv("WAYLAND_DISPLAY") ? getenv("WAYLAND_DISPLAY") : "";
  // Cleared so that a value left by the shell cannot sway the cases. A set SDL_RENDER_DRIVER alone
  // makes playerChoseRenderer true, as the check after the loop shows.
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("SDL_RENDER_DRIVER");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setenv("DISPLAY", c.display, 1);
    // A null glSoftware means the variable is absent, which is not the same as "0". Both cases
    // expect forced to be false; only "1" expects true.
    if (c.glSoftware) {
      setenv("LIBGL_ALWAYS_SOFTWARE", c.glSoftware, 1);
    } else {
      unsetenv("LIBGL_ALWAYS_SOFTWARE");
    }
    const RendererFacts facts = ReadRendererFacts();
    EXPECT_EQ(facts.remoteDisplay, c.remote);
    EXPECT_EQ(facts.softwareGlForced, c.forced);
    EXPECT_FALSE(facts.playerChoseRenderer);
  }
  // Set only after the loop, so every case above reads it unset.
  setenv("SDL_RENDER_DRIVER", "opengl", 1);
  EXPECT_TRUE(ReadRendererFacts().playerChoseRenderer);
  unsetenv("LIBGL_ALWAYS_SOFTWARE");
  savedDisplay.empty() ? unsetenv("DISPLAY") : setenv("DISPLAY", savedDisplay.c_str(), 1);
  savedRender.empty() ? unsetenv("SDL_RENDER_DRIVER") : setenv("SDL_RENDER_DRIVER", savedRender.c_str(), 1);
  if (!savedWayland.empty()) {
    setenv("WAYLAND_DISPLAY", savedWayland.c_str(), 1);
  }
}

}  // namespace
