#include "board/board.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "board/board_error.h"
#include "files/output_file.h"
#include "formats/module_format.h"
#include "screen/unscramble.h"
#include "show/message_scroller.h"

namespace fs = std::filesystem;

namespace {

// Both names must stay in lower case: InFolder lowers the names it finds in the folder but
// compares them with these as they are.
constexpr const char* kTextsFile = "texts.txt";
constexpr const char* kModuleFile = "music.mod";

// A cell the eye sees as empty on the black screen: a blank glyph on black, not blinking.
bool LooksEmpty(ScreenCell cell) {
  const bool blank_glyph = cell.character == ' ' || cell.character == 0 || cell.character == 0xFF;
  return blank_glyph && cell.Background() == 0 && !cell.Blink();
}

// Writes the scrambled text as its length byte and then its characters, so a text of 5 characters
// takes 6 bytes. The rest of the field is left alone, which in BuildBlock means it stays zero.
void PutText(const ShortString& text, BoardBytes& bytes, std::size_t offset) {
  const ShortString stored = ScrambleText(text);
  std::copy(stored.Raw(), stored.Raw() + 1 + stored.Length(),
            bytes.begin() + static_cast<std::ptrdiff_t>(offset));
}

// `name` in `directory`, matched without regard to case as DOS names were: a board copied
// from a DOS machine has MUSIC.MOD and TEXTS.TXT. The name as given when nothing matches.
fs::path InFolder(const fs::path& directory, const std::string& name) {
  // With an error code passed in, a folder that cannot be opened gives an empty loop instead of an
  // exception. The plain path is then returned, and the caller's attempt to read it reports the
  // trouble.
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory, error)) {
    std::string found = entry.path().filename().string();
    std::transform(found.begin(), found.end(), found.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Of several names that differ only in case, the first the directory lists is taken.
    if (found == name && entry.is_regular_file()) {
      return entry.path();
    }
  }
  return directory / name;
}

}  // namespace

ArtWindow AdvertArtWindow(const BoardSources& sources) {
  return ArtWindow{.first_row0 = sources.rows_from - 1,
                   .rows = TextScreen::kRows,
                   .first_column0 = sources.columns_from - 1,
                   .columns = TextScreen::kColumns};
}

