// The module travels as the last bytes of the program's own file, its length the board's, found by
// counting back from the end (the executable header is not read). DOS reports every file
// call's outcome as an error number; the run time's I/O check after each call stops the
// program with that number, and each call has its own place so the report names it.
// The player reads the module from a temporary file by name, so it is copied out first.
// A board with a font of its own carries it just before the module; it is read first, so
// that the file then stands at the module's start, into a font block the screen does not
// show yet.
//
// A file of that name may be the user's own, and only the program knows what is its own: a
// file that holds the first bytes of the module (or nothing), as a run stopped part-way or
// one still playing leaves it. That one is written again; any other stops the program with
// DOS's "file exists" before anything of it changes. Telling them apart takes nothing but
// the calls the copy makes anyway: the program's file is open at the module's start.

#include "show/embedded_module.h"

#include <cstring>

#include "pc/dos_errors.h"
#include "pc/pc.h"
#include "screen/unscramble.h"
#include "show/advert_look.h"
#include "show/board_block.h"
#include "show/stored_texts.h"

namespace {

constexpr uint16_t kCopyBlock = 2048;
constexpr uint16_t kDeviceWhenUnset = Player::kDevicePcSpeaker;
constexpr uint16_t kDeviceWhenSet = Player::kDeviceSoundBlaster;
constexpr uint8_t kFullVolume = 255;
constexpr uint16_t kSampleRateHz = 11000;
constexpr uint8_t kEffectOption = 0;  // play every effect
constexpr uint8_t kSongEndMode = 4;   // start again from position 0, without end
// The left-over check reads the two files side by side, each into one half of the copy
// buffer.
constexpr uint16_t kCompareBlock = 1024;

constexpr ShortString kModuleFileName = "tempmod.mod";

// Where each checked call stands, as the error report shows it.
namespace Place {
constexpr uint16_t kSegment = 0x0002;
constexpr runtime::ErrorPlace kProgramPath{kSegment, 0x0041};
constexpr runtime::ErrorPlace kOpenProgram{kSegment, 0x005C};
constexpr runtime::ErrorPlace kProgramSize{kSegment, 0x0073};
constexpr runtime::ErrorPlace kProgramTooShort{kSegment, 0x0081};
constexpr runtime::ErrorPlace kSeekModule{kSegment, 0x00A2};
constexpr runtime::ErrorPlace kCreateModuleFile{kSegment, 0x00BD};
constexpr runtime::ErrorPlace kReadBlock{kSegment, 0x00E0};
constexpr runtime::ErrorPlace kWriteBlock{kSegment, 0x0103};
constexpr runtime::ErrorPlace kCloseProgram{kSegment, 0x0127};
constexpr runtime::ErrorPlace kCloseModuleFile{kSegment, 0x013A};
constexpr runtime::ErrorPlace kDeleteModuleFile{kSegment, 0x0175};
constexpr runtime::ErrorPlace kReadFont{kSegment, 0x01B1};
}  // namespace Place

struct ModuleState {
  ShortString sound_setting;
  uint16_t device = 0;
  uint16_t player_status = 0;  // written by the player, read by nobody
  uint16_t sample_rate_hz = 0;
  ShortString module_file_name;
  int32_t module_length = 0;
  dos::Handle program_file = 0;
  dos::Handle module_file = 0;
  uint16_t bytes_read = 0;
  uint16_t bytes_written = 0;
};
ModuleState state;

uint8_t copy_buffer[kCopyBlock];

constexpr uint8_t kGlyphsPerCopy = kCopyBlock / board_block::kFontHeight;

// True when the file of that name holds a beginning of the module, as the program's file
// (open at the module's start) shows it; the program's file is left past what was compared.
// A file that cannot be opened is left to the create, whose own error then stands (a
// directory of that name, say). A read that fails counts as a difference.
bool IsLeftOver() {
  dos::Handle existing = 0;
  if (dos::Open(kModuleFileName, existing) != 0) {
    return true;
  }
  uint8_t* const theirs = copy_buffer;
  uint8_t* const ours = copy_buffer + kCompareBlock;
  uint16_t count = 0;
  bool same = true;
  do {
    uint16_t expected = 0;
    same = dos::Read(existing, theirs, kCompareBlock, count) == 0 &&
           dos::Read(state.program_file, ours, count, expected) == 0 && expected == count;
    for (uint16_t i = 0; same && i < count; ++i) {
      same = theirs[i] == ours[i];
    }
  } while (same && count != 0);
  dos::Close(existing);
  return same;
}

}  // namespace

