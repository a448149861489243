// The four sounds, their volumes and the music fades. Only the music's
// volume ever changes; the effects keep theirs for the whole run.
#pragma once

#include <cstdint>

enum SoundIndex { SoundBgm = 0, SoundDamage = 1, SoundEnter = 2, SoundHint = 3 };

struct SoundBank {
  int soundBgm = -1;
  int soundDamage = -1;
  int soundEnter = -1;
  int soundHint = -1;
  std::int32_t volumes[4] = {0, 255, 255, 150};
  bool musicFadingOut = false;
  bool musicFadingIn = false;
  std::int32_t fadeTick = -1;  // -1: no step yet, the first comes at once
  bool operator==(const SoundBank&) const = default;
};

extern SoundBank soundBank;

void LoadSounds();
void PushVolumes();
void StepMusicFade();
void StartMusic();
