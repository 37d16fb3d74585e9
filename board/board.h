#pragma once

// A board: the folder a sysop fills with an advert, a module and a texts file, read into
// what the show carries, and the carrying itself: the board block in a finished program.
//
//   BOARD-DIR/
//     advert.ans | advert.bin | advert.xb   the advert (exactly one of them)
//     music.mod                             the module
//     texts.txt                             the message and the closing line

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "board/art.h"
#include "board/board_texts.h"
#include "board/module_check.h"
#include "show/board_block.h"

struct BoardSources {
  std::filesystem::path directory;  // may be empty when every part is given on its own
  std::optional<std::filesystem::path> art;
  std::optional<std::filesystem::path> module;
  std::optional<std::string> message;  // UTF-8, given whole
  std::optional<std::string> closing;
  int rows_from = 1;     // first row of the art the show carries, 1-based
  int columns_from = 1;  // its first column
};

struct Board {
  Art art;
  std::string art_name;
  CellImage advert{};
  BoardTexts texts;
  std::vector<uint8_t> module;
  std::string module_name;
  std::string texts_name;  // empty when both texts were given on the command line
  ModuleFacts module_facts;
  std::vector<std::string> warnings;  // the art's, and the window's
};

// The most of each file a board is made from that is read: a file larger than its limit,
// and one that is not a regular file (a device, a FIFO), is refused before it is read.
constexpr std::size_t kArtFileLimit = 4 * 1024 * 1024;
constexpr std::size_t kTextsFileLimit = 64 * 1024;
constexpr std::size_t kProgramFileLimit = 256 * 1024 * 1024;

// The whole of the regular file at `path`, at most `limit` bytes; BoardError naming it.
// `what` says what the file is for ("a module"), for the refusal of one too large.
std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path,
                                   std::size_t limit,
                                   const char* what);

// The part of the art the show carries, as ReadArt keeps it: 25 rows and 80 columns.
ArtWindow AdvertArtWindow(const BoardSources& sources);

// The 25 rows of `art` from `rows_from` on, in the 80 columns it was read with (see
// AdvertArtWindow), as the show's image, with a warning for the rows and the columns left
// out and for anything on the message's row.
CellImage AdvertWindow(const Art& art,
                       int rows_from,
                       const std::string& name,
                       std::vector<std::string>& warnings);

// The advert art alone, found in `sources` (for --info and --preview).
std::filesystem::path ArtPath(const BoardSources& sources);
// Reads and checks every part; BoardError on the first refusal.
Board LoadBoard(const BoardSources& sources);

using BoardBytes = std::array<uint8_t, board_block::kBytes>;
// The block for `board`: texts scrambled, nothing but zeros past each text.
BoardBytes BuildBlock(const Board& board);

// Where the one board block of `program` starts; BoardError when there is none, more than
// one, or one of a version this reader does not know (1 and the current one it does).
// `name` names the file.
std::size_t FindBlock(std::span<const uint8_t> program, const std::string& name);
// The bytes a block of `version` takes in a program.
std::size_t BlockBytes(uint8_t version);

// The board a finished program carries: its block (a version 1 block as the current
// version, with nothing of the advert's look), its font (empty for none) and the module at
// its end. BoardError when there is no block, or no module where the block says.
struct CarriedBoard {
  BoardBytes block{};
  std::vector<uint8_t> font;
  std::vector<uint8_t> module;
};
CarriedBoard ReadCarriedBoard(std::span<const uint8_t> program, const std::string& name);

// `base` with its board replaced by `block`, then the board's `font` (empty for none) and
// `module` appended. When `base_has_module`, the base ends with its own board's font and
// module, which are dropped first. A base of block version 1 (an advert made before the
// art's look was carried) gets the block's version 1 fields: a palette or a font is then
// refused, iCE colours only warned of in `warnings`.
std::vector<uint8_t> MakeProgram(std::span<const uint8_t> base,
                                 bool base_has_module,
                                 const BoardBytes& block,
                                 std::span<const uint8_t> font,
                                 std::span<const uint8_t> module,
                                 const std::string& base_name,
                                 std::vector<std::string>& warnings);

// Writes `bytes` to `path` through a temporary file beside it, renamed when complete, so no
// partial output is ever left; executable when `executable`. `path` must be a new name or
// a regular file other than any of `inputs`.
void WriteFileAtomically(const std::filesystem::path& path,
                         std::span<const uint8_t> bytes,
                         bool executable,
                         std::span<const std::filesystem::path> inputs = {});
