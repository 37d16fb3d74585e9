#pragma once

// The music: a tracker module carried as the last bytes of the program's own file, as many
// as the board's module length says, copied into a temporary file and handed to the
// module-player kit.

#include <cstdint>

void SelectSoundDevice();
void ExtractModule();
void StartMusic();
void StopMusic();
void RemoveModuleFile();

// The device number SelectSoundDevice chose (0 or 7).
uint16_t SoundDevice();
// Module state as a fresh load of the program has it.
void ResetEmbeddedModule();
