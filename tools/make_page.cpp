/*
 * Gathers what a web page needs and hands it to BuildWebPage. The block, module, advert font and
 * title come either from a finished program file or from a board's sources; both routes fill the
 * same WebPageInputs, so the show and the VGA font are added the same way after either.
 */
#include "tools/make_page.h"

#include <cstdio>
#include <string>
#include <vector>

#include "board/board.h"
#include "board/module_check.h"
#include "board/sauce.h"
#include "files/program_info.h"
#include "hosts/vga/vga_font.h"
#include "hosts/vga/vga_rom_font.h"
#include "hosts/web/web_page.h"

namespace fs = std::filesystem;

WebPage MakePage(const BoardSources& sources, const std::optional<fs::path>& program) {
  WebPageInputs inputs;
  // A board directory wins over `program`, which is read only when the directory is empty.
  if (program && sources.directory.empty()) {
    const CarriedBoard carried = ReadCarriedBoard(
        ReadFileBytes(*program, kProgramFileLimit, "a program"), program->string());
    inputs.block = carried.block;
    inputs.advert_font = carried.font;
    inputs.module = carried.module;
    CheckModule(inputs.module, program->string() + " (its module)");
    inputs.title = program->filename().string();
  } else {
    const Board board = LoadBoard(sources);
    for (const std::string& warning : board.warnings) {
      std::fprintf(stderr, "bbsad-make: warning: %s\n", warning.c_str());
    }
    inputs.block = BuildBlock(board);
    inputs.module = board.module;
    inputs.advert_font = board.art.font;
    // A missing or empty SAUCE title falls back to the folder's name: boards/demo gives "demo".
    inputs.title = board.art.sauce && !board.art.sauce->title.empty()
                       ? VisibleCp437(board.art.sauce->title)
                       : fs::absolute(sources.directory).filename().string();
  }
  const fs::path show = program_info::FindPart(web_page::kShowFile);
  inputs.show = ReadFileBytes(show, kProgramFileLimit, "the web page's show");
  inputs.font = Psf1Bytes(RomVgaFonts().font_8x16);
  return BuildWebPage(inputs, show.string());
}
