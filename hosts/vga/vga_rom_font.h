#pragma once

// The glyphs of the IBM VGA's character generator, built into the program: the VGA ROM's
// 8x16 font for 25 rows and the 8x8 font for 50 rows (the CGA's, which the VGA's follows
// but for 7 glyphs: 0x05, 0x06, 0x0F, '2', ';', 'S' and 0xED). The build draws them from
// the outlines of Debian's fonts-pc (tools/make_vga_font.cpp); no font file is read when
// the picture is drawn.

#include "hosts/vga/vga_glyphs.h"

const VgaFonts& RomVgaFonts();
