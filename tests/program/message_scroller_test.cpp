// The scroller frame by frame: the row it writes at every wait, against the message slid
// in from the right and then rotated, for messages short and long and keys at chosen times.

#include "show/message_scroller.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "show/loop_counter.h"
#include "tests/program/program_harness.h"

namespace {

using program_test::ImageRowAttributes;
using program_test::ImageRowText;
using program_test::RunPiece;
using program_test::ScrollerFrames;
using program_test::ShowRecorder;

// Runs the scroller on a fresh virtual PC for each table entry, records the screen at each wait,
// and compares row 22 with text worked out separately. The first test takes its expected rows from
// ScrollerFrames and follows one call to the end: scroll frames, wipe, final screen, cursor, key
// tests and the unread key. The second checks single frames against rows written by hand, so an
// error shared by the scroller and the model would still show. The recorder must exist before the
// piece runs, since it supplies the keys and takes the frames.
constexpr int kRow = 22;
constexpr uint8_t kAttribute = 0x1C;  // light red on blue, as the caller sets it
// Neither the character nor the attribute occurs elsewhere in StartScreen, so a write that strays
// into column 80 cannot go unnoticed.
constexpr ScreenCell kColumn80Mark{'#', 0x4E};
// Scan code 0x1C above character 0x0D: the same word as the scripted '\r' key, so one check at the
// end serves both ways of typing it.
constexpr uint16_t kKey = 0x1C0D;

// With step 37, which is odd, 255 characters are 255 different codes: 1, 38, 75 and so on, with 0
// at index 83. A lost or swapped character therefore changes the picture.
std::string Codes(int length, int step) {
  std::string text;
  for (int i = 0; i < length; ++i) {
    text.push_back(static_cast<char>((i * step + 1) % 256));  // control and high codes too
  }
  return text;
}

std::string Letters(int length) {
  std::string text;
  for (int i = 0; i < length; ++i) {
    text.push_back(static_cast<char>('A' + i % 26));
  }
  return text;
}

// The frame counts follow from the key's time, as a frame lasts 100 ms and the key is noticed only
// after a wait. A key at 350 ms falls in frame 4, which ends at 400, so four entry frames are
// drawn.
struct Case {
  const char* name;
  std::string message;
  std::optional<uint64_t> key_at_ms;  // empty: typed before the call
  int entry_frames;
  int running_frames;
};

// Letters run on by one per row and per column, so a row scrolled or shifted by one cell no longer
// matches.
std::vector<ScreenCell> StartScreen() {
  std::vector<ScreenCell> cells;
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      cells.push_back(ScreenCell{static_cast<uint8_t>('a' + (row + column) % 26), 0x07});
    }
  }
  cells[(kRow - 1) * 80 + 79] = kColumn80Mark;
  return cells;
}

