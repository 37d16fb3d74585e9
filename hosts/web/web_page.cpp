#include "hosts/web/web_page.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "board/board_error.h"
#include "hosts/vga/vga_font.h"
#include "hosts/vga/vga_picture.h"
#include "vpc/parts/display.h"

namespace {

// Indices into web_page::kTemplate, so the order must stay that of the generated array: page,
// script, worklet.
enum TemplatePart { kHtml, kScript, kWorklet };

constexpr int kGzipWindowBits = 15 + 16;  // zlib's deflate with a gzip wrapper
constexpr int kAnyWindowBits = 15 + 32;   // inflate that takes zlib or gzip
// Bounds what Gunzip unpacks, 262144 bytes, not the packed input; a font that comes plain does not
// pass this check.
constexpr size_t kMaxFontBytes = 256 * 1024;

// Unpacks in one inflate call into a fixed buffer, so a small packed input cannot grow without
// limit. The buffer is one byte over the limit: a font of 262145 bytes can still end its stream
// properly, and only the size test then turns it away.
std::vector<uint8_t> Gunzip(std::span<const uint8_t> bytes, const std::string& name) {
  z_stream stream{};
  if (inflateInit2(&stream, kAnyWindowBits) != Z_OK) {
    throw BoardError(name + ": cannot be unpacked");
  }
  std::vector<uint8_t> out(kMaxFontBytes + 1);
  stream.next_in = const_cast<Bytef*>(bytes.data());
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = inflate(&stream, Z_FINISH);
  const size_t produced = out.size() - stream.avail_out;
  // Freed before the checks, so the throw below leaks no zlib state.
  inflateEnd(&stream);
  if (result != Z_STREAM_END || produced > kMaxFontBytes) {
    throw BoardError(name + ": not a whole gzip file of a console font");
  }
  out.resize(produced);
  return out;
}

struct PngSink {
  std::vector<uint8_t> bytes;
};

// libpng hands over the file in pieces of its own choosing, so each call appends to what is there.
extern "C" void WriteToSink(png_structp png, png_bytep data, png_size_t length) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  sink->bytes.insert(sink->bytes.end(), data, data + length);
}
// Does nothing, as the bytes are already in memory, but must be passed: given no flush function
// libpng uses its own, which takes the io pointer for a FILE.
extern "C" void FlushSink(png_structp) {}

struct PaletteImage {
  const std::vector<uint8_t>& dots;  // packed rows
  const std::vector<png_color>& palette;
  int depth;
  size_t row_bytes;
  int width;
};

// Apart from its caller, so that libpng's longjmp on an error clobbers nothing that lives on.
std::vector<uint8_t> EncodePalettePng(const PaletteImage& image) {
  PngSink sink;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    throw BoardError("the page's still cannot be made");
  }
  png_set_write_fn(png, &sink, WriteToSink, FlushSink);
  png_set_compression_level(png, Z_BEST_COMPRESSION);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), VgaImage::kHeight, image.depth,
               PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, image.palette.data(), static_cast<int>(image.palette.size()));
  png_write_info(png, info);
  for (int y = 0; y < VgaImage::kHeight; ++y) {
    png_write_row(png, image.dots.data() + static_cast<size_t>(y) * image.row_bytes);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return std::move(sink.bytes);
}

