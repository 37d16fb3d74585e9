#pragma once

// The two full-screen pictures of the strobe: the advertisement, a constant image, and
// the shade screen, drawn through the console once and captured.

#include <array>

#include "pc/screen_cell.h"

using CellImage = std::array<ScreenCell, TextScreen::kCells>;
static_assert(sizeof(CellImage) == TextScreen::kImageBytes);

extern const CellImage AdvertScreen;
extern CellImage ShadeScreen;

// Copies the image as one block to the colour text screen at B800:0000, whatever the mode.
void ShowScreenImage(const CellImage& image);
// Writes 27 rows of shade characters through the console and captures the screen.
void DrawShadeScreen();

void ResetScreenImages();