CellImage AdvertWindow(const Art& art,
                       int rows_from,
                       const std::string& name,
                       std::vector<std::string>& warnings) {
  if (rows_from < 1 || rows_from > art.rows) {
    throw BoardError(name + ": --rows-from " + std::to_string(rows_from) +
                     " is outside the art's " + std::to_string(art.rows) + " rows");
  }
  const int first_column0 = art.kept.first_column0;
  if (first_column0 < 0 || first_column0 >= art.columns) {
    throw BoardError(name + ": --columns-from " + std::to_string(first_column0 + 1) +
                     " is outside the art's " + std::to_string(art.columns) + " columns");
  }
  if (art.columns > TextScreen::kColumns) {
    const int last_column = std::min(art.columns, first_column0 + TextScreen::kColumns);
    std::string left_out;
    if (first_column0 > 0) {
      left_out = first_column0 == 1 ? "1" : "1-" + std::to_string(first_column0);
    }
    if (last_column < art.columns) {
      left_out += (left_out.empty() ? "" : " and ") + std::to_string(last_column + 1) +
                  (last_column + 1 < art.columns ? "-" + std::to_string(art.columns) : "");
    }
    warnings.push_back(name + ": the art is " + std::to_string(art.columns) +
                       " columns wide; columns " + left_out +
                       " are left out (--columns-from N picks another 80)");
  }
  const int first0 = rows_from - 1;
  const int last0 = std::min(art.rows, first0 + TextScreen::kRows) - 1;
  if (first0 > 0 || last0 < art.rows - 1) {
    auto range = [](int first, int last) {
      return first == last ? std::to_string(first)
                           : std::to_string(first) + "-" + std::to_string(last);
    };
    std::vector<std::string> ranges;
    if (first0 > 0) {
      ranges.push_back(range(1, first0));
    }
    if (last0 < art.rows - 1) {
      ranges.push_back(range(last0 + 2, art.rows));
    }
    const bool one_row = ranges.size() == 1 && ranges[0].find('-') == std::string::npos;
    std::string dropped = one_row ? "row " + ranges[0] + " is" : "rows " + ranges[0];
    if (ranges.size() == 2) {
      dropped += " and " + ranges[1];
    }
    warnings.push_back(name + ": the art is " + std::to_string(art.rows) + " rows tall; " +
                       dropped + (one_row ? "" : " are") +
                       " left out (--rows-from N picks another 25)");
  }
  CellImage image;
  image.fill(art::kBlank);
  for (int row0 = first0; row0 <= last0; ++row0) {
    for (int column0 = 0; column0 < TextScreen::kColumns; ++column0) {
      image[static_cast<std::size_t>((row0 - first0) * TextScreen::kColumns + column0)] =
          art.At(row0, first_column0 + column0);
    }
  }
  int first_column = 0;
  int last_column = 0;
  for (int column0 = 0; column0 < TextScreen::kColumns; ++column0) {
    if (!LooksEmpty(
            image[static_cast<std::size_t>((kMessageRow - 1) * TextScreen::kColumns + column0)])) {
      first_column = first_column == 0 ? column0 + 1 : first_column;
      last_column = column0 + 1;
    }
  }
  if (first_column > 0) {
    warnings.push_back(name + ": row " + std::to_string(kMessageRow) + " has art in columns " +
                       std::to_string(first_column) + "-" + std::to_string(last_column) +
                       "; the message scrolls over it and wipes it");
  }
  if (std::all_of(image.begin(), image.end(), LooksEmpty)) {
    warnings.push_back(name +
                       ": the advert's 25 rows are blank; the show would present an "
                       "empty screen");
  }
  return image;
}

// A path given outright is used as it is. Otherwise the folder must hold exactly one regular file
// with the stem "advert", in any case, and an extension ArtFormatOf knows; none or several is an
// error, since choosing one would be a guess.
fs::path ArtPath(const BoardSources& sources) {
  if (sources.art) {
    return *sources.art;
  }
  std::vector<fs::path> found;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(sources.directory, error)) {
    std::string stem = entry.path().stem().string();
    std::transform(stem.begin(), stem.end(), stem.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (entry.is_regular_file() && ArtFormatOf(entry.path().filename().string()) &&
        stem == "advert") {
      found.push_back(entry.path());
    }
  }
  // Looked at before the count, or a folder that cannot be opened would be reported as one without
  // an advert.
  if (error) {
    throw BoardError(sources.directory.string() + ": cannot be read as a board folder (" +
                     error.message() + ")");
  }
  if (found.empty()) {
    throw BoardError(sources.directory.string() +
                     ": no advert.ans, advert.bin or advert.xb in the board folder");
  }
  if (found.size() > 1) {
    // Directory order is arbitrary; sorting makes the message name the same two files each time.
    std::sort(found.begin(), found.end());
    throw BoardError(sources.directory.string() + ": more than one advert (" +
                     found[0].filename().string() + ", " + found[1].filename().string() + ")");
  }
  return found.front();
}

