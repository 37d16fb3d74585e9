#pragma once

// The program as a host or a test runs it on a machine: everything a fresh load of the
// executable starts with, the palette module's start-up, then the show.
void ProgramMain();
