// The show's board on the page: an empty block here, which the page fills with the board's
// bytes before the show starts, as bbsad-make fills a program's block in its file.

#include "show/board_block.h"

extern const BoardBlock kBoard = {};