Board LoadBoard(const BoardSources& sources) {
  Board board;
  const fs::path art_path = ArtPath(sources);
  board.art_name = art_path.string();
  const std::optional<ArtFormat> format = ArtFormatOf(art_path.filename().string());
  if (!format) {
    throw BoardError(board.art_name + ": not an advert format (.ans, .bin or .xb)");
  }
  board.art = ReadArt(ReadFileBytes(art_path, kArtFileLimit, "advert art"), *format, board.art_name,
                      AdvertArtWindow(sources));
  board.warnings = board.art.warnings;
  board.advert = AdvertWindow(board.art, sources.rows_from, board.art_name, board.warnings);

  const fs::path module_path = sources.module.value_or(InFolder(sources.directory, kModuleFile));
  board.module_name = module_path.string();
  board.module = ReadFileBytes(module_path, module_check::kMaxModuleBytes, "a module");
  board.module_facts = CheckModule(board.module, board.module_name);

  BoardTexts texts;
  const bool need_file = !sources.message || !sources.closing;
  if (need_file) {
    const fs::path texts_path = InFolder(sources.directory, kTextsFile);
    board.texts_name = texts_path.string();
    const std::vector<uint8_t> contents =
        ReadFileBytes(texts_path, kTextsFileLimit, "a texts file");
    texts = ReadTextsFile(
        std::string_view(reinterpret_cast<const char*>(contents.data()), contents.size()),
        texts_path.string());
  }
  if (sources.message) {
    const BoardTexts given = SplitMessage(ToCodePage437(*sources.message, "--message"),
                                          std::nullopt, texts.closing, "--message");
    texts.message_first = given.message_first;
    texts.message_second = given.message_second;
  }
  if (sources.closing) {
    texts.closing = ToCodePage437(*sources.closing, "--closing");
  }
  board.texts = texts;
  return board;
}

namespace {

// The block's marker, put together at run time: a program that reads other programs' blocks
// (the recorder) is itself one, and must carry the marker once, in its own block. Each byte
// is kept flipped, and a volatile flip undoes it, so the compiler cannot fold the marker
// back into a constant of its own.
std::array<uint8_t, 16> MarkerBytes() {
  constexpr std::array<uint8_t, 16> kFlipped = [] {
    std::array<uint8_t, 16> flipped = board_block::Marker();
    for (uint8_t& byte : flipped) {
      byte = static_cast<uint8_t>(~byte);
    }
    return flipped;
  }();
  static volatile uint8_t flip = 0xFF;
  std::array<uint8_t, 16> marker{};
  for (std::size_t i = 0; i < marker.size(); ++i) {
    // Flipping twice restores the byte: 0x42 is kept as 0xBD, and 0xBD ^ 0xFF is 0x42 again.
    marker[i] = static_cast<uint8_t>(kFlipped[i] ^ flip);
  }
  return marker;
}

}  // namespace

// Lays the board out as a block of the current version. The bytes start at zero, so a palette the
// art does not have and the unused ends of the texts are zero in the block.
BoardBytes BuildBlock(const Board& board) {
  using namespace board_block;
  BoardBytes bytes{};
  const std::array<uint8_t, 16> marker = MarkerBytes();
  std::copy(marker.begin(), marker.end(), bytes.begin());
  bytes[kVersionOffset] = kVersion;
  uint8_t flags = board.art.ice ? kIceColours : 0;
  if (board.art.palette) {
    flags |= kOwnPalette;
    std::copy(board.art.palette->begin(), board.art.palette->end(),
              bytes.begin() + static_cast<std::ptrdiff_t>(kPaletteOffset));
  }
  // Only the flag goes into the block. The glyphs travel outside it, between the program's image
  // and the module, where MakeProgram puts them.
  if (!board.art.font.empty()) {
    flags |= kOwnFont;
  }
  bytes[kFlagsOffset] = flags;
  const auto length = static_cast<uint32_t>(board.module.size());
  // Lowest byte first, whatever the host's own order: a length of 0x00012345 is stored as 45 23 01
  // 00.
  for (std::size_t i = 0; i < 4; ++i) {
    bytes[kModuleLengthOffset + i] = static_cast<uint8_t>(length >> (8 * i));
  }
  // Each cell takes two bytes, character then attribute, row by row; cell 80, the first of the
  // second row, starts 160 bytes into the field.
  for (std::size_t i = 0; i < board.advert.size(); ++i) {
    bytes[kAdvertOffset + 2 * i] = board.advert[i].character;
    bytes[kAdvertOffset + 2 * i + 1] = board.advert[i].attribute;
  }
  PutText(board.texts.message_first, bytes, kMessageFirstOffset);
  PutText(board.texts.message_second, bytes, kMessageSecondOffset);
  PutText(board.texts.closing, bytes, kClosingOffset);
  return bytes;
}

