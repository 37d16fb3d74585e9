#include "hosts/record/ans_file.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "board/art.h"
#include "board/sauce.h"
#include "hosts/door/cterm_font.h"
#include "hosts/vga/vga_picture.h"

namespace {

constexpr int kColumns = TextScreen::kColumns;
constexpr int kRows = TextScreen::kRows;
constexpr uint64_t kRefreshHz = 70;

// A sequence that changes nothing on the screen, sent to let time pass: save the cursor.
constexpr std::string_view kIdle = "\x1b[s";

// Bytes a terminal takes as controls, not glyphs, and what the file draws for them.
constexpr std::array<std::pair<uint8_t, uint8_t>, 8> kControlGlyphs = {{
    {0x00, 0x20},  // a blank either way
    {0x07, 0xF9},  // bullet: the small bullet
    {0x08, 0xDB},  // inverse bullet: a block
    {0x09, 0x6F},  // circle: o
    {0x0A, 0xDB},  // inverse circle: a block
    {0x0D, 0x0E},  // quaver: the pair of quavers
    {0x1A, 0x10},  // arrow right: the triangle right
    {0x1B, 0x11},  // arrow left: the triangle left
}};

uint8_t Drawable(uint8_t character) {
  for (const auto& [control, glyph] : kControlGlyphs) {
    if (character == control) {
      return glyph;
    }
  }
  return character;
}

// The PC's colour order against ANSI's: red and blue change places, yellow and cyan.
constexpr std::array<int, 8> kAnsiColour = {0, 4, 2, 6, 1, 5, 3, 7};

// What the caller's terminal shows and where its pen and cursor are, as far as the file
// has drawn it.
struct Terminal {
  std::array<ScreenCell, TextScreen::kCells> cells{};
  std::array<AnsiColour, 16> colours{};
  uint8_t pen = 0x07;
  bool ice = false;          // bit 7 the bright background (CSI ?33h), not blink
  bool colours_set = false;  // an OSC 4 has been sent
  // The program's own font, loaded into the terminal and shown; none: the terminal's.
  std::shared_ptr<const LoadedFont> font;
  std::optional<int> cursor;  // cell index; none after the last column, where terminals differ
};

constexpr int kLastCell = TextScreen::kCells - 1;

// The frame's cell as the file draws it: the characters terminals take as controls replaced,
// and the bottom right cell, which cannot be written without scrolling the screen of a
// terminal that wraps at once, erased: a blank in the cell's colours.
ScreenCell Wanted(const DisplayFrame& frame, int index) {
  const ScreenCell cell = frame.cells[static_cast<std::size_t>(index)];
  return {.character = index == kLastCell ? uint8_t{' '} : Drawable(cell.character),
          .attribute = cell.attribute};
}

std::array<AnsiColour, 16> ColoursOf(const DisplayFrame& frame) {
  std::array<AnsiColour, 16> colours{};
  for (std::size_t c = 0; c < colours.size(); ++c) {
    const Rgb8 rgb = DacToRgb8(frame.text_colours[c]);
    colours[c] = {.red = rgb.red, .green = rgb.green, .blue = rgb.blue};
  }
  return colours;
}

class Encoder {
 public:
  explicit Encoder(Terminal& terminal) : terminal_(terminal) {}

  // The bytes that take the terminal from what it shows to `frame`; all of its cells when
  // `whole`.
  std::string To(const DisplayFrame& frame, bool whole) {
    out_.clear();
    if (terminal_.ice == frame.blink_enabled) {
      // iCE colours, the attribute controller's blinking off: the same attribute bytes,
      // bit 7 read as the bright background.
      // With the blink-off mode beside it, for the terminals that keep blinking otherwise.
      out_ += frame.blink_enabled ? "\x1b[?33l\x1b[?35l" : "\x1b[?33h\x1b[?35h";
      terminal_.ice = !frame.blink_enabled;
    }
    Font(frame);
    Colours(ColoursOf(frame));
    for (int index = 0; index < TextScreen::kCells; ++index) {
      const ScreenCell wanted = Wanted(frame, index);
      if (whole || !(terminal_.cells[static_cast<std::size_t>(index)] == wanted)) {
        Cell(index, wanted);
      }
    }
    return out_;
  }

