// The tune in the browser: the page downloads it as Ogg Vorbis (a tenth of
// the WAV) and SDL_mixer streams it as music. A sound whose WAV is not in
// the data but whose .ogg is, is the tune; every other sound goes to the
// SDL platform's chunks, whose operations this build renames
// (web/CMakeLists.txt).
#include <string>

#include "app/plat/extras.h"
#include "app/sdl/state.h"
#include "app/web/state.h"

int PlatSdlLoadSound(const char* path, int voices);
void PlatSdlPlaySound(int sound, int mode, bool fromStart);
void PlatSdlStopSound(int sound);
void PlatSdlSetVolume(int volume, int sound);

namespace {

// Far above any index of the chunk list.
constexpr int kTuneHandle = 1 << 24;

bool Exists(const std::string& path) {
  SDL_RWops* file = SDL_RWFromFile(path.c_str(), "rb");
  if (file) {
    SDL_RWclose(file);
  }
  return file != nullptr;
}

}  // namespace

int PlatLoadSound(const char* path, int voices) {
  if (!path || !platsdl::plat.running || !platsdl::plat.audio) {
    return -1;
  }
  const std::string wav = platsdl::DataPath(path);
  const std::size_t dot = wav.rfind('.');
  const std::string ogg = (dot == std::string::npos ? wav : wav.substr(0, dot)) + ".ogg";
  if (Exists(wav) || !Exists(ogg)) {
    return PlatSdlLoadSound(path, voices);
  }
  if (!web.tune) {
    web.tune = Mix_LoadMUS(ogg.c_str());
  }
  return web.tune ? kTuneHandle : -1;
}

// Music always plays from its beginning, as the chunks do.
void PlatPlaySound(int sound, int mode, bool fromStart) {
  if (sound != kTuneHandle) {
    PlatSdlPlaySound(sound, mode, fromStart);
  } else if (web.tune) {
    Mix_PlayMusic(web.tune, mode == PlayLoop ? -1 : 0);
  }
}

void PlatStopSound(int sound) {
  if (sound != kTuneHandle) {
    PlatSdlStopSound(sound);
  } else if (web.tune) {
    Mix_HaltMusic();
  }
}

void PlatSetVolume(int volume, int sound) {
  if (sound != kTuneHandle) {
    PlatSdlSetVolume(volume, sound);
  } else if (web.tune) {
    Mix_VolumeMusic(PlatMixVolume(volume));
  }
}