// Returns where the one block in `program` starts. On return its version is known to be 1 or the
// current one and the whole block lies inside the program, which CurrentBlock, CarriedStart and
// MakeProgram rely on when they index from the offset.
std::size_t FindBlock(std::span<const uint8_t> program, const std::string& name) {
  const std::array<uint8_t, 16> kMarker = MarkerBytes();
  auto found = std::search(program.begin(), program.end(), kMarker.begin(), kMarker.end());
  if (found == program.end()) {
    throw BoardError(name + ": no board block; not a bbsad program");
  }
  const auto offset = static_cast<std::size_t>(found - program.begin());
  // The search covers the rest of the program, appended data included. With two markers there
  // would be no telling which block the program reads, so neither is chosen.
  if (std::search(found + 1, program.end(), kMarker.begin(), kMarker.end()) != program.end()) {
    throw BoardError(name + ": more than one board block");
  }
  // Makes sure the version byte exists before it is read; the block's full size depends on it and
  // is checked below.
  if (program.size() - offset <= board_block::kVersionOffset) {
    throw BoardError(name + ": the board block is cut short");
  }
  const uint8_t version = program[offset + board_block::kVersionOffset];
  if (version != board_block::kVersion && version != board_block::kVersion1) {
    throw BoardError(name + ": a board block of version " + std::to_string(version) +
                     "; this bbsad-make writes versions 1 and " +
                     std::to_string(board_block::kVersion));
  }
  if (program.size() - offset < BlockBytes(version)) {
    throw BoardError(name + ": the board block is cut short");
  }
  return offset;
}

// Any version but 1 gets the current size, so the version should have passed FindBlock's check
// first.
std::size_t BlockBytes(uint8_t version) {
  return version == board_block::kVersion1 ? board_block::kVersion1Bytes : board_block::kBytes;
}

namespace {

// The block at `offset` of `program`, as the current version: a version 1 block's fields
// and nothing of the advert's look.
BoardBytes CurrentBlock(std::span<const uint8_t> program, std::size_t offset) {
  using namespace board_block;
  BoardBytes block{};
  const uint8_t version = program[offset + kVersionOffset];
  // A version 1 block is copied over the front of the current layout, its shared fields keeping
  // their offsets; the bytes beyond its end stay zero.
  std::copy_n(program.begin() + static_cast<std::ptrdiff_t>(offset), BlockBytes(version),
              block.begin());
  if (version == kVersion1) {
    block[kVersionOffset] = kVersion;
    block[kFlagsOffset] = 0;
  }
  return block;
}

// Where the font (or, with none, the module) carried at the end of `program` starts, its
// board block `block` at `offset`.
std::size_t CarriedStart(std::span<const uint8_t> program,
                         std::size_t offset,
                         const BoardBytes& block,
                         const std::string& name) {
  using namespace board_block;
  BoardBlock fields{};
  std::memcpy(&fields, block.data(), sizeof fields);
  const auto length = static_cast<std::size_t>(static_cast<uint32_t>(fields.ModuleLength()));
  const std::size_t font = fields.Has(kOwnFont) ? kFontBytes : 0;
  if (length + font > program.size() - offset - BlockBytes(program[offset + kVersionOffset])) {
    throw BoardError(name + ": shorter than its board block says it is (no module at its end)");
  }
  const std::size_t start = program.size() - length - font;
  // Cutting a program that has no module would cut its code: look before cutting.
  const std::span<const uint8_t> tail = program.subspan(start + font);
  if (tail.size() < static_cast<std::size_t>(module_format::kPatternsOffset) ||
      !module_format::FourChannelSignature(tail.data() + module_format::kSignatureOffset)) {
    throw BoardError(name +
                     ": does not end with its module (stripped or cut short; a program as the "
                     "linker made it is given to bbsad-make with --image)");
  }
  return start;
}

}  // namespace

