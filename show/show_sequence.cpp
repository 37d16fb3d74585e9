// The show: one fixed run of steps with no branches of its own. The music plays from the
// player's timer interrupt between StartMusic and StopMusic and shares nothing with it;
// the console's text attribute, taken at start-up from the cell under the DOS cursor,
// gives the shade screen, the message row and the closing line their background.

#include "show/show_sequence.h"

#include "palette/palette_effects.h"
#include "pc/pc.h"
#include "screen/screen_keeper.h"
#include "screen/unscramble.h"
#include "show/advert_look.h"
#include "show/embedded_module.h"
#include "show/loop_counter.h"
#include "show/message_scroller.h"
#include "show/screen_images.h"
#include "show/stored_texts.h"

namespace {

constexpr uint16_t kStrobePasses = 100;
constexpr uint16_t kStrobeDelayMs = 5;
constexpr uint16_t kFadeOutDelayMs = 20;
constexpr uint16_t kFadeInDelayMs = 5;
constexpr uint8_t kMessageColour = 12;  // light red
constexpr uint8_t kClosingColour = 8;   // dark grey
constexpr uint8_t kFinalColour = 7;     // light grey
constexpr uint8_t kShadeCursorColumn = 1;
constexpr uint8_t kShadeCursorRow = 1;
constexpr uint8_t kExitCode = 0;

struct SequenceState {
  uint16_t cursor_column = 0;
  uint16_t cursor_row = 0;
  ShortString message;
};
SequenceState state;

// Starts and ends on the shade screen in the reference palette.
void StrobePass() {
  PaletteToWhite();
  console::Wait(kStrobeDelayMs);
  PaletteToBlack();
  console::Wait(kStrobeDelayMs);
  PaletteToWhite();
  ShowScreenImage(AdvertScreen);
  SetReferencePalette();
  console::Wait(kStrobeDelayMs);
  PaletteToWhite();
  ShowScreenImage(ShadeScreen);
  console::Wait(kStrobeDelayMs);
  PaletteToBlack();
  console::Wait(kStrobeDelayMs);
  ShowScreenImage(AdvertScreen);
  SetReferencePalette();
  console::Wait(kStrobeDelayMs);
  ShowScreenImage(ShadeScreen);
}

}  // namespace

void ShowSequence() {
  console::SetBreakCheck(false);
  SelectSoundDevice();
  HideCursor();
  state.cursor_column = console::CursorColumn();
  state.cursor_row = console::CursorRow();
  SaveScreen();
  PlayerInit();
  ExtractModule();
  StartMusic();
  FadeOut(kFadeOutDelayMs);
  PutAdvertLook();
  DrawShadeScreen();
  console::MoveCursor(kShadeCursorColumn, kShadeCursorRow);

  LoopCounter = 1;
  while (true) {
    StrobePass();
    if (LoopCounter == kStrobePasses) {
      break;
    }
    ++LoopCounter;
  }

  ShowScreenImage(AdvertScreen);
  SetReferencePalette();

  state.message = Unscramble(kMessageFirstHalf);
  state.message = state.message + Unscramble(kMessageSecondHalf);
  console::SetTextColor(kMessageColour);
  ScrollMessage(state.message);

  FadeOut(kFadeOutDelayMs);
  StopMusic();
  TakeBackAdvertLook();
  RestoreScreen();
  console::MoveCursor(static_cast<uint8_t>(state.cursor_column),
                      static_cast<uint8_t>(state.cursor_row));
  console::SetTextColor(kClosingColour);
  console::Write(Unscramble(kClosingLine));
  console::WriteLineEnd();
  console::SetTextColor(kFinalColour);
  RemoveModuleFile();
  ShowCursor();
  FadeIn(kFadeInDelayMs);
  runtime::Halt(kExitCode);
}

void ResetShowSequence() {
  LoopCounter = 0;
  state = SequenceState{};
}