// Passes the length explicitly, because the text from Codes contains a zero byte that would end a
// C string early.
ShortString Short(const std::string& text) {
  return ShortString(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

TEST(ScrollMessage, DrawsEachFrameAndWipesTheRowWhenAKeyWaits) {
  // Running frames start at 8000 ms, after 80 entry frames. A short message turns with 79 blanks
  // behind it, so HELLO repeats after 84 frames and 91 go past a full turn; 80 characters repeat
  // after 80.
  const Case cases[] = {
      {.name = "empty message, key waiting before the call",
       .message = "",
       .key_at_ms = std::nullopt,
       .entry_frames = 1,
       .running_frames = 0},
      {.name = "short message, key before the first frame's wait ends",
       .message = "HELLO",
       .key_at_ms = 0,
       .entry_frames = 1,
       .running_frames = 0},
      {.name = "short message, key during the entry",
       .message = "HELLO",
       .key_at_ms = 350,
       .entry_frames = 4,
       .running_frames = 0},
      {.name = "short message, key during entry frame 80",
       .message = "HELLO",
       .key_at_ms = 7950,
       .entry_frames = 80,
       .running_frames = 0},
      {.name = "short message, a full turn and more",
       .message = "HELLO",
       .key_at_ms = 8000 + 90 * 100 + 50,
       .entry_frames = 80,
       .running_frames = 91},
      {.name = "empty message stays blank",
       .message = "",
       .key_at_ms = 8000 + 3 * 100 + 1,
       .entry_frames = 80,
       .running_frames = 4},
      {.name = "79 characters get the blank tail",
       .message = Letters(79),
       .key_at_ms = 8000 + 160 * 100 + 50,
       .entry_frames = 80,
       .running_frames = 161},
      {.name = "80 characters get no tail",
       .message = Letters(80),
       .key_at_ms = 8000 + 82 * 100 + 50,
       .entry_frames = 80,
       .running_frames = 83},
      {.name = "255 characters turn whole",
       .message = Codes(255, 37),
       .key_at_ms = 8000 + 256 * 100 + 50,
       .entry_frames = 80,
       .running_frames = 257},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MachineConfig config;
    config.screen = StartScreen();
    TestPc pc(config);
    std::vector<ScriptedKeys::Key> keys;
    // Tests whether a time is present, not its value: 0 is a scheduled key, handled by the
    // recorder like any later one.
    if (c.key_at_ms) {
      keys.push_back(ScriptedKeys::Char(*c.key_at_ms, '\r', 0x1C));
    } else {
      pc.machine.keyboard.Type(kKey);
    }
    ShowRecorder recorder(pc.machine, keys);
    const ShortString message = Short(c.message);
    ASSERT_EQ(RunPiece(pc.machine,
                       [&] {
                         // Set inside the body because RunPiece first puts the module state back
                         // to that of a fresh load.
                         console::SetTextAttribute(kAttribute);
                         ScrollMessage(message);
                       }),
              0);

    const std::vector<std::string> model =
        ScrollerFrames(c.message, c.entry_frames, c.running_frames);
    const auto& frames = recorder.Frames();
    // One wait per scroll frame plus 40 for the wipe. The exact count also keeps the indexing
    // below in range, so it has to stop the test on failure.
    ASSERT_EQ(frames.size(), model.size() + 40);
    const std::string blank_attributes(79, static_cast<char>(kAttribute));
    for (size_t f = 0; f < model.size(); ++f) {
      ASSERT_EQ(frames[f].delay_ms, 100) << "frame " << f + 1;
      const std::string text = ImageRowText(frames[f].colour_screen, kRow);
      ASSERT_EQ(text.substr(0, 79), model[f]) << "frame " << f + 1;
      ASSERT_EQ(text[79], '#') << "frame " << f + 1;
      const std::string attributes = ImageRowAttributes(frames[f].colour_screen, kRow);
      ASSERT_EQ(attributes.substr(0, 79), blank_attributes) << "frame " << f + 1;
      ASSERT_EQ(attributes[79], static_cast<char>(kColumn80Mark.attribute));
    }
    // The wipe: step X has blanked columns 1..X and 80-X..79; the middle still shows the
    // last frame.
    const std::string last = model.back();
    // The two blanked edges meet in the middle: step 39 leaves only column 40, and step 40 reaches
    // it from both sides.
    for (int x = 1; x <= 40; ++x) {
      const auto& frame = frames[model.size() + x - 1];
      ASSERT_EQ(frame.delay_ms, 20) << "wipe step " << x;
      std::string want = last;
      for (int column = 1; column <= 79; ++column) {
        if (column <= x || column >= 80 - x) {
          want[column - 1] = ' ';
        }
      }
      ASSERT_EQ(ImageRowText(frame.colour_screen, kRow).substr(0, 80), want + "#")
          << "wipe step " << x;
    }

    const Machine& m = pc.machine;
    EXPECT_EQ(RowText(m, kRow), std::string(79, ' ') + "#");
    EXPECT_EQ(RowAttributes(m, kRow), blank_attributes + static_cast<char>(0x4E));
    const std::vector<ScreenCell> start = StartScreen();
    for (int row = 1; row <= 25; ++row) {
      for (int column = 1; column <= 80; ++column) {
        // Leaves out just the 79 cells the scroller may write; column 80 of its own row must still
        // match the start.
        if (row != kRow || column == 80) {
          ASSERT_EQ(m.CellAt(column, row), start[(row - 1) * 80 + column - 1])
              << "column " << column << ", row " << row;
        }
      }
    }
    // The last blank goes to column 40, which leaves the cursor one further on.
    EXPECT_EQ(m.console.CursorColumn(), 41);
    EXPECT_EQ(m.console.CursorRow(), kRow);
    EXPECT_EQ(m.console.TextAttribute(), kAttribute);
    EXPECT_EQ(LoopCounter, 40);
    // A test after every entry frame but the 80th, one before every running frame, and the
    // one that finds the key; none during the wipe.
    const int entry_tests = c.entry_frames < 80 ? c.entry_frames : 79;
    // A key that cuts the entry short stays in the buffer, so the running part's first test finds
    // it again: 4 entry frames give 4 + 1 tests. With 80 entry and 91 running frames it is 79 +
    // 92.
    const int running_tests = c.entry_frames < 80 ? 1 : c.running_frames + 1;
    EXPECT_EQ(recorder.KeyTests(), entry_tests + running_tests);
    ASSERT_EQ(pc.machine.keyboard.Count(), 1) << "the key stays unread";
    EXPECT_EQ(pc.machine.keyboard.Peek(), kKey);
  }
}

// Hand-worked pictures of the moments the rotation rule decides.
TEST(ScrollMessage, RotationCarriesOnFromTheEntryWithoutAJump) {
  struct Moment {
    const char* name;
    std::string message;
    int frame;  // counted over entry and running frames, 1-based
    std::string row;
  };
  const std::string m79 = Letters(79);
  const std::string m80 = Letters(80);
  // Frame 80 + r starts at character r + 1 of the turning text. For 79 characters, r = 79 starts
  // at the first tail blank and shows all 79 of them; r = 80 drops one and lets "A" in at the
  // right.
  const Moment moments[] = {
      {.name = "frame 1 is blank", .message = m80, .frame = 1, .row = std::string(79, ' ')},
      {.name = "frame 2 brings the first character into column 79",
       .message = m80,
       .frame = 2,
       .row = std::string(78, ' ') + "A"},
      {.name = "frame 80 shows the first 79 characters",
       .message = m80,
       .frame = 80,
       .row = m80.substr(0, 79)},
      {.name = "first running frame shows characters 2-80",
       .message = m80,
       .frame = 81,
       .row = m80.substr(1, 79)},
      {.name = "80 characters: the last is followed at once by the first",
       .message = m80,
       .frame = 82,
       .row = m80.substr(2, 78) + "A"},
      {.name = "79 characters: one all-blank frame after the end",
       .message = m79,
       .frame = 80 + 79,
       .row = std::string(79, ' ')},
      {.name = "79 characters: then the first comes in again at column 79",
       .message = m79,
       .frame = 80 + 80,
       .row = std::string(78, ' ') + "A"},
  };
  for (const Moment& moment : moments) {
    SCOPED_TRACE(moment.name);
    TestPc pc;
    // The key arrives just as the wanted frame's wait ends, so that frame is already recorded
    // whether or not the next test sees the key. One more frame may follow, hence the check for at
    // least that many.
    ShowRecorder recorder(pc.machine,
                          {ScriptedKeys::Char(static_cast<uint64_t>(moment.frame) * 100, 'x')});
    const ShortString message = Short(moment.message);
    ASSERT_EQ(RunPiece(pc.machine, [&] { ScrollMessage(message); }), 0);
    ASSERT_GE(recorder.Frames().size(), static_cast<size_t>(moment.frame));
    EXPECT_EQ(ImageRowText(recorder.Frames()[moment.frame - 1].colour_screen, kRow).substr(0, 79),
              moment.row);
  }
}

}  // namespace
