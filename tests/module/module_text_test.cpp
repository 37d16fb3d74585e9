// The text the tune's tracks are written in, read into note cells.

#include "tools/module_text.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

using module_format::Cell;
using module_text::Drum;
using module_text::ParseTrack;
using module_text::Track;

// Notes, chords and continued rows without a drum are expected to fit this number. The kit uses 1
// and 3 instead, so a cell that took its instrument from the wrong source shows up in the
// comparison.
constexpr uint8_t kTrackInstrument = 5;
// The symbol is a single character matched by case, and the note comes from the kit, not the text:
// 'K' gives period 428 and 'h' gives 214, an octave higher.
constexpr std::array<Drum, 2> kKit = {{
    {.symbol = 'K', .note_index = module_format::NoteIndex(2, 0), .instrument = 1},
    {.symbol = 'h', .note_index = module_format::NoteIndex(3, 0), .instrument = 3},
}};

// `first_rows` followed by empty rows up to a whole track.
std::string Padded(const std::string& first_rows, int count) {
  // The caller must say how many rows the text already holds, since nothing here counts them. A
  // wrong count gives a track of the wrong length, which the fault cases below use on purpose.
  std::string text = first_rows;
  for (int row = count; row < module_format::kRows; ++row) {
    text += " .";
  }
  return text;
}

// Each case lists the cells for its first rows only; the rest of the track must come out empty.
TEST(ModuleText, RowTokensBecomeCells) {
  struct Case {
    const char* name;
    std::string rows;  // the first rows of the track
    std::vector<Cell> cells;
  };
  // In the chord parameters the two digits are semitones above the root: 0x37 is a minor chord (3
  // and 7), 0x47 a major one (4 and 7). A "~" repeats the effect and parameter of the row before
  // but leaves period and instrument at 0. The "|" takes no row: seven tokens in the last case
  // make six cells. There "=" becomes effect 0xC with parameter 0, which sets the volume to zero.
  const Case cases[] = {
      {.name = "notes at both ends of the table, sharps and empty rows",
       .rows = "C-1 . B-3 C#2 A#1",
       .cells = {{.period = 856, .instrument = kTrackInstrument},
                 {},
                 {.period = 113, .instrument = kTrackInstrument},
                 {.period = 404, .instrument = kTrackInstrument},
                 {.period = 480, .instrument = kTrackInstrument}}},
      {.name = "chords are octave-1 roots held as arpeggios",
       .rows = "Am F C#m ~",
       .cells = {{.period = 508, .instrument = kTrackInstrument, .effect = 0, .parameter = 0x37},
                 {.period = 640, .instrument = kTrackInstrument, .effect = 0, .parameter = 0x47},
                 {.period = 808, .instrument = kTrackInstrument, .effect = 0, .parameter = 0x37},
                 {.effect = 0, .parameter = 0x37}}},
      {.name = "drums bring their own note and instrument",
       .rows = "K h/C20",
       .cells = {{.period = 428, .instrument = 1},
                 {.period = 214, .instrument = 3, .effect = 0xC, .parameter = 0x20}}},
      {.name = "effects on notes, alone, continued, and silence",
       .rows = "G-2/F06 /443 ~ ~ = | E-1/a0f",
       .cells =
           {{.period = 285, .instrument = kTrackInstrument, .effect = 0xF, .parameter = 0x06},
            {.effect = 4, .parameter = 0x43},
            {.effect = 4, .parameter = 0x43},
            {.effect = 4, .parameter = 0x43},
            {.effect = 0xC, .parameter = 0},
            {.period = 678, .instrument = kTrackInstrument, .effect = 0xA, .parameter = 0x0F}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Track track;
    std::string error;
    // The number of expected cells doubles as the row count for the padding, so a case must list
    // one cell for each row its text describes.
    ASSERT_TRUE(ParseTrack(Padded(c.rows, static_cast<int>(c.cells.size())), kTrackInstrument, kKit,
                           track, error))
        << error;
    for (size_t row = 0; row < track.size(); ++row) {
      // Past the listed cells a default Cell is expected, which catches an effect or instrument
      // carried over into the padding.
      const Cell expected = row < c.cells.size() ? c.cells[row] : Cell{};
      EXPECT_EQ(track[row], expected) << "row " << row;
    }
  }
}

// The error is searched for a fragment rather than compared whole, so the wording around it can
// change without breaking these cases.
TEST(ModuleText, FaultsNameTheRowAndTheToken) {
  struct Case {
    const char* name;
    std::string text;
    std::string error_holds;
  };
  // Rows are counted from 0, so the second token is row 1. The last two cases pass a wrong count
  // to get a wrong length: an empty text counted as one row leaves 63, and two rows counted as one
  // make 65.
  const Case cases[] = {
      {.name = "no such note letter", .text = Padded(". H-1", 2), .error_holds = "row 1 \"H-1\""},
      {.name = "octave above the table", .text = Padded("C-4", 1), .error_holds = "row 0"},
      {.name = "octave below the table", .text = Padded("C-0", 1), .error_holds = "row 0"},
      {.name = "sharp past B", .text = Padded("B#1", 1), .error_holds = "row 0"},
      {.name = "drum missing from the kit", .text = Padded("S", 1), .error_holds = "kit"},
      {.name = "chord with an effect", .text = Padded("Am/C20", 1), .error_holds = "chord"},
      {.name = "short effect", .text = Padded("C-1/C2", 1), .error_holds = "effect"},
      {.name = "effect not hexadecimal", .text = Padded("/C2G", 1), .error_holds = "effect"},
      {.name = "continuing with nothing to continue",
       .text = Padded("C-1 ~", 2),
       .error_holds = "row 1"},
      {.name = "continuing on the first row", .text = Padded("~", 1), .error_holds = "row 0"},
      {.name = "a row short", .text = Padded("", 1), .error_holds = "63 rows"},
      {.name = "a row over", .text = Padded(". .", 1), .error_holds = "more than 64"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Track track;
    std::string error;
    EXPECT_FALSE(ParseTrack(c.text, kTrackInstrument, kKit, track, error));
    EXPECT_NE(error.find(c.error_holds), std::string::npos) << error;
  }
}

}  // namespace
