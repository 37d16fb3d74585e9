// bbsad-make: a sysop's board folder into a self-contained advert, the same program as
// bbsad with another board block and another module at its end. Every refusal is one line
// on standard error and a non-zero exit, and no output file is left half written.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/board.h"
#include "board/board_error.h"
#include "files/output_file.h"
#include "files/program_info.h"
#include "hosts/terminal/screen_renderer.h"
#include "hosts/terminal/terminal_colour.h"
#include "hosts/terminal/terminal_sequences.h"
#include "hosts/terminal/terminfo.h"
#include "hosts/terminal/tty.h"
#include "hosts/web/web_page.h"
#include "os/process.h"
#include "tools/make_page.h"
#include "vpc/parts/vga_dac.h"

namespace fs = std::filesystem;

namespace {

// Turns the command line into one Options value and runs one of three jobs with it: Info, Preview
// or Make, asked for in that order, so --info wins over --preview. Parse settles which
// combinations are allowed before the jobs start, and they lean on that: Make dereferences the
// output path without a check. Make loads the board, checks a base program and writes the advert,
// or builds a web page instead; Info and Preview only read, both through ReadArtFile. Trouble
// travels as exceptions that main turns into exit codes, except that Info catches BoardError part
// by part and goes on.
constexpr int kRefused = 1;
constexpr int kUsage = 2;
// Bounds each wait for a key in Preview, so that its loop comes round to the terminal's events
// even when nothing is typed.
constexpr int kPollMs = 50;

// Must end in a newline: --help and the usage error in main both print it as it stands and add
// none.
constexpr const char* kUsageText =
    "usage: bbsad-make BOARD-DIR -o OUT [--art FILE] [--module FILE] [--message TEXT]\n"
    "                  [--closing TEXT] [--rows-from N] [--columns-from N]\n"
    "                  [--program FILE | --image FILE] [--dos | --html]\n"
    "       bbsad-make --info BOARD-DIR|ART-FILE [--rows-from N] [--columns-from N]\n"
    "       bbsad-make --preview BOARD-DIR|ART-FILE [--rows-from N] [--columns-from N]\n"
    "The made advert is the program FILE (by default the bbsad that came with bbsad-make)\n"
    "with the board's art, texts and module in place of its own. --image names a program as\n"
    "the linker made it, with no module at its end. --dos makes the DOS advert, from the\n"
    "BBSAD.EXE that came with bbsad-make unless --program or --image names another. --html\n"
    "makes one self-contained web page that plays the show, from the board or from the made\n"
    "advert --program names; --info tells the size of the board's page.\n"
    "--help shows this text, --version the version.\n";

// What Parse hands to the jobs. An empty optional means the option was not given; program and
// image are never both set once Parse has returned.
struct Options {
  BoardSources sources;
  std::optional<fs::path> output;
  std::optional<fs::path> program;
  std::optional<fs::path> image;
  bool info = false;
  bool preview = false;
  bool dos = false;
  bool html = false;
};

// Kept apart from BoardError so that main can add the usage text and return kUsage. It is a
// std::exception too, so its handler has to stand before the general one.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The loop only records what it meets, and the checks after it judge the whole set, so the order
// of the options does not matter; an option given twice keeps its last value. --help and --version
// are the exception: they exit from inside the loop, before anything to their right is looked at.
Options Parse(int argc, char** argv) {
  Options options;
  std::optional<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Takes the next argument whatever it looks like, so "--message -x" gives the message "-x".
    // Moving i on keeps the loop from reading the value again as an option.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        throw UsageError(std::string(arg) + " needs a value");
      }
      return argv[++i];
    };
    if (arg == "-o" || arg == "--output") {
      options.output = value();
    } else if (arg == "--art") {
      options.sources.art = value();
    } else if (arg == "--module") {
      options.sources.module = value();
    } else if (arg == "--message") {
      options.sources.message = value();
    } else if (arg == "--closing") {
      options.sources.closing = value();
    } else if (arg == "--program") {
      options.program = value();
    } else if (arg == "--image") {
      options.image = value();
    } else if (arg == "--rows-from" || arg == "--columns-from") {
      const bool rows = arg == "--rows-from";
      const std::string number = value();
      char* end = nullptr;
      const long n = std::strtol(number.c_str(), &end, 10);
      // strtol stops at the first character it cannot use: "12x" leaves end on the x and is
      // refused, and "0" fails the lower bound. An empty string would leave end on its terminator,
      // hence the separate test.
      if (number.empty() || *end != '\0' || n < 1 ||
          n > (rows ? art::kMaxRows : art::kMaxColumns)) {
        throw UsageError(std::string(arg) + " takes a " + (rows ? "row" : "column") +
                         " number from 1, not \"" + number + "\"");
      }
      (rows ? options.sources.rows_from : options.sources.columns_from) = static_cast<int>(n);
    } else if (arg == "--dos") {
      options.dos = true;
    } else if (arg == "--html") {
      options.html = true;
    } else if (arg == "--info") {
      options.info = true;
    } else if (arg == "--preview") {
      options.preview = true;
    } else if (arg == "-h" || arg == "--help") {
      std::fputs(kUsageText, stdout);
      std::exit(0);
    } else if (arg == "--version") {
      program_info::PrintVersion("bbsad-make");
      std::exit(0);
    } else if (!arg.empty() && arg[0] == '-') {
      // A lone "-" ends here too, and a folder whose name starts with a dash has to be written as
      // "./-name".
      throw UsageError("unknown option " + std::string(arg));
    } else if (positional) {
      throw UsageError("one board folder at a time (" + *positional + ", " + std::string(arg) +
                       ")");
    } else {
      positional = std::string(arg);
    }
  }
  if (options.program && options.image) {
    throw UsageError("--program and --image name the same thing; give one");
  }
  if (options.html && (options.dos || options.image)) {
    throw UsageError("--html makes a page, not a program: it takes neither --dos nor --image");
  }
  if (positional) {
    // A file given where the folder goes is the art alone, for --info and --preview.
    std::error_code error;
    // A path that does not exist is no directory either, so with --info or --preview it is taken
    // as the art and refused later, when the art is looked for. It replaces the file of an --art
    // given beside it.
    if (!fs::is_directory(*positional, error) && (options.info || options.preview)) {
      options.sources.art = fs::path(*positional);
    } else {
      options.sources.directory = *positional;
    }
  }
  // These two write no file, so they leave before the checks on -o and on the parts.
  if (options.info || options.preview) {
    if (!positional && !options.sources.art) {
      throw UsageError("--info and --preview need a board folder or an art file");
    }
    return options;
  }
  if (!options.output) {
    throw UsageError("no output file (-o OUT)");
  }
  // A made advert already carries its board, so this form needs no folder and has to return before
  // the check for missing parts.
  if (options.html && options.program) {
    if (positional) {
      throw UsageError(
          "--html makes the page of a board folder or of the advert --program "
          "names, not of both");
    }
    return options;
  }
  // Without a folder there is nothing to fall back on: --art, --module and --message without
  // --closing are still refused.
  const bool all_parts = options.sources.art && options.sources.module && options.sources.message &&
                         options.sources.closing;
  if (!positional && !all_parts) {
    throw UsageError("no board folder, and not every part given on its own");
  }
  return options;
}