// Takes the block, font and module out of a finished program. The block comes back in the current
// version's layout even from a version 1 program, so it can be handed to MakeProgram as it is.
CarriedBoard ReadCarriedBoard(std::span<const uint8_t> program, const std::string& name) {
  const std::size_t offset = FindBlock(program, name);
  CarriedBoard board;
  board.block = CurrentBlock(program, offset);
  const std::size_t start = CarriedStart(program, offset, board.block, name);
  // Must come to the same font size as in CarriedStart, or the split between font and module would
  // shift.
  const std::size_t font = (board.block[board_block::kFlagsOffset] & board_block::kOwnFont) != 0
                               ? board_block::kFontBytes
                               : 0;
  board.font.assign(program.begin() + static_cast<std::ptrdiff_t>(start),
                    program.begin() + static_cast<std::ptrdiff_t>(start + font));
  board.module.assign(program.begin() + static_cast<std::ptrdiff_t>(start + font), program.end());
  return board;
}

// Makes a new program from `base`: its old font and module cut off, its block overwritten in
// place, the new font and module appended. The block's font flag and module length must describe
// the `font` and `module` passed with it; that is not checked here, and a mismatch makes a later
// CarriedStart count back to the wrong place.
std::vector<uint8_t> MakeProgram(std::span<const uint8_t> base,
                                 bool base_has_module,
                                 const BoardBytes& block,
                                 std::span<const uint8_t> font,
                                 std::span<const uint8_t> module,
                                 const std::string& base_name,
                                 std::vector<std::string>& warnings) {
  using namespace board_block;
  const std::size_t offset = FindBlock(base, base_name);
  const uint8_t version = base[offset + kVersionOffset];
  BoardBytes written = block;
  if (version == kVersion1) {
    // A program made before the advert's look was carried knows only version 1's fields.
    if ((block[kFlagsOffset] & (kOwnPalette | kOwnFont)) != 0) {
      throw BoardError(base_name +
                       ": a program of an older make (board block version 1), which cannot "
                       "show the art's own palette and font; make the advert from this bbsad");
    }
    if ((block[kFlagsOffset] & kIceColours) != 0) {
      warnings.push_back(base_name +
                         ": a program of an older make (board block version 1), which blinks "
                         "the art's iCE colours");
    }
    // The base's code expects its own version, so the block is marked as version 1 again, undoing
    // what CurrentBlock or BuildBlock set.
    written[kVersionOffset] = kVersion1;
    written[kFlagsOffset] = 0;
  }
  // A base without a module is kept whole; CarriedStart would refuse it for lacking one at its
  // end.
  const std::size_t image_bytes =
      base_has_module ? CarriedStart(base, offset, CurrentBlock(base, offset), base_name)
                      : base.size();
  std::vector<uint8_t> program(base.begin(),
                               base.begin() + static_cast<std::ptrdiff_t>(image_bytes));
  // The base's version decides how much is written. A version 1 program has only the shorter
  // block, and copying the current size would overwrite whatever follows it.
  std::copy(written.begin(), written.begin() + static_cast<std::ptrdiff_t>(BlockBytes(version)),
            program.begin() + static_cast<std::ptrdiff_t>(offset));
  // Font before module, the order CarriedStart and ReadCarriedBoard count on.
  program.insert(program.end(), font.begin(), font.end());
  program.insert(program.end(), module.begin(), module.end());
  return program;
}

// Checks the target against the inputs before anything is written, and commits only after all the
// bytes are in the temporary file. An OutputError is passed on as a BoardError with the same text,
// so callers have one kind of error to handle.
void WriteFileAtomically(const fs::path& path,
                         std::span<const uint8_t> bytes,
                         bool executable,
                         std::span<const fs::path> inputs) {
  try {
    output_file::CheckTarget(path, inputs);
    TemporaryFile file(path);
    file.Write(bytes);
    file.Commit(executable);
  } catch (const OutputError& error) {
    throw BoardError(error.what());
  }
}
