// Sounds: WAV files decoded once, each on voices (mixer channels) of its
// own, at the game's volumes.
#include <algorithm>
#include <cmath>

#include "app/sdl/open_file.h"
#include "app/sdl/state.h"

namespace platsdl {
namespace {

Sound* SoundOf(int sound) {
  if (!plat.running || !plat.audio || sound < 0 || sound >= static_cast<int>(plat.sounds.size())) {
    return nullptr;
  }
  return &plat.sounds[sound];
}

}  // namespace

bool StartAudio() {
  // No sound device is no reason to stop: the game then plays silent.
  plat.audio = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0 && Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024) == 0;
  if (plat.audio) {
    Mix_AllocateChannels(0);
  }
  return plat.audio;
}

void EndAudio() {
  if (plat.audio) {
    Mix_HaltChannel(-1);
    for (Sound& sound : plat.sounds) {
      Mix_FreeChunk(sound.chunk);
    }
    Mix_CloseAudio();
  }
}

}  // namespace platsdl

using namespace platsdl;

int PlatLoadSound(const char* path, int voices) {
  if (!plat.running || !plat.audio || !path) {
    return -1;
  }
  // The file is opened and closed here: SDL_mixer 2.6 leaks its own
  // stream when the file is not audio it knows.
  SDL_RWops* file = OpenRegularFile(DataPath(path));
  if (!file) {
    return -1;
  }
  Mix_Chunk* chunk = Mix_LoadWAV_RW(file, 0);
  SDL_RWclose(file);
  if (!chunk) {
    return -1;
  }
  // Each sound owns its channels, so a new play of one sound never cuts
  // another sound short.
  const int own = std::max(voices, 1);
  if (Mix_AllocateChannels(plat.channels + own) < plat.channels + own) {
    Mix_FreeChunk(chunk);
    return -1;
  }
  Sound sound{chunk, plat.channels, own, 0, MIX_MAX_VOLUME};
  for (int i = 0; i < own; ++i) {
    Mix_Volume(sound.firstChannel + i, sound.mixVolume);
  }
  plat.channels += own;
  plat.sounds.push_back(sound);
  return static_cast<int>(plat.sounds.size()) - 1;
}

// Chunks always start at their beginning, so fromStart changes nothing.
void PlatPlaySound(int sound, int mode, bool /*fromStart*/) {
  Sound* played = SoundOf(sound);
  if (!played) {
    return;
  }
  const int channel = played->firstChannel + played->nextVoice;
  played->nextVoice = (played->nextVoice + 1) % played->voices;
  if (Mix_Playing(channel)) {
    Mix_HaltChannel(channel);
  }
  Mix_Volume(channel, played->mixVolume);
  Mix_PlayChannel(channel, played->chunk, mode == PlayLoop ? -1 : 0);
}

void PlatStopSound(int sound) {
  if (Sound* stopped = SoundOf(sound)) {
    for (int i = 0; i < stopped->voices; ++i) {
      Mix_HaltChannel(stopped->firstChannel + i);
    }
  }
}

void PlatSetVolume(int volume, int sound) {
  Sound* changed = SoundOf(sound);
  if (!changed) {
    return;
  }
  const int mixVolume = PlatMixVolume(volume);
  if (mixVolume == changed->mixVolume) {
    return;  // the game pushes every volume every frame
  }
  changed->mixVolume = mixVolume;
  for (int i = 0; i < changed->voices; ++i) {
    Mix_Volume(changed->firstChannel + i, mixVolume);
  }
}

// 50·log10(v/255) dB, floored at -100 dB.
int PlatMixVolume(int volume) {
  if (volume <= 0) {
    return 0;
  }
  if (volume >= 255) {
    return MIX_MAX_VOLUME;
  }
  const double db = std::max(50.0 * std::log10(volume / 255.0), -100.0);
  return static_cast<int>(std::lround(MIX_MAX_VOLUME * std::pow(10.0, db / 20.0)));
}