fs::path DefaultProgram(bool dos) {
  // The pointer from c_str may belong to a temporary string, which lives only to the end of this
  // expression; do not move it into a variable of its own.
  return program_info::FindPart(dos ? "BBSAD.EXE" : host_process::ProgramFileName("bbsad").c_str());
}

// Compares the files themselves, not the spelling of their paths, so a link or a relative path
// still matches. A file that cannot be looked up counts as different instead of throwing.
bool SameFile(const fs::path& a, const fs::path& b) {
  std::error_code error;
  return fs::equivalent(a, b, error) && !error;
}

// The program the advert is made from must be the kind asked for. Its module's size needs
// no check of its own: the module check's limit is what conventional memory holds beside
// the DOS show.
bool IsWindowsProgram(const std::vector<uint8_t>& base) {
  constexpr std::size_t kNewHeaderOffset = 0x3C;  // where an MZ header keeps the PE header's place
  // Has to come first: it makes bytes 0x3C to 0x3F readable, and it keeps the unsigned base.size()
  // - 4 below from wrapping round.
  if (base.size() < kNewHeaderOffset + 4 || base[0] != 'M' || base[1] != 'Z') {
    return false;
  }
  // The offset is stored low byte first: 80 01 00 00 gives 0x80 | 0x100 = 0x180. The top byte is
  // widened before its shift, since as an int a value of 0x80 or more would run into the sign bit.
  const std::size_t at = base[kNewHeaderOffset] | base[kNewHeaderOffset + 1] << 8 |
                         base[kNewHeaderOffset + 2] << 16 |
                         static_cast<std::size_t>(base[kNewHeaderOffset + 3]) << 24;
  // The bound is tested before any byte is read. In a file of 100 bytes an offset of 96 reads
  // bytes 96 to 99, and 97 is already refused.
  return at <= base.size() - 4 && base[at] == 'P' && base[at + 1] == 'E' && base[at + 2] == 0 &&
         base[at + 3] == 0;
}

