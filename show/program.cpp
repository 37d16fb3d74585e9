#include "show/program.h"

#include "palette/palette_effects.h"
#include "screen/screen_keeper.h"
#include "show/advert_look.h"
#include "show/embedded_module.h"
#include "show/screen_images.h"
#include "show/show_sequence.h"

void ProgramMain() {
  // Module state lives for the whole run; a machine may run the program more than once in
  // one process, so each run starts from the state a fresh load has.
  ResetPaletteEffects();
  ResetScreenKeeper();
  ResetScreenImages();
  ResetEmbeddedModule();
  ResetShowSequence();
  ResetAdvertLook();

  PaletteStartUp();
  ShowSequence();
}
