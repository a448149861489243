#include "app/sdl/renderer_choice.h"

#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <string_view>

namespace {

// Kernel drivers of real GPUs that Mesa or the vendor's driver draw on in
// hardware. Virtual machines' display adapters (virtio_gpu without 3D,
// vmwgfx, qxl, bochs, cirrus) and the kernel's test drivers (vgem, vkms)
// give Mesa's software rasteriser, so they count as none.
constexpr std::array<std::string_view, 14> kGpuDrivers = {"i915",   "xe",         "amdgpu",  "radeon", "nouveau",
                                                          "nvidia", "nvidia-drm", "vc4",     "v3d",    "panfrost",
                                                          "lima",   "msm",        "etnaviv", "asahi"};

bool IsGpu(const std::string& driver) {
  return std::find(kGpuDrivers.begin(), kGpuDrivers.end(), driver) != kGpuDrivers.end();
}

bool Set(const char* name) {
  const char* value = getenv(name);
  return value && *value && std::strcmp(value, "0") != 0;
}

}  // namespace

RendererChoice ChooseRenderer(const RendererFacts& facts) {
  if (facts.playerChoseRenderer) {
    return RendererChoice::SdlDefault;
  }
  if (facts.softwareGlForced || facts.remoteDisplay) {
    return RendererChoice::Software;
  }
  return std::any_of(facts.gpuDrivers.begin(), facts.gpuDrivers.end(), IsGpu) ? RendererChoice::SdlDefault
                                                                              : RendererChoice::Software;
}

RendererFacts ReadRendererFacts() {
  RendererFacts facts;
  const char* chosen = getenv("SDL_RENDER_DRIVER");
  facts.playerChoseRenderer = chosen && *chosen;
  facts.softwareGlForced = Set("LIBGL_ALWAYS_SOFTWARE");
  // ":0" and "unix:0" are this machine; "host:0" and "localhost:10.0" (an
  // ssh tunnel) are not.
  const char* display = getenv("DISPLAY");
  if (display && *display && !getenv("WAYLAND_DISPLAY")) {
    const std::string_view name = display;
    const std::string_view host = name.substr(0, name.rfind(':'));
    facts.remoteDisplay = !host.empty() && host != "unix";
  }
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/sys/class/drm", error)) {
    if (!entry.path().filename().string().starts_with("renderD")) {
      continue;
    }
    const auto driver = std::filesystem::read_symlink(entry.path() / "device/driver", error);
    if (!error) {
      facts.gpuDrivers.push_back(driver.filename().string());
    }
  }
  return facts;
}