// With dos set, only an MZ file that is not a Windows program passes. Without it only such a file
// is turned away, so Linux and Windows programs go through alike.
void CheckProgram(const std::vector<uint8_t>& base, const fs::path& path, bool dos) {
  if (SameFile(path, host_process::OwnProgram())) {
    throw BoardError(path.string() + ": bbsad-make itself, not an advert to start from");
  }
  // A Windows program starts with an MZ header too, but its header leads on to "PE\0\0":
  // it is filled in like any other advert.
  const bool mz = base.size() >= 2 && base[0] == 'M' && base[1] == 'Z' && !IsWindowsProgram(base);
  if (dos && !mz) {
    throw BoardError(path.string() +
                     (IsWindowsProgram(base) ? ": a Windows program, not the DOS one"
                                             : ": not the DOS program (no MZ header)") +
                     "; --dos takes BBSAD.EXE");
  }
  if (!dos && mz) {
    throw BoardError(path.string() + ": a DOS program; give --dos to make a DOS advert from it");
  }
}

// Warnings go to standard error and change neither the exit code nor the work that follows.
void Warn(const std::vector<std::string>& warnings) {
  for (const std::string& warning : warnings) {
    std::fprintf(stderr, "bbsad-make: warning: %s\n", warning.c_str());
  }
}

// Everything is loaded, checked and built in memory first, and the output is written last, so a
// refusal on the way leaves an existing output file untouched.
int Make(const Options& options) {
  if (options.html) {
    const WebPage page = MakePage(options.sources, options.program);
    std::vector<fs::path> inputs;
    if (options.program) {
      inputs.push_back(*options.program);
    }
    // The directory is empty when the page comes from a made advert or from parts given one by
    // one; joining it then would name a music.mod in the current folder.
    if (!options.sources.directory.empty()) {
      inputs.push_back(options.sources.directory / "music.mod");
    }
    WriteFileAtomically(
        *options.output,
        std::span(reinterpret_cast<const uint8_t*>(page.html.data()), page.html.size()), false,
        inputs);
    return 0;
  }
  const Board board = LoadBoard(options.sources);
  // Shown before the base program is read, so the board's warnings are seen even if that program
  // is then refused.
  Warn(board.warnings);
  // --image comes first, then --program, then the program found by DefaultProgram; Parse has
  // already refused the first two together.
  const fs::path base_path =
      options.image.value_or(options.program.value_or(DefaultProgram(options.dos)));
  const std::vector<uint8_t> base = ReadFileBytes(base_path, kProgramFileLimit, "a program");
  CheckProgram(base, base_path, options.dos);
  std::vector<std::string> warnings;
  // The second argument tells whether the base ends in a module to be replaced; a program named
  // with --image has none.
  const std::vector<uint8_t> made =
      MakeProgram(base, !options.image, BuildBlock(board), board.art.font, board.module,
                  base_path.string(), warnings);
  Warn(warnings);
  // Whatever the output is, it must not be one of the files the advert was made from.
  std::vector<fs::path> inputs = {fs::path(board.art_name), fs::path(board.module_name), base_path};
  if (!board.texts_name.empty()) {
    inputs.emplace_back(board.texts_name);
  }
  WriteFileAtomically(*options.output, made, true, inputs);
  return 0;
}

