#pragma once

// The music: a tracker module carried as the last kModuleLength bytes of the program's
// own file, copied into a temporary file and handed to the module-player kit.

#include <cstdint>

constexpr int32_t kModuleLength = 39080;

void SelectSoundDevice();
void ExtractModule();
void StartMusic();
void StopMusic();
void RemoveModuleFile();

// The device number SelectSoundDevice chose (0 or 7).
uint16_t SoundDevice();
// Module state as a fresh load of the program has it.
void ResetEmbeddedModule();
