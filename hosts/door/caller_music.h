#pragma once

// The tune for a CTerm-family terminal that plays the BBS music strings but no sound files:
// the module's lead voice (vpc/kit/module_voices.h) as strings of notes,
//
//   ESC [ |  MB ML T<tempo> L<length> N<note> ... P<length> ...  SO
//
// CTerm's own introducer (CSI |, which no other sequence means; other terminals the classic
// CSI M), background mode (MB: the
// default, MF, holds the terminal until the notes end), legato (each note sounds its whole
// length; the gaps are rests), notes by number (N0 is the C of 65.406 Hz: a letter note
// sounds a semitone high in CTerm), each string at most 1,022 characters (the terminal's
// buffer), ended by SO, the music string's end. The classic form (CSI M, for a terminal the
// sysop names) is followed by SI too, which puts back the character set of a terminal that
// took SO for a shift; CTerm would draw that SI as a glyph over the picture. The terminal plays the
// notes back to back as they come, so each note's length is the time to the next note's start,
// rounded to what the tempo and note lengths can say, the rounding carried on so that no error
// builds up; strings go out a little ahead of the show, and a string that comes late is taken up
// where the show is.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "hosts/door/door_sound.h"
#include "vpc/kit/module_voices.h"

class PlayerKit;

namespace caller_music {

constexpr std::size_t kMaxStringChars = 1022;

// A note's length as the strings can say it at a tempo: 1/length of a whole note, dotted or
// not, in whole milliseconds as CTerm works it out.
struct NoteLength {
  int length = 4;
  bool dotted = false;
  uint32_t ms = 0;
};
uint32_t LengthMs(int tempo, int length, bool dotted);
// The length nearest `ms` at `tempo` (ties to the longer).
NoteLength NearestLength(int tempo, uint32_t ms);
// The tempo whose sixteenth note is the row.
int TempoForRow(uint32_t row_ms);

// One piece of a song in the strings: the notes (and the rests between them) from
// `from_ms` up to `to_ms` of the voice's pass, each string whole and at most
// kMaxStringChars long. `error_ms` carries the rounding from piece to piece.
std::vector<std::string> Strings(const Voice& voice,
                                 int tempo,
                                 uint64_t from_ms,
                                 uint64_t to_ms,
                                 int32_t& error_ms);
// Framing: ESC [ | <string> SO for the CTerm family; for other terminals the classic
// ESC [ <string> SO SI, whose string's leading M is the CSI's final byte (ANSI music's
// CSI M, which CTerm takes for Delete Line unless told otherwise).
std::string Framed(const std::string& string, bool cterm = true);

}  // namespace caller_music

class CallerMusic final : public DoorSound {
 public:
  // How far ahead of the show the strings go, and what each covers.
  static constexpr uint64_t kLeadUs = 1'500'000;
  static constexpr uint32_t kPieceMs = 1'000;
  static constexpr uint64_t kUrgentUs = 300'000;

  // `module_file`: where the show's module lies while it plays. `flush`: the terminal takes
  // SyncTERM's audio commands, so the notes still queued can be dropped when the music stops.
  // `cterm`: the terminal is of the CTerm family (CSI | introduces its strings).
  CallerMusic(const PlayerKit& kit, std::filesystem::path module_file, bool cterm, bool flush)
      : kit_(kit), module_file_(std::move(module_file)), cterm_(cterm), flush_(flush) {}

  void Next(std::string& out, uint64_t now_us) override;
  bool Urgent(uint64_t now_us) const override;
  void End(std::string& out) override;

  uint64_t StringsSent() const { return strings_sent_; }

 private:
  const PlayerKit& kit_;
  std::filesystem::path module_file_;
  bool cterm_;
  bool flush_;
  enum class State { kWaiting, kPlaying, kDone } state_ = State::kWaiting;
  std::optional<Voice> voice_;
  int tempo_ = 120;
  uint64_t start_us_ = 0;
  uint64_t sent_until_ms_ = 0;  // of the show's music, over every pass
  int32_t error_ms_ = 0;
  uint64_t strings_sent_ = 0;
};