void SelectSoundDevice() {
  state.sound_setting = dos::GetEnv(Unscramble(kSoundVariableName));
  state.device = state.sound_setting.Empty() ? kDeviceWhenUnset : kDeviceWhenSet;
}

void ExtractModule() {
  state.module_length = kBoard.ModuleLength();
  const int32_t font_bytes =
      kBoard.Has(board_block::kOwnFont) ? static_cast<int32_t>(board_block::kFontBytes) : 0;

  ShortString program_path;
  runtime::IoCheck(dos::ProgramPath(program_path), Place::kProgramPath);
  runtime::IoCheck(dos::Open(program_path, state.program_file), Place::kOpenProgram);
  int32_t size = 0;
  runtime::IoCheck(dos::FileSize(state.program_file, size), Place::kProgramSize);
  // A program file too short to hold the module can only be a damaged file: stop as a
  // failed read would, before anything is created or shown.
  if (size < state.module_length + font_bytes) {
    runtime::RunError(DosError::kDiskReadError, Place::kProgramTooShort);
  }
  const int32_t module_start = size - state.module_length;
  // The file is long enough for the font (its size was checked), so every read is whole, and
  // the last leaves the file at the module's start.
  runtime::IoCheck(dos::Seek(state.program_file, module_start - font_bytes), Place::kSeekModule);
  for (int32_t first = 0; first < font_bytes / board_block::kFontHeight; first += kGlyphsPerCopy) {
    runtime::IoCheck(dos::Read(state.program_file, copy_buffer, kCopyBlock, state.bytes_read),
                     Place::kReadFont);
    video::LoadFont(kAdvertFontBlock, copy_buffer, static_cast<uint8_t>(first), kGlyphsPerCopy,
                    board_block::kFontHeight);
  }
  uint16_t created = dos::CreateNew(kModuleFileName, state.module_file);
  if (created == DosError::kFileExists && IsLeftOver()) {
    runtime::IoCheck(dos::Seek(state.program_file, module_start), Place::kSeekModule);
    created = dos::Create(kModuleFileName, state.module_file);
  }
  runtime::IoCheck(created, Place::kCreateModuleFile);

  // Neither a short read nor a short write is an error: either ends the copy.
  do {
    runtime::IoCheck(dos::Read(state.program_file, copy_buffer, kCopyBlock, state.bytes_read),
                     Place::kReadBlock);
    runtime::IoCheck(
        dos::Write(state.module_file, copy_buffer, state.bytes_read, state.bytes_written),
        Place::kWriteBlock);
  } while (state.bytes_read != 0 && state.bytes_written == state.bytes_read);

  runtime::IoCheck(dos::Close(state.program_file), Place::kCloseProgram);
  runtime::IoCheck(dos::Close(state.module_file), Place::kCloseModuleFile);
}

void StartMusic() {
  PlayerSetVolumes(kFullVolume, kFullVolume, kFullVolume, kFullVolume);
  state.module_file_name = kModuleFileName;
  state.sample_rate_hz = kSampleRateHz;
  PlayerPlay(state.player_status, state.device, state.sample_rate_hz, kEffectOption, kSongEndMode,
             state.module_file_name);
}

void StopMusic() {
  PlayerStop();
}

void RemoveModuleFile() {
  runtime::IoCheck(dos::Delete(kModuleFileName), Place::kDeleteModuleFile);
}

uint16_t SoundDevice() {
  return state.device;
}

void ResetEmbeddedModule() {
  state = ModuleState{};
  std::memset(copy_buffer, 0, sizeof copy_buffer);
}