// A palette PNG of the picture: the text screen has at most 16 colours, so four bits a dot.
std::vector<uint8_t> IndexedPng(const VgaImage& image) {
  std::map<uint32_t, uint8_t> index;
  std::vector<png_color> palette;
  const int width = image.width;
  std::vector<uint8_t> dots(static_cast<size_t>(width * VgaImage::kHeight));
  for (size_t i = 0; i < dots.size(); ++i) {
    const uint8_t* p = &image.rgb[i * 3];
    const uint32_t key = static_cast<uint32_t>(p[0] << 16 | p[1] << 8 | p[2]);
    auto [at, added] = index.try_emplace(key, static_cast<uint8_t>(palette.size()));
    if (added) {
      palette.push_back(png_color{p[0], p[1], p[2]});
    }
    dots[i] = at->second;
  }
  const int depth = palette.size() <= 16 ? 4 : 8;
  const size_t row_bytes = static_cast<size_t>((width * depth + 7) / 8);
  std::vector<uint8_t> packed(row_bytes * VgaImage::kHeight);
  for (int y = 0; y < VgaImage::kHeight; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint8_t dot = dots[static_cast<size_t>(y * width + x)];
      uint8_t& byte =
          packed[static_cast<size_t>(y) * row_bytes + static_cast<size_t>(depth == 4 ? x / 2 : x)];
      byte = depth == 8 ? dot : static_cast<uint8_t>(byte | (x % 2 == 0 ? dot << 4 : dot));
    }
  }
  const PaletteImage out{
      .dots = packed, .palette = palette, .depth = depth, .row_bytes = row_bytes, .width = width};
  return EncodePalettePng(out);
}

// The advert as the show puts it up: its cells in its own palette or the reference one,
// with its iCE colours and font, no cursor.
VgaImage AdvertStill(const BoardBytes& block, const VgaFonts& fonts, bool eight_dot_cells) {
  DisplayFrame frame;
  for (int i = 0; i < TextScreen::kCells; ++i) {
    frame.cells[static_cast<size_t>(i)] =
        ScreenCell{.character = block[board_block::kAdvertOffset + 2 * static_cast<size_t>(i)],
                   .attribute = block[board_block::kAdvertOffset + 2 * static_cast<size_t>(i) + 1]};
  }
  const uint8_t flags = block[board_block::kFlagsOffset];
  for (size_t colour = 0; colour < 16; ++colour) {
    const uint8_t* own = &block[board_block::kPaletteOffset + 3 * colour];
    frame.text_colours[colour] = (flags & board_block::kOwnPalette) != 0
                                     ? DacColour{own[0], own[1], own[2]}
                                     : EgaColour(kTextColourRegister[colour]);
  }
  frame.blink_enabled = (flags & board_block::kIceColours) == 0;
  frame.cursor.visible = false;
  frame.eight_dot_cells = eight_dot_cells;
  VgaImage image;
  DrawVgaPicture(frame, fonts, 0, image);
  return image;
}

std::string HtmlEscaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

std::vector<uint8_t> Gzip(std::span<const uint8_t> bytes) {
  z_stream stream{};
  deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, kGzipWindowBits, 9, Z_DEFAULT_STRATEGY);
  // deflateBound needs the stream already set up, since the bound depends on its settings. With
  // room for the worst case, one deflate call can take the whole input.
  std::vector<uint8_t> out(deflateBound(&stream, static_cast<uLong>(bytes.size())) + 32);
  stream.next_in = const_cast<Bytef*>(bytes.data());
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(out.size() - stream.avail_out);
  deflateEnd(&stream);
  return out;
}

std::string Base64(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  // Three bytes make four digits; missing bytes count as zero and their digits become '='. The two
  // bytes 0x4D 0x61 form the group 0x4D6100 and give "TWE=".
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const uint32_t b0 = bytes[i];
    const uint32_t b1 = i + 1 < bytes.size() ? bytes[i + 1] : 0;
    const uint32_t b2 = i + 2 < bytes.size() ? bytes[i + 2] : 0;
    const uint32_t group = b0 << 16 | b1 << 8 | b2;
    out += kDigits[group >> 18 & 63];
    out += kDigits[group >> 12 & 63];
    out += i + 1 < bytes.size() ? kDigits[group >> 6 & 63] : '=';
    out += i + 2 < bytes.size() ? kDigits[group & 63] : '=';
  }
  return out;
}

