#pragma once

// What the door knows of the caller's terminal, learnt as board software learns it at the
// start of a call, or set by the sysop's flags:
//
//   CSI c                 Device Attributes. The CTerm family answers
//                         CSI = 67;84;101;114;109;<revision, dots as ';'> c ("CTerm"),
//                         VT-like terminals CSI ? ... c; silence is a plain ANSI-BBS one.
//   CSI < c               (CTerm only) its features: 1 loadable fonts, 2 bright
//                         backgrounds, 3 palette setting, 5 font selection.
//   CSI = 1 n             (CTerm only) its font state: the first loadable slot, the font
//                         in use.
//   IAC DO NAWS           (telnet) the window's columns and rows.
//   IAC DO TTYPE, SEND    (telnet) the terminal's name.
//
// A terminal's replies come from outside the door's control: TerminalProbe reads any bytes
// without fault and takes only well-formed answers; everything else is the caller's keys.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

enum class TerminalKind {
  kAnsi,   // no answer, or one we do not know: ANSI-BBS, the 16 colours and nothing more
  kVt,     // answered as a VT-family terminal: ANSI, palette by OSC 4 likely
  kCterm,  // the CTerm family (SyncTERM and its kin): iCE, fonts, palette, music
};

// The tunes a terminal can play.
struct MusicKinds {
  bool audio = false;  // SyncTERM's audio APC commands (a whole sound file)
  bool ansi = false;   // ANSI music strings (CSI M / MB ... SO)

  friend constexpr bool operator==(const MusicKinds&, const MusicKinds&) = default;
};

struct CallerTerminal {
  static constexpr int kShowColumns = 80;
  static constexpr int kShowRows = 25;

  TerminalKind kind = TerminalKind::kAnsi;
  int revision_major = 0;  // CTerm's revision, e.g. 1.332
  int revision_minor = 0;
  std::string name;  // telnet's terminal type or $TERM, as given (printable, short)
  int columns = kShowColumns;
  int rows = kShowRows;
  bool size_reported = false;
  bool ice = false;      // bright backgrounds for attribute bit 7 by modes it obeys
  bool fonts = false;    // takes an 8x16 font sent to it and selects it
  bool palette = false;  // takes OSC 4 / OSC 104
  MusicKinds music;
  int first_font_slot = 0;  // CTerm: the first slot a loaded font may go into (0: unknown)
  int font_in_use = 0;      // CTerm: the slot of the font it shows now

  // At least (major, minor): CTerm revisions tell which features are there.
  bool RevisionAtLeast(int major, int minor) const {
    return revision_major > major || (revision_major == major && revision_minor >= minor);
  }
  // One line for the sysop's log, without a line end.
  std::string Describe() const;
};

// The sysop's flags: each one set takes the place of what the terminal would say.
struct TerminalOverrides {
  std::optional<TerminalKind> kind;  // --terminal cterm|vt|ansi: and no query is sent
  std::optional<int> rows;           // --rows N
  std::optional<MusicKinds> music;   // --music audio|ansi|audio,ansi|none
  std::optional<bool> ice;           // --ice on|off
  std::optional<bool> font;          // --font on|off

  // Parses one flag's value; false with `error` set (one line) when it makes no sense.
  bool ParseTerminal(std::string_view value, std::string& error);
  bool ParseRows(std::string_view value, std::string& error);
  bool ParseMusic(std::string_view value, std::string& error);
  bool ParseIce(std::string_view value, std::string& error);
  bool ParseFont(std::string_view value, std::string& error);
};

// What a kind of terminal takes when nothing more is known of it.
CallerTerminal TerminalOfKind(TerminalKind kind);

// The terminal as the flags leave it.
CallerTerminal ApplyOverrides(CallerTerminal terminal, const TerminalOverrides& overrides);

// The questions and their answers, without the line: Opening() is sent, the caller's bytes
// go to Feed, which may ask for more to be sent, until Done() or the time is up. Bytes that
// answer nothing are the caller's keys and come back to be given to the show.
class TerminalProbe {
 public:
  static constexpr uint64_t kAnswerWaitUs = 500'000;  // per round of questions

  // `telnet`: the connection speaks telnet, so NAWS and TTYPE are asked too.
  explicit TerminalProbe(bool telnet) : telnet_(telnet) {}

  std::string Opening();
  // Appends what to send in answer to `reply` and the caller's keys to `keys`; returns true
  // when a new round of questions began (its wait starts now).
  bool Feed(std::string_view bytes, std::string& reply, std::string& keys);
  bool Done() const;
  // The time is up: a sequence cut short was the caller's keys.
  void Finish(std::string& keys);
  // What was learnt.
  const CallerTerminal& Result() const { return terminal_; }

 private:
  enum class State { kData, kEscape, kCsi, kIac, kIacOption, kSub, kSubIac };
  void FinishCsi(std::string& reply, std::string& keys, bool& new_round);
  void FinishSub();

  bool telnet_;
  CallerTerminal terminal_;
  State state_ = State::kData;
  std::string sequence_;  // the escape sequence or subnegotiation being read (bounded)
  uint8_t command_ = 0;
  bool wants_da_ = true;
  bool wants_features_ = false;
  bool wants_font_state_ = false;
  bool wants_size_ = false;
  bool wants_name_ = false;
};