 private:
  void Colours(const std::array<AnsiColour, 16>& colours) {
    std::string changes;
    for (std::size_t c = 0; c < colours.size(); ++c) {
      if (colours[c] == terminal_.colours[c]) {
        continue;
      }
      char entry[32];
      std::snprintf(entry, sizeof entry, ";%d;rgb:%02x/%02x/%02x",
                    kAnsiColour[c & 7] | static_cast<int>(c & 8), colours[c].red, colours[c].green,
                    colours[c].blue);
      changes += entry;
      terminal_.colours[c] = colours[c];
    }
    if (!changes.empty()) {
      // From the top left: a renderer of still pictures that knows no OSC draws it as
      // text there, and the file's last frame, drawn whole, covers it again.
      MoveTo(0);
      out_ += "\x1b]4" + changes + "\x1b\\";
      terminal_.colours_set = true;
      // Where that renderer has left its cursor is not where a terminal has.
      terminal_.cursor.reset();
    }
  }

  // A loaded 8x16 font goes to the CTerm family's last slot, there being no terminal to ask
  // which are free; the file loads it again only when it changes.
  void Font(const DisplayFrame& frame) {
    const bool own =
        frame.font && frame.character_height == cterm_font::kLines && frame.font->loaded.all();
    if (!own) {
      if (terminal_.font) {
        AppendCtermFontSelect(0, out_);
        terminal_.font = nullptr;
      }
      return;
    }
    if (terminal_.font && terminal_.font->glyphs == frame.font->glyphs) {
      return;
    }
    // From the top left, as the palette: a still picture's renderer draws it as text there.
    MoveTo(0);
    AppendCtermFontLoad(*frame.font, cterm_font::kLastSlot, out_);
    AppendCtermFontSelect(cterm_font::kLastSlot, out_);
    terminal_.cursor.reset();
    terminal_.font = frame.font;
  }

  void Cell(int index, ScreenCell cell) {
    MoveTo(index);
    Pen(cell.attribute);
    terminal_.cells[static_cast<std::size_t>(index)] = cell;
    if (index == kLastCell) {
      out_ += "\x1b[K";  // erased in the pen's colours; the cursor stays
      return;
    }
    out_ += static_cast<char>(cell.character);
    // After the last column some terminals have moved to the next row and some wait.
    terminal_.cursor = (index + 1) % kColumns == 0 ? std::nullopt : std::optional<int>(index + 1);
  }

  void MoveTo(int index) {
    if (terminal_.cursor == index) {
      return;
    }
    const int row = index / kColumns;
    const int column = index % kColumns;
    char move[32];  // room for two ints of any size
    if (terminal_.cursor && *terminal_.cursor / kColumns == row &&
        *terminal_.cursor % kColumns < column) {
      const int ahead = column - *terminal_.cursor % kColumns;
      std::snprintf(move, sizeof move, ahead == 1 ? "\x1b[C" : "\x1b[%dC", ahead);
    } else if (column == 0) {
      std::snprintf(move, sizeof move, "\x1b[%dH", row + 1);
    } else {
      std::snprintf(move, sizeof move, "\x1b[%d;%dH", row + 1, column + 1);
    }
    out_ += move;
    terminal_.cursor = index;
  }

  // SGR for `attribute` from the pen as it is. Bold and blink go off only with a reset.
  void Pen(uint8_t attribute) {
    const uint8_t pen = terminal_.pen;
    if (pen == attribute) {
      return;
    }
    const bool bright = (attribute & 0x08) != 0;
    const bool blink = (attribute & 0x80) != 0;
    const int foreground = attribute & 0x07;
    const int background = (attribute >> 4) & 0x07;
    const bool reset = ((pen & 0x08) != 0 && !bright) || ((pen & 0x80) != 0 && !blink);
    const uint8_t from = reset ? 0x07 : pen;
    std::string parameters;
    auto add = [&parameters](int p) {
      parameters += (parameters.empty() ? "" : ";") + std::to_string(p);
    };
    if (reset) {
      add(0);
    }
    if (bright && (from & 0x08) == 0) {
      add(1);
    }
    if (blink && (from & 0x80) == 0) {
      add(5);
    }
    if (foreground != (from & 0x07)) {
      add(30 + kAnsiColour[static_cast<std::size_t>(foreground)]);
    }
    if (background != ((from >> 4) & 0x07)) {
      add(40 + kAnsiColour[static_cast<std::size_t>(background)]);
    }
    out_ += "\x1b[" + parameters + "m";
    terminal_.pen = attribute;
  }

  Terminal& terminal_;
  std::string out_;
};

uint64_t RefreshUs(uint64_t frame) {
  return frame * 1'000'000 / kRefreshHz;
}

}  // namespace

AnsFile MakeAnsFile(const ShowRecording& recording, const char* date) {
  const uint64_t frames = recording.frames.Frames();
  if (frames == 0) {
    throw RecordError("the show has no frames to write");
  }
  // The frame the still shows: the last refresh before the key went in.
  const uint64_t last =
      std::min(std::max<uint64_t>(vga_timing::RefreshAtOrAfter(recording.key_us), 1), frames) - 1;
  return MakeAnsFile([&](uint64_t k) { return recording.frames.Frame(k); }, last, date);
}

