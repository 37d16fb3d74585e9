#pragma once

// Checks that a terminal shows a frame of the virtual PC as a person would see it.

#include <gtest/gtest.h>

#include "hosts/terminal/screen_renderer.h"
#include "tests/terminal/virtual_terminal.h"
#include "vpc/machine/machine.h"

// The colours the terminal is expected to show for a DAC colour.
TermColour ExpectedColour(const DacColour& dac, ColourMode mode);

// Every cell of `terminal`: the screen's cells at their place from `origin` (1-based), the
// border colour around them. Blank glyphs are compared by background only.
void ExpectShows(const VirtualTerminal& terminal,
                 const DisplayFrame& frame,
                 ColourMode mode,
                 int origin_column,
                 int origin_row);

// The machine's screen and colours as they stand.
DisplayFrame FrameOf(const Machine& machine);
