// Sounds: WAV files decoded once, each on voices (mixer channels) of its
// own, at the game's volumes.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "app/sdl/open_file.h"
#include "app/sdl/seams.h"
#include "app/sdl/state.h"

namespace platsdl {
namespace {

// Longer than any effect, shorter than the tune: about 12 s of 16-bit mono
// at 44.1 kHz.
constexpr Sint64 kStreamBytes = Sint64{1} << 20;

// "x.ogg" for "x.wav" (or "x"): the same sound compressed.
std::string OggOf(const char* path) {
  const std::string wav = path;
  const std::size_t dot = wav.rfind('.');
  const bool hasDot = dot != std::string::npos && wav.find('/', dot) == std::string::npos;
  return (hasDot ? wav.substr(0, dot) : wav) + ".ogg";
}

Sound* SoundOf(int sound) {
  if (!plat.running || !plat.audio || sound < 0 || sound >= static_cast<int>(plat.sounds.size())) {
    return nullptr;
  }
  return &plat.sounds[sound];
}

}  // namespace

bool StartAudio() {
  QuietAudioLibrary();
  // No sound device is no reason to stop: the game then plays silent.
  plat.audio = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0 && Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024) == 0;
  if (plat.audio) {
    Mix_AllocateChannels(0);
  } else {
    std::fprintf(stderr, "myupo: no audio device (%s); the game runs silent\n", SDL_GetError());
  }
  return plat.audio;
}

void EndAudio() {
  if (plat.audio) {
    Mix_HaltChannel(-1);
    Mix_HaltMusic();
    for (Sound& sound : plat.sounds) {
      Mix_FreeChunk(sound.chunk);
      Mix_FreeMusic(sound.music);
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
  SDL_RWops* file = OpenRegularFile(DataPath(path));
  // A data folder may hold a sound as Ogg Vorbis instead of its WAV (the
  // browser's does: a tenth of the download). Only the tune is worth it.
  const bool compressed = !file && (file = OpenRegularFile(DataPath(OggOf(path).c_str()))) != nullptr;
  if (!file) {
    return -1;
  }
  // A long sound (the tune) is streamed: decoded whole, SDL_mixer would hold
  // it converted to the device's format, some 9 MB for a minute's loop. The
  // mixer streams one music at a time, so only the first long sound is.
  const bool streamed = (compressed || SDL_RWsize(file) > kStreamBytes) &&
                        std::none_of(plat.sounds.begin(), plat.sounds.end(), [](const Sound& s) { return s.music; });
  if (streamed) {
    if (Mix_Music* music = Mix_LoadMUS_RW(file, 1)) {
      plat.sounds.push_back(Sound{nullptr, music, -1, 1, 0, MIX_MAX_VOLUME});
      Mix_VolumeMusic(MIX_MAX_VOLUME);
      return static_cast<int>(plat.sounds.size()) - 1;
    }
    return -1;  // the stream owned the file and has closed it
  }
  // The file is opened and closed here: SDL_mixer 2.6 leaks its own
  // stream when the file is not audio it knows.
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
  Sound sound{chunk, nullptr, plat.channels, own, 0, MIX_MAX_VOLUME};
  for (int i = 0; i < own; ++i) {
    Mix_Volume(sound.firstChannel + i, sound.mixVolume);
  }
  plat.channels += own;
  plat.sounds.push_back(sound);
  return static_cast<int>(plat.sounds.size()) - 1;
}

// Chunks and the stream always start at their beginning, so fromStart
// changes nothing. The stream has one voice: a new play restarts it.
void PlatPlaySound(int sound, int mode, bool /*fromStart*/) {
  Sound* played = SoundOf(sound);
  if (!played) {
    return;
  }
  const int loops = mode == PlayLoop ? -1 : 0;
  if (played->music) {
    Mix_HaltMusic();
    Mix_VolumeMusic(played->mixVolume);
    Mix_PlayMusic(played->music, loops);
    return;
  }
  const int channel = played->firstChannel + played->nextVoice;
  played->nextVoice = (played->nextVoice + 1) % played->voices;
  if (Mix_Playing(channel)) {
    Mix_HaltChannel(channel);
  }
  Mix_Volume(channel, played->mixVolume);
  Mix_PlayChannel(channel, played->chunk, loops);
}

void PlatStopSound(int sound) {
  Sound* stopped = SoundOf(sound);
  if (!stopped) {
    return;
  }
  if (stopped->music) {
    Mix_HaltMusic();
    return;
  }
  for (int i = 0; i < stopped->voices; ++i) {
    Mix_HaltChannel(stopped->firstChannel + i);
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
  if (changed->music) {
    Mix_VolumeMusic(mixVolume);
    return;
  }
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
