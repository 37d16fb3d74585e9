#pragma once

// The two full-screen pictures of the strobe: the advertisement, the board's constant image,
// and the shade screen, drawn through the console once and captured.

#include "show/board_block.h"

inline constexpr const CellImage& AdvertScreen = kBoard.advert;
extern CellImage ShadeScreen;

// Copies the image as one block to the colour text screen at B800:0000, whatever the mode.
void ShowScreenImage(const CellImage& image);
// Writes 27 rows of shade characters through the console and captures the screen.
void DrawShadeScreen();

void ResetScreenImages();
