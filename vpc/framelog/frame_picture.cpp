/*
 * Turns a display frame into the fields of a JSON object, leaving the braces to the caller. One
 * template does the writing through `+=` alone, so a std::string and the fixed buffer share the
 * same code. A loaded font goes in as a checksum fed glyph by glyph, while colours and cells are
 * written out in full as lower-case hex.
 */
#include "vpc/framelog/frame_picture.h"

namespace {

constexpr char kHex[] = "0123456789abcdef";

template <typename Out>
void AppendHexByte(uint8_t value, Out& out) {
  out += kHex[value >> 4];
  out += kHex[value & 0x0F];
}

// Without std::to_string, whose formatting would double the page's share of this file.
template <typename Out>
void AppendNumber(int value, Out& out) {
  // Higher digits go out first: 132 recurses with 13, then 1, and writes 1, 3, 2 on the way back.
  // A negative value would give characters below '0'.
  if (value >= 10) {
    AppendNumber(value / 10, out);
  }
  out += static_cast<char>('0' + value % 10);
}

}  // namespace

uint32_t FrameLogCrc32(uint32_t crc, const uint8_t* bytes, std::size_t count) {
  // Undoes the last call's final inversion, so that calls in a row give the sum of the joined
  // bytes. A new sum starts from 0.
  crc = ~crc;
  for (std::size_t i = 0; i < count; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) {
      // The subtraction gives all ones when the low bit is set and zero otherwise, which applies
      // the polynomial without a branch.
      crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
  }
  return ~crc;
}

void AppendFrameLogHex32(uint32_t value, std::string& out) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    AppendHexByte(static_cast<uint8_t>(value >> shift), out);
  }
}

namespace {

uint32_t FontCrc(const DisplayFrame& frame) {
  uint32_t crc = 0;
  const auto lines = static_cast<std::size_t>(frame.character_height);
  for (int glyph = 0; glyph < LoadedFont::kGlyphs; ++glyph) {
    const auto g = static_cast<std::size_t>(glyph);
    // The flag is summed as well, so the same shape loaded at another character number changes the
    // result.
    const uint8_t loaded = frame.font->loaded.test(g) ? 1 : 0;
    crc = FrameLogCrc32(crc, &loaded, 1);
    if (loaded != 0) {
      crc = FrameLogCrc32(crc, frame.font->glyphs[g].data(), lines);
    }
  }
  return crc;
}

// Into a std::string or a FramePictureBuffer alike.
template <typename Out>
void WritePicture(const DisplayFrame& frame, bool font, Out& out) {
  out += "\"columns\":";
  AppendNumber(frame.columns, out);
  out += ",\"rows\":";
  AppendNumber(frame.rows, out);
  out += ",\"blink\":";
  out += frame.blink_enabled ? "true" : "false";
  // The glyphs a program loaded, on the lines the cell shows; "rom" when it loaded none.
  out += ",\"font\":\"";
  // FontCrc follows the font pointer unchecked, so null has to be ruled out here first.
  if (!font || frame.font == nullptr || frame.font->loaded.none()) {
    out += "rom";
  } else {
    const uint32_t crc = FontCrc(frame);
    for (int shift = 24; shift >= 0; shift -= 8) {
      AppendHexByte(static_cast<uint8_t>(crc >> shift), out);
    }
  }
  out += "\",\"colours\":\"";
  for (const DacColour& colour : frame.text_colours) {
    AppendHexByte(colour.red, out);
    AppendHexByte(colour.green, out);
    AppendHexByte(colour.blue, out);
  }
  out += "\",\"cells\":\"";
  const int count = frame.columns * frame.rows;
  for (int i = 0; i < count; ++i) {
    const ScreenCell& cell = frame.cells[static_cast<std::size_t>(i)];
    AppendHexByte(cell.character, out);
    AppendHexByte(cell.attribute, out);
  }
  out += '"';
}

}  // namespace

std::string FramePicture(const DisplayFrame& frame, bool font) {
  std::string out;
  // Holds an 80x25 screen without growing: 2000 cells take 8000 digits, 16 colours take 96, and
  // the labels fit in the rest.
  out.reserve(8200);
  WritePicture(frame, font, out);
  return out;
}

// The pointer returned leads into this object, and the next Write overwrites its text.
const char* FramePictureBuffer::Write(const DisplayFrame& frame, bool font) {
  used_ = 0;
  WritePicture(frame, font, *this);
  text_[used_] = '\0';
  return text_.data();
}

FramePictureBuffer& FramePictureBuffer::operator+=(char c) {
  // Keeps one place back for Write's NUL; characters that no longer fit are dropped.
  if (used_ + 1 < text_.size()) {
    text_[used_++] = c;
  }
  return *this;
}

FramePictureBuffer& FramePictureBuffer::operator+=(const char* text) {
  while (*text != '\0') {
    *this += *text++;
  }
  return *this;
}