const char* FormatName(ArtFormat format) {
  // There is no default case, so a compiler that checks enum switches can point here when a format
  // is added.
  switch (format) {
    case ArtFormat::kAnsi:
      return "ANSI";
    case ArtFormat::kBinaryText:
      return "binary text";
    case ArtFormat::kXBin:
      return "XBin";
  }
  return "";
}

// The format is settled by the file's name alone, before its contents are read. Info and Preview
// both come through here and so accept the same files.
Art ReadArtFile(const fs::path& path, const BoardSources& sources) {
  const std::optional<ArtFormat> format = ArtFormatOf(path.filename().string());
  if (!format) {
    throw BoardError(path.string() + ": not an advert format (.ans, .bin or .xb)");
  }
  return ReadArt(ReadFileBytes(path, kArtFileLimit, "advert art"), *format, path.string(),
                 AdvertArtWindow(sources));
}

// Each part is reported on its own, so one bad part does not hide what the others hold.
int Info(const Options& options) {
  // Nothing sets this back to 0, so one refused part decides the exit code however the later ones
  // fare.
  int status = 0;
  // A refusal is printed on standard output among the results, after any lines the part had
  // already printed. Only BoardError is held here; other exceptions leave Info and end in main.
  auto part = [&](const char* what, auto&& report) {
    try {
      report();
    } catch (const BoardError& error) {
      std::printf("%s: refused: %s\n", what, error.what());
      status = kRefused;
    }
  };
  part("art", [&] {
    const fs::path path = ArtPath(options.sources);
    const Art art = ReadArtFile(path, options.sources);
    std::printf("art: %s, %s, %d rows\n", path.string().c_str(), FormatName(art.format), art.rows);
    if (art.sauce) {
      // The record's text is the art's maker's: its control bytes are shown, never sent.
      std::printf("  title: %s\n  author: %s\n  group: %s\n",
                  VisibleCp437(art.sauce->title).c_str(), VisibleCp437(art.sauce->author).c_str(),
                  VisibleCp437(art.sauce->group).c_str());
      for (const std::string& comment : art.sauce->comments) {
        std::printf("  comment: %s\n", VisibleCp437(comment).c_str());
      }
    } else {
      std::printf("  no SAUCE record\n");
    }
    if (art.ice) {
      std::printf("  iCE colours (bright backgrounds, no blink): set by %s\n",
                  art.ice_source.c_str());
    }
    if (art.palette) {
      std::printf("  palette: its own 16 colours; the show and the terminal use them\n");
    }
    if (!art.font.empty()) {
      std::printf(
          "  font: its own 8x16 font; DOS, the window and the recorder draw it, the door "
          "loads it into callers' terminals that take fonts (the CTerm family), other "
          "terminals keep code page 437's glyphs\n");
    }
    // A copy, because art is const and AdvertWindow adds its own warnings to the list.
    std::vector<std::string> warnings = art.warnings;
    const CellImage window = AdvertWindow(art, options.sources.rows_from, path.string(), warnings);
    // A board's callers often have 24 rows (SyncTERM's status line takes the 25th).
    int first_column = 0;
    // Both columns count from 1, which leaves 0 free to mean that nothing has been found yet.
    int last_column = 0;
    // Walks the last row of the 80 by 25 window, cells 1920 to 1999.
    for (int column0 = 0; column0 < TextScreen::kColumns; ++column0) {
      const ScreenCell cell = window[static_cast<std::size_t>(
          (TextScreen::kRows - 1) * TextScreen::kColumns + column0)];
      // Space, 0 and 0xFF all draw as an empty cell in code page 437.
      const bool blank = cell.character == ' ' || cell.character == 0 || cell.character == 0xFF;
      // An empty character still shows its background: a space with attribute 0x17 counts, as 0x17
      // >> 4 is 1, and one with 0x07 does not.
      if (!blank || (cell.attribute >> 4) != 0) {
        // Set once and then kept, while last_column moves with each find: art at column0 9 and 69
        // is reported as columns 10-70.
        first_column = first_column == 0 ? column0 + 1 : first_column;
        last_column = column0 + 1;
      }
    }
    if (first_column > 0) {
      warnings.push_back(path.string() + ": row 25 has art in columns " +
                         std::to_string(first_column) + "-" + std::to_string(last_column) +
                         "; a caller whose terminal has 24 rows does not see it");
    }
    for (const std::string& warning : warnings) {
      std::printf("  warning: %s\n", warning.c_str());
    }
  });
  // With the art alone there is no folder to take the other parts from, so the report ends here.
  if (options.sources.directory.empty()) {
    return status;
  }
  part("module", [&] {
    // --module takes the place of the folder's music.mod here, while the texts below are always
    // read from the folder's texts.txt.
    const fs::path path = options.sources.module.value_or(options.sources.directory / "music.mod");
    const std::vector<uint8_t> module =
        ReadFileBytes(path, module_check::kMaxModuleBytes, "a module");
    const ModuleFacts facts = CheckModule(module, path.string());
    std::printf("module: %s, \"%s\", %s, %d positions, %d patterns, %d instruments, %zu bytes\n",
                path.string().c_str(), VisibleCp437(facts.title).c_str(),
                VisibleCp437(facts.signature).c_str(), facts.song_length, facts.patterns,
                facts.instruments_used, module.size());
  });
  part("texts", [&] {
    const fs::path path = options.sources.directory / "texts.txt";
    const std::vector<uint8_t> contents = ReadFileBytes(path, kTextsFileLimit, "a texts file");
    const BoardTexts texts = ReadTextsFile(
        std::string_view(reinterpret_cast<const char*>(contents.data()), contents.size()),
        path.string());
    std::printf("texts: %s, message %d characters (stored as %d + %d), closing %d characters\n",
                path.string().c_str(), texts.message_first.Length() + texts.message_second.Length(),
                texts.message_first.Length(), texts.message_second.Length(),
                texts.closing.Length());
  });
  part("web page", [&] {
    // The whole page is built just to measure it, and nothing is written.
    const WebPage page = MakePage(options.sources, options.program);
    const WebPageSizes& size = page.sizes;
    std::printf(
        "web page: %zu bytes (show %zu, board %zu, module %zu, font %zu, still %zu, page and "
        "script %zu)\n",
        size.total, size.show, size.board, size.module, size.font, size.still, size.page);
  });
  return status;
}

