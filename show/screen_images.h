#pragma once

// The two full-screen pictures of the strobe: the advertisement, the board's constant image,
// and the shade screen, drawn once on the console's screen and captured.

#include "show/board_block.h"

inline constexpr const CellImage& AdvertScreen = kBoard.advert;
extern CellImage ShadeScreen;

// Copies the image as one block to the colour text screen at B800:0000, whatever the mode.
void ShowScreenImage(const CellImage& image);
// Leaves the console's screen as 27 rows of shade characters written through it would, in
// one scroll at most, with the cursor where they would leave it, and captures the screen.
void DrawShadeScreen();

void ResetScreenImages();