WebPage BuildWebPage(const WebPageInputs& inputs, const std::string& show_name) {
  if (inputs.show.size() < 8 || std::memcmp(inputs.show.data(), "\0asm", 4) != 0) {
    throw BoardError(show_name + ": not a WebAssembly module");
  }
  const bool packed_font =
      inputs.font.size() >= 2 && inputs.font[0] == 0x1F && inputs.font[1] == 0x8B;
  const std::vector<uint8_t> font_bytes =
      packed_font ? Gunzip(inputs.font, "the console font") : inputs.font;
  VgaFonts fonts;
  try {
    fonts.font_8x16 = ParsePsf1(font_bytes, 16, "the console font");
  } catch (const FontError& error) {
    throw BoardError(error.what());
  }
  // The page shows nothing in 50 rows; the 8x8 font stays out of it.
  const std::string show_text = Base64(Gzip(inputs.show));
  const std::string board_text = Base64(Gzip(inputs.block));
  if (!inputs.advert_font.empty() && inputs.advert_font.size() != board_block::kFontBytes) {
    throw BoardError("the advert's own font is not 256 glyphs of 16 lines");
  }
  // The show's program file: whatever of the board travels outside its block.
  std::vector<uint8_t> program = inputs.advert_font;
  program.insert(program.end(), inputs.module.begin(), inputs.module.end());
  const std::string module_text = Base64(Gzip(program));
  const std::string font_text = Base64(packed_font ? inputs.font : Gzip(inputs.font));
  if (!inputs.advert_font.empty()) {
    for (int glyph = 0; glyph < VgaFont::kGlyphs; ++glyph) {
      for (int line = 0; line < board_block::kFontHeight; ++line) {
        fonts.font_8x16.glyphs[static_cast<size_t>(glyph)][static_cast<size_t>(line)] =
            inputs.advert_font[static_cast<size_t>(glyph * board_block::kFontHeight + line)];
      }
    }
  }
  // An advert's own font shows in 8-dot cells, as the VGA shows it.
  const std::string still_text =
      Base64(IndexedPng(AdvertStill(inputs.block, fonts, !inputs.advert_font.empty())));

  WebPage page;
  // The template's places are filled in one pass over the template alone, so that a value
  // (a title of "@SHOW@") is never taken for a place to fill.
  const std::string script(web_page::kTemplate[kScript]);
  const std::string worklet(web_page::kTemplate[kWorklet]);
  const std::string title = HtmlEscaped(inputs.title);
  const std::pair<const char*, const std::string*> places[] = {
      {"@SCRIPT@", &script},       {"@WORKLET@", &worklet}, {"@TITLE@", &title},
      {"@STILL@", &still_text},    {"@SHOW@", &show_text},  {"@BOARD@", &board_text},
      {"@PROGRAM@", &module_text}, {"@FONT@", &font_text}};
  const std::string_view html = web_page::kTemplate[kHtml];
  std::size_t data_bytes = 0;
  for (std::size_t at = 0; at < html.size();) {
    const std::size_t place = html.find('@', at);
    const std::pair<const char*, const std::string*>* found = nullptr;
    if (place != std::string_view::npos) {
      for (const auto& entry : places) {
        if (html.substr(place, std::strlen(entry.first)) == entry.first) {
          found = &entry;
        }
      }
    }
    if (found == nullptr) {
      const std::size_t end = place == std::string_view::npos ? html.size() : place + 1;
      page.html.append(html.substr(at, end - at));
      at = end;
      continue;
    }
    page.html.append(html.substr(at, place - at));
    page.html += *found->second;
    if (found->second != &script && found->second != &worklet && found->second != &title) {
      data_bytes += found->second->size();
    }
    at = place + std::strlen(found->first);
  }
  page.sizes.page = page.html.size() - data_bytes;
  page.sizes.show = show_text.size();
  page.sizes.board = board_text.size();
  page.sizes.module = module_text.size();
  page.sizes.font = font_text.size();
  page.sizes.still = still_text.size();
  page.sizes.total = page.html.size();
  return page;
}
