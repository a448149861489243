/*
 * Loads the four sounds, sends their volumes to the platform, and steps the music's volume toward
 * 0 or 150 while a fade is on; the change reaches the platform only through PushVolumes.
 */
#include "app/state/sound_bank.h"

#include "app/plat/platform.h"
#include "app/state/answers.h"
#include "app/state/ticks.h"

SoundBank soundBank;

void LoadSounds() {
  soundBank.soundBgm = PlatLoadSound("sounds/bgm.wav", 3);
  soundBank.soundDamage = PlatLoadSound("sounds/damage.wav", 3);
  soundBank.soundEnter = PlatLoadSound("sounds/enter.wav", 3);
  soundBank.soundHint = PlatLoadSound("sounds/hint.wav", 3);
  soundBank.volumes[SoundBgm] = 0;
  soundBank.volumes[SoundDamage] = 255;
  soundBank.volumes[SoundEnter] = 255;
  soundBank.volumes[SoundHint] = 150;
}

void PushVolumes() {
  PlatSetVolume(soundBank.volumes[SoundBgm], soundBank.soundBgm);
  PlatSetVolume(soundBank.volumes[SoundDamage], soundBank.soundDamage);
  PlatSetVolume(soundBank.volumes[SoundEnter], soundBank.soundEnter);
  PlatSetVolume(soundBank.volumes[SoundHint], soundBank.soundHint);
}

void StepMusicFade() {
  // At most one step per frame, and never two within 16 ms, so a fast
  // display does not speed the fades up.
  const std::int32_t now = AskClock();
  // A fadeTick of -1 steps at once; otherwise a step 15 ms after the last waits, and one 16 ms
  // after goes.
  if (soundBank.fadeTick >= 0 && TicksSince(now, soundBank.fadeTick) <= 15) {
    return;
  }
  std::int32_t& music = soundBank.volumes[SoundBgm];
  if (soundBank.musicFadingOut) {
    if (music <= 0) {
      soundBank.musicFadingOut = false;
    } else {
      // Fading out wins over fading in: 2 down per step to 0; in goes 1 up per step, so 25 to 150
      // takes 125 steps, at least 2 s.
      music = music - 2 < 0 ? 0 : music - 2;
    }
  } else if (soundBank.musicFadingIn) {
    if (music >= 150) {
      soundBank.musicFadingIn = false;
    } else {
      music += 1;
    }
  }
  soundBank.fadeTick = AskClock();
}

void StartMusic() {
  soundBank.volumes[SoundBgm] = 25;
  PushVolumes();
  soundBank.musicFadingIn = true;
  soundBank.fadeTick = AskClock();
  PlatStopSound(soundBank.soundBgm);
  PlatPlaySound(soundBank.soundBgm, PlayLoop, true);
}
