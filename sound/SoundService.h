// SoundService: the one process-wide sound device and the operations the screens need.
#pragma once

#include <cstdint>

namespace SoundService {
// Opens the device (11025 Hz, 8 bits, stereo, 1 music channel, 8 effect channels) and
// remembers the kit's effects and music volumes.
void OpenDevice();
// Restores the remembered volumes and closes the device; closing twice closes once.
void CloseDevice();
// Effects and music volume := level (0..255, mapped linearly onto the mixer's range).
void SetVolume(int32_t level);
// The level last set (for tests).
int32_t Volume();
// Stops every sound, the looped music included.
void StopAll();
}  // namespace SoundService
