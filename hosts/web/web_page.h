#pragma once

// The advert as one self-contained web page: the HTML with its script and audio worklet,
// the show's WebAssembly module with the board's block put in, the module, the font and a
// still of the advert, each packed as base64 (gzip first where that helps; the browser
// unpacks them with its DecompressionStream). Nothing is fetched when the page runs.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "board/board.h"

namespace web_page {
// page.html, page.js, worklet.js (generated from hosts/web/page).
extern const char* const kTemplate[];
// The show's module as the build leaves it beside bbsad-make.
constexpr const char* kShowFile = "bbsad.wasm";
}  // namespace web_page

struct WebPageInputs {
  std::vector<uint8_t> show;  // bbsad.wasm
  BoardBytes block{};         // the board block the show carries
  std::vector<uint8_t> module;
  // The advert's own 8x16 glyphs (empty for none): the show reads them from its program file
  // just before the module, as from the made program.
  std::vector<uint8_t> advert_font;
  std::vector<uint8_t> font;  // the console's 8x16 PSF1 font, plain or gzip
  std::string title;
};

// What each part of a page costs in its bytes, packed as the page carries it.
struct WebPageSizes {
  std::size_t show = 0;    // the show's WebAssembly module
  std::size_t board = 0;   // the board's block: the advert and the texts
  std::size_t module = 0;  // with the advert's own font, when it has one
  std::size_t font = 0;
  std::size_t still = 0;
  std::size_t page = 0;  // HTML, script and worklet
  std::size_t total = 0;
};

struct WebPage {
  std::string html;
  WebPageSizes sizes;
};

// Throws BoardError when the show is no WebAssembly module or the font no 8x16 PSF1 font.
WebPage BuildWebPage(const WebPageInputs& inputs, const std::string& show_name);

// gzip of `bytes`, the best compression.
std::vector<uint8_t> Gzip(std::span<const uint8_t> bytes);
std::string Base64(std::span<const uint8_t> bytes);
