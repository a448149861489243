// Sounds: WAV files played on voices of their own, with a volume each.
#pragma once

constexpr int PlayOnce = 1;
constexpr int PlayLoop = 3;

int PlatLoadSound(const char* path, int voices);
void PlatPlaySound(int sound, int mode, bool fromStart);
void PlatStopSound(int sound);
// 0 silent, 255 full, 50·log10(v/255) dB between.
void PlatSetVolume(int volume, int sound);
