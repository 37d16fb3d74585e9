#pragma once

// The user's screen that the picture hosts start the show from: a DOS session of our own,
// a few lines and the prompt from which bbsad was started, the cursor below it.

#include "hosts/vga/dos_session.h"
#include "vpc/machine/machine.h"

// A machine start-up with that screen and the cursor under it.
MachineConfig DosPromptConfig(MachineConfig config = {});