AnsFile MakeAnsFile(const std::function<DisplayFrame(uint64_t)>& frame_at,
                    uint64_t last_frame,
                    const char* date) {
  AnsFile file;
  file.last_frame = last_frame;
  std::string bytes;
  char speed[16];
  std::snprintf(speed, sizeof speed, "\x1b[0;%d*r", ans_file::kSpeedNumber);
  // A renderer that knows no speed sequence reads on to the next final letter it knows; the
  // idle sequence right after it is that letter, and harmless.
  bytes += speed;
  bytes += kIdle;
  const std::size_t paced_from = bytes.size();
  const uint64_t speed_bps = ansi::kLineSpeeds[ans_file::kSpeedNumber];
  // When the terminal has shown the first `length` bytes.
  auto shown_us = [&](std::size_t length) {
    return static_cast<uint64_t>(length - paced_from) * ansi::kBitsPerCharacter * 1'000'000 /
           speed_bps;
  };
  auto duration_us = [&](std::size_t count) {
    return static_cast<uint64_t>(count) * ansi::kBitsPerCharacter * 1'000'000 / speed_bps;
  };

  // A cleared screen in the default pen, the cursor hidden, as the show keeps it.
  bytes += "\x1b[0m\x1b[2J\x1b[?25l";
  Terminal terminal;
  terminal.cells.fill({.character = ' ', .attribute = 0x07});
  // Unlike any colour: the first frame sets all sixteen, whatever the caller's were.
  terminal.colours.fill({.red = 1, .green = 2, .blue = 3});

  std::optional<uint64_t> drawn;  // the last frame drawn
  while (!drawn || *drawn < file.last_frame) {
    const uint64_t now_us = shown_us(bytes.size());
    // The newest frame due by now; when none is newer than the last drawn, the next one,
    // drawn so that it is complete when it is due.
    const uint64_t due = std::min(vga_timing::RefreshAtOrAfter(now_us + 1) - 1, file.last_frame);
    const bool late = !drawn || due > *drawn;
    const uint64_t target = late ? due : *drawn + 1;
    Terminal after = terminal;
    const std::string change = Encoder(after).To(frame_at(target), false);
    if (!late) {
      const uint64_t start_us =
          RefreshUs(target) - std::min(RefreshUs(target), duration_us(change.size()));
      if (start_us > now_us) {
        const uint64_t idle =
            (start_us - now_us) * speed_bps / (ansi::kBitsPerCharacter * 1'000'000) / kIdle.size();
        for (uint64_t i = 0; i < idle; ++i) {
          bytes += kIdle;
        }
      }
    }
    bytes += change;
    terminal = after;
    drawn = target;
    if (!change.empty() || target == file.last_frame) {
      file.shown.push_back({.frame = target, .end = bytes.size()});
    }
  }

  const DisplayFrame last = frame_at(file.last_frame);
  // The last frame once more, whole: unchanged on a terminal, and what a renderer of still
  // pictures (which draws every frame over the one before) shows, whatever it made of the
  // sequences it does not know.
  // The terminal's own colours and font back first, from the top left as the palette's
  // changes go (the whole frame covers them on a renderer that draws them as text).
  if (terminal.colours_set || terminal.font) {
    bytes += "\x1b[H";
    bytes += terminal.colours_set ? "\x1b]104\x1b\\" : "";
    if (terminal.font) {
      AppendCtermFontSelect(0, bytes);
    }
    terminal.cursor.reset();  // where a renderer of the text has left it
  }
  bytes += Encoder(terminal).To(last, true);
  // The board's next screen at the terminal's own speed, with its cursor.
  bytes += "\x1b[0;0*r";
  bytes += kIdle;
  bytes += terminal.ice ? "\x1b[?33l\x1b[?35l\x1b[?25h" : "\x1b[?25h";

  Sauce sauce;
  sauce.title = ans_file::kTitle;
  sauce.date = date;
  sauce.file_size = static_cast<uint32_t>(bytes.size());
  sauce.data_type = sauce::kDataTypeCharacter;
  sauce.file_type = sauce::kFileTypeAnsiMation;
  sauce.info1 = kColumns;
  sauce.info2 = kRows;
  sauce.flags = sauce::kFlagNineDotLetters | sauce::kFlagLegacyAspect;
  // For renderers of the last frame alone.
  sauce.ice = !last.blink_enabled;
  sauce.font = "IBM VGA";
  file.bytes.assign(bytes.begin(), bytes.end());
  const std::vector<uint8_t> record = SauceBytes(sauce);
  file.bytes.insert(file.bytes.end(), record.begin(), record.end());
  return file;
}