// The advert as the show puts it up in a terminal: its own palette or the reference one
// through the standard attribute mapping, its iCE colours, code page 437's glyphs, drawn by
// the terminal host's renderer. Waits for a key and takes it.
int Preview(const Options& options) {
  const fs::path path = ArtPath(options.sources);
  const Art art = ReadArtFile(path, options.sources);
  std::vector<std::string> warnings = art.warnings;
  const CellImage image = AdvertWindow(art, options.sources.rows_from, path.string(), warnings);
  // Printed while the normal screen is still up; after the switch to the alternate screen they
  // would land on top of the advert.
  Warn(warnings);
  TerminalSize window;
  if (!StandardStreamsAreTerminal(window)) {
    throw BoardError("--preview draws into a terminal; its standard input or output is not one");
  }
  // Checked only at the start. A terminal made smaller later is redrawn at its new size, not
  // refused.
  if (window.columns < TextScreen::kColumns || window.rows < TextScreen::kRows) {
    throw BoardError("--preview: the terminal is " + std::to_string(window.columns) +
                     " columns by " + std::to_string(window.rows) +
                     " rows; the advert needs at least 80 by 25");
  }
  DisplayFrame frame;
  std::copy(image.begin(), image.end(), frame.cells.begin());
  // The art's palette is a flat list of red, green and blue: colour 5 sits at 15, 16 and 17. Art
  // without one gets the standard colours through the text registers.
  for (std::size_t colour = 0; colour < 16; ++colour) {
    frame.text_colours[colour] =
        art.palette ? DacColour{(*art.palette)[3 * colour], (*art.palette)[3 * colour + 1],
                                (*art.palette)[3 * colour + 2]}
                    : EgaColour(kTextColourRegister[colour]);
  }
  // The top bit of an attribute means either blink or a bright background; iCE art uses it for the
  // background, so blinking must be off.
  frame.blink_enabled = !art.ice;
  const char* colorterm = std::getenv("COLORTERM");
  const char* term = std::getenv("TERM");
  // getenv gives null for an unset variable, and a std::string must not be built from null.
  const std::string term_name = term == nullptr ? "" : term;
  ScreenRenderer renderer(DetectColourMode(colorterm == nullptr ? "" : colorterm, term_name,
                                           TerminfoSaysTrueColour(term_name)));
  Tty tty(1, 0);  // standard output and input
  if (!tty.Begin()) {
    throw BoardError("--preview cannot read the terminal's modes");
  }
  // Given back by the terminal's owner on every way out: the end, a signal, a crash.
  tty.SetCrashRestore(std::string(seq::kResetPen) + std::string(seq::kShowCursor) +
                      std::string(seq::kLeaveAltScreen));
  // The first draw sends these sequences ahead of the frame in the same write; draw then empties
  // the buffer, so they go out once.
  std::string out(seq::kEnterAltScreen);
  out += seq::kHideCursor;
  auto draw = [&] {
    // Asked anew for each draw, so that a redraw after a resize uses the new size.
    const TerminalSize size = tty.Size();
    renderer.SetTerminalSize(size.columns, size.rows);
    renderer.Render(frame, out);
    tty.Write(out);
    out.clear();
  };
  draw();
  // Only looks whether a key is there and leaves it unread, for TakeLoneKey to deal with after the
  // loop.
  while (!tty.InputPending()) {
    const TerminalEvents events = tty.TakeEvents();
    if (events.terminate != 0) {
      // Leaves the loop instead of returning, so that tty.End still runs.
      break;
    }
    if (events.resized || events.continued) {
      // After a resize or a stop the screen may no longer hold what was last drawn, so the
      // renderer must not count on it and the frame is drawn afresh.
      renderer.Invalidate();
      draw();
    }
    tty.WaitForInput(std::chrono::milliseconds(kPollMs));
  }
  // A lone key is taken, so that it does not land at the prompt; more waiting (a paste,
  // keys typed ahead, a key's escape sequence) is left whole for the shell, as the show
  // leaves its keys.
  tty.TakeLoneKey();
  // Comes after the key is taken, since from here on the terminal is the shell's again.
  tty.End();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Set up before anything else, so that a signal arriving during a write finds the clean-up in
  // place.
  output_file::CleanUpOnEndingSignals("bbsad-make");
  try {
    const Options options = Parse(argc, argv);
    if (options.info) {
      return Info(options);
    }
    if (options.preview) {
      return Preview(options);
    }
    return Make(options);
  } catch (const UsageError& error) {
    std::fprintf(stderr, "bbsad-make: %s\n%s", error.what(), kUsageText);
    return kUsage;
  } catch (const BoardError& error) {
    std::fprintf(stderr, "bbsad-make: %s\n", error.what());
    return kRefused;
  } catch (const std::exception& error) {
    // Catches what is neither a usage error nor a refusal, such as a failed allocation or a
    // filesystem error, so that it too ends in a message and kRefused.
    std::fprintf(stderr, "bbsad-make: %s\n", error.what());
    return kRefused;
  }
}
