#include "tests/door/loopback.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "board/board_error.h"
#include "codepage/cp437.h"
#include "screen/unscramble.h"
#include "show/screen_images.h"
#include "show/stored_texts.h"

extern char** environ;

namespace loopback {

namespace fs = std::filesystem;

namespace {

// Counted from 0, so this is the row that the difference texts call row 22. The message takes 79
// of its columns; the last one is still compared with the advert.
constexpr int kMessageRow0 = 21;
constexpr int kMessageColumns = 79;
constexpr uint8_t kMessageColour = 12;

// Port and address are stored in network byte order. Port 0 asks the kernel to choose a free port.
sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

std::string Text(const ShortString& text) {
  return std::string(reinterpret_cast<const char*>(text.Data()),
                     static_cast<std::size_t>(text.Length()));
}

bool Blank(uint8_t c) {
  return c == 0 || c == ' ' || c == 0xFF;
}

// A blank cell shows no foreground, so a NUL with attribute 0x07 and a space with 0x0C look the
// same: both are empty on black. A blank never matches a drawn character.
bool SameLook(const ScreenCell& a, const ScreenCell& b) {
  if (Blank(a.character) || Blank(b.character)) {
    return Blank(a.character) && Blank(b.character) && a.Background() == b.Background();
  }
  return a == b;
}

}  // namespace

// Binding to port 0 lets tests run side by side without agreeing on a number. The port is known
// only after bind, so getsockname has to follow it.
Listener::Listener() {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = Loopback(0);
  ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(fd_, 64);
  socklen_t length = sizeof address;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
}

Listener::~Listener() {
  ::close(fd_);
}

// Gives -1 when nobody connects in time. The descriptor returned belongs to the code that called.
int Listener::Accept(std::chrono::milliseconds timeout) {
  pollfd ready{.fd = fd_, .events = POLLIN, .revents = 0};
  if (::poll(&ready, 1, static_cast<int>(timeout.count())) != 1) {
    return -1;
  }
  return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
}

// Gives a descriptor the code that called must close, or -1. The kernel finishes the connection
// from the listen queue, so one thread can call this first and Accept afterwards.
int Connect(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = Loopback(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Blocks until the child ends. A normal exit gives its code, death by a signal gives 128 plus its
// number, so SIGTERM (15) gives 143. Call it once for each child: afterwards pid is -1, which
// wait4 would take to mean any child.
int Child::Wait(rusage* usage) {
  int status = 0;
  rusage ignored{};
  if (::wait4(pid, &status, 0, usage != nullptr ? usage : &ignored) != pid) {
    return -1;
  }
  pid = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool Child::Running() {
  // With WNOHANG, waitid succeeds even if the child hasn't ended; si_pid left at 0 is what tells
  // that apart from an exit.
  siginfo_t info{};
  // Looked at, not reaped: Wait still gets its status.
  return pid > 0 &&
         ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == 0;
}

// Each pair in fds is the test's descriptor, then its number in the child; descriptors not listed
// are closed there. argv[0] must be a path, as execve doesn't search PATH, and a relative one is
// resolved after the change to directory. Exit code 126 means that change failed, 127 that the
// program couldn't be started.
Child Spawn(const std::vector<std::string>& argv,
            const std::vector<std::pair<int, int>>& fds,
            const std::vector<std::string>& environment,
            const fs::path& directory) {
  // An entry given replaces the inherited one of its name: getenv finds the first, so an
  // added TMPDIR after the test's own would never be seen.
  auto name_of = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string inherited = *entry;
    if (std::none_of(environment.begin(), environment.end(), [&](const std::string& given) {
          return name_of(given) == name_of(inherited);
        })) {
      env.push_back(inherited);
    }
  }
  env.insert(env.end(), environment.begin(), environment.end());
  Child child;
  child.pid = ::fork();
  // The parent leaves here, and so does a failed fork, with pid -1, for which Running is false.
  if (child.pid != 0) {
    return child;
  }
  // The child: each wanted descriptor to its place through a copy above them all, so that
  // moving one never overwrites another still to be moved.
  std::vector<std::pair<int, int>> moved;
  for (const auto& [from, to] : fds) {
    // For the pairs 3 to 4 and 4 to 3, moving directly would lose the old 4. Copies at 100 or
    // above keep both sources. Neither F_DUPFD nor dup2 passes on close-on-exec, so sockets opened
    // with SOCK_CLOEXEC still reach the program.
    moved.emplace_back(::fcntl(from, F_DUPFD, 100), to);
  }
  for (const auto& [from, to] : moved) {
    ::dup2(from, to);
  }
  std::set<int> keep;
  for (const auto& [from, to] : moved) {
    keep.insert(to);
  }
  // This also closes the copies made above and the test's own ends of connections. If the child
  // kept one of those, its peer would never see the end of the stream.
  for (int fd = 0; fd < 1024; ++fd) {
    if (keep.count(fd) == 0) {
      ::close(fd);
    }
  }
  // Going upwards matters: when fd is reached all lower numbers are in use, so open returns
  // exactly fd.
  for (int fd = 0; fd < 3; ++fd) {
    if (keep.count(fd) == 0) {
      ::open("/dev/null", O_RDWR);  // takes the lowest free number: fd
    }
  }
  ::signal(SIGPIPE, SIG_DFL);
  if (::chdir(directory.c_str()) != 0) {
    ::_exit(126);
  }
  // The pointers borrow from argv and env, which stay alive until execve replaces the process.
  // Both arrays must end in a null pointer.
  std::vector<char*> args;
  for (const std::string& arg : argv) {
    args.push_back(const_cast<char*>(arg.c_str()));
  }
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& entry : env) {
    envp.push_back(const_cast<char*>(entry.c_str()));
  }
  envp.push_back(nullptr);
  ::execve(args[0], args.data(), envp.data());
  ::_exit(127);
}

// Takes over both descriptors. They may be the same one, as for a socket, or two, as for a pair of
// pipes. Read times count from here.
Caller::Caller(int read_fd, int write_fd, bool telnet)
    : read_fd_(read_fd),
      write_fd_(write_fd),
      telnet_(telnet),
      start_(std::chrono::steady_clock::now()) {}

Caller::~Caller() {
  ::close(read_fd_);
  // A shared descriptor is closed once only, since a second close could hit a number already given
  // to something else.
  if (write_fd_ != read_fd_) {
    ::close(write_fd_);
  }
}

// iac_state_ is 0 in data, 1 after IAC, 2 awaiting the option, 3 inside a subnegotiation and 4
// after an IAC in there. It is a member, so a sequence cut between two reads goes on in the next
// call.
void Caller::Take(const char* data, std::size_t size) {
  // Telnet: IAC WILL/WONT/DO/DONT option, IAC SB ... IAC SE, IAC IAC.
  constexpr unsigned char kIac = 255, kSb = 250, kSe = 240, kWill = 251, kWont = 252, kDo = 253,
                          kDont = 254;
  for (std::size_t i = 0; i < size; ++i) {
    const auto byte = static_cast<unsigned char>(data[i]);
    if (!telnet_) {
      received_.bytes += static_cast<char>(byte);
      continue;
    }
    switch (iac_state_) {
      case 0:
        if (byte == kIac) {
          iac_state_ = 1;
        } else if (byte == 0 && !received_.bytes.empty() && received_.bytes.back() == '\r') {
          // CR NUL is a bare carriage return on a telnet line that is not in binary mode.
        } else {
          received_.bytes += static_cast<char>(byte);
        }
        break;
      case 1:
        // A doubled IAC is a data byte of 255, so one is kept.
        if (byte == kIac) {
          received_.bytes += static_cast<char>(byte);
          iac_state_ = 0;
        } else if (byte == kSb) {
          iac_state_ = 3;
        } else if (byte >= kWill) {
          iac_command_ = static_cast<char>(byte);
          iac_state_ = 2;
        } else {
          // Other commands are a single byte after IAC, with no option to wait for.
          iac_state_ = 0;
        }
        break;
      case 2: {
        // Binary (0), echo (1) and suppress go-ahead (3) are taken, the rest refused.
        const bool wanted = byte == 0 || byte == 1 || byte == 3;
        const auto command = static_cast<unsigned char>(iac_command_);
        // WONT and DONT stay at 0 and get no reply, so the two sides can't answer each other
        // forever. For echo, WILL 1 is answered with DO 1, but DO 1 with WONT 1: the door may
        // echo, this caller doesn't.
        unsigned char answer = 0;
        if (command == kWill) {
          answer = wanted ? kDo : kDont;
        } else if (command == kDo) {
          answer = wanted && byte != 1 ? kWill : kWont;
        }
        if (answer != 0) {
          const char reply[3] = {static_cast<char>(kIac), static_cast<char>(answer),
                                 static_cast<char>(byte)};
          Send(std::string(reply, 3));
        }
        iac_state_ = 0;
        break;
      }
      case 3:
        if (byte == kIac) {
          iac_state_ = 4;
        }
        break;
      case 4:
        // Only SE ends a subnegotiation. Another byte after the IAC, a doubled IAC too, leads back
        // into it, and nothing from inside reaches the received bytes.
        iac_state_ = byte == kSe ? 0 : 3;
        break;
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  // Holds the total so far, not the size of this read: reads of 100 and then 50 plain bytes log
  // 100 and 150. A read of telnet commands alone repeats the total.
  received_.reads.emplace_back(seconds, received_.bytes.size());
}

// Does one read at most. False means the line is closed; a timeout with nothing to read still
// gives true.
bool Caller::ReadFor(std::chrono::milliseconds timeout) {
  if (closed_) {
    return false;
  }
  pollfd ready{.fd = read_fd_, .events = POLLIN, .revents = 0};
  if (::poll(&ready, 1, static_cast<int>(timeout.count())) <= 0) {
    return true;
  }
  char buffer[65536];
  const ssize_t n = ::read(read_fd_, buffer, sizeof buffer);
  if (n <= 0) {
    closed_ = true;
    return false;
  }
  Take(buffer, static_cast<std::size_t>(n));
  return true;
}

// Returns when nothing has come for quiet, when the line closes or when timeout has passed. The
// limit is checked between polls, so the last wait can overrun it by up to quiet.
void Caller::ReadUntilQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end && !closed_) {
    pollfd ready{.fd = read_fd_, .events = POLLIN, .revents = 0};
    // A hangup makes poll return at once as well; ReadFor then sees the end and sets closed_,
    // which stops the loop.
    if (::poll(&ready, 1, static_cast<int>(quiet.count())) == 0) {
      return;
    }
    ReadFor(std::chrono::milliseconds(0));
  }
}

// Goes on after short writes and gives up silently on an error. The test has to ignore SIGPIPE, or
// writing to a closed connection ends the whole process.
void Caller::Send(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(write_fd_, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      return;
    }
    done += static_cast<std::size_t>(n);
  }
}

Art Screen(const std::string& bytes) {
  // OSC strings set the terminal's palette and draw nothing; art never holds them.
  std::string drawn;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == ']') {
      const std::size_t end = bytes.find("\x1b\\", i);
      i = end == std::string::npos ? bytes.size() : end + 1;
      continue;
    }
    drawn += bytes[i];
  }
  try {
    return ReadArt(std::span(reinterpret_cast<const uint8_t*>(drawn.data()), drawn.size()),
                   ArtFormat::kAnsi, "caller's screen");
  } catch (const BoardError&) {
    return Art{};  // nothing drawn yet
  }
}

ScreenCell AdvertCell(int row0, int column0) {
  return AdvertScreen[row0 * TextScreen::kColumns + column0];
}

std::string Message() {
  return Text(Unscramble(kMessageFirstHalf)) + Text(Unscramble(kMessageSecondHalf));
}

std::string ClosingLine() {
  return Text(Unscramble(kClosingLine));
}

// Gives nothing when the screen matches, otherwise the first difference, with rows and columns
// counted from 1.
std::optional<std::string> AdvertDifference(const Art& screen) {
  auto at = [&](int row0, int column0) {
    // A picture can have fewer rows than the screen; the missing ones count as blank.
    return row0 < screen.rows ? screen.At(row0, column0) : art::kBlank;
  };
  for (int row0 = 0; row0 < TextScreen::kRows; ++row0) {
    for (int column0 = 0; column0 < TextScreen::kColumns; ++column0) {
      if (row0 == kMessageRow0 && column0 < kMessageColumns) {
        continue;
      }
      const ScreenCell want = AdvertScreen[row0 * TextScreen::kColumns + column0];
      const ScreenCell got = at(row0, column0);
      if (!SameLook(want, got)) {
        std::ostringstream what;
        // The int casts print codes as numbers rather than as characters. std::hex stays in force,
        // hence std::dec before the next character code.
        what << "row " << row0 + 1 << " column " << column0 + 1 << ": advert has "
             << int(want.character) << "/" << std::hex << int(want.attribute) << ", caller has "
             << std::dec << int(got.character) << "/" << std::hex << int(got.attribute);
        return what.str();
      }
    }
  }
  // Row 22: 79 characters of the message as it scrolls (blanks ahead of it while it comes
  // in), in light red over the row's background.
  const std::string message = Message();
  std::string row;
  for (int column0 = 0; column0 < kMessageColumns; ++column0) {
    const ScreenCell got = at(kMessageRow0, column0);
    // The row's background is the console's, taken from the blank screen the show began
    // on: black.
    if (got.Background() != 0) {
      return "row 22 column " + std::to_string(column0 + 1) + " has background " +
             std::to_string(got.Background());
    }
    // Blanks are exempt, as their foreground can't be seen.
    if (!Blank(got.character) && got.Foreground() != kMessageColour) {
      return "row 22 column " + std::to_string(column0 + 1) + " is not in light red";
    }
    row += Blank(got.character) ? ' ' : static_cast<char>(got.character);
  }
  const std::string blanks(kMessageColumns, ' ');
  // A scrolled row may run over the message's end into its start. With three copies, each start in
  // the first has 79 characters after it as long as the message has at least 39: 38 + 79 is 117,
  // or 3 * 39.
  const std::string ring = message + message + message;
  // Start 0 is an empty row; start 10 is 69 blanks and the message's first 10 characters.
  const std::string entering = blanks + message;
  for (std::size_t start = 0; start < message.size(); ++start) {
    if (ring.compare(start, kMessageColumns, row) == 0) {
      return std::nullopt;
    }
  }
  for (std::size_t start = 0; start + kMessageColumns <= entering.size(); ++start) {
    if (entering.compare(start, kMessageColumns, row) == 0) {
      return std::nullopt;
    }
  }
  return "row 22 is no window of the message: [" + row + "]";
}

// A wholly blank row 22 satisfies AdvertDifference as the moment before the message comes in.
// Asking for more than 20 red characters makes sure some of it is really on the screen.
bool MessageShown(const std::string& bytes) {
  const Art screen = Screen(bytes);
  if (screen.rows <= kMessageRow0) {
    return false;
  }
  int letters = 0;
  for (int column0 = 0; column0 < kMessageColumns; ++column0) {
    const ScreenCell cell = screen.At(kMessageRow0, column0);
    letters += !Blank(cell.character) && cell.Foreground() == kMessageColour ? 1 : 0;
  }
  return letters > 20 && !AdvertDifference(screen);
}

bool HoldsUtf8(const std::string& bytes) {
  // Every picture above ASCII that the advert and shade screen use, as UTF-8.
  for (int code = 0x80; code < 0x100; ++code) {
    const std::string_view form = cp437::kToUtf8[code].View();
    // Only forms of three bytes or more count, such as the light shade, E2 96 91. A two-byte form
    // like C3 A9 is also two ordinary CP437 characters side by side.
    if (bytes.find(form) != std::string::npos && form.size() >= 3) {
      return true;
    }
  }
  return false;
}

// A file that can't be opened reads as an empty string. Binary mode keeps CR LF as it is.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const fs::path& path, const std::string& text, bool executable) {
  // The unnamed stream is closed at the end of this statement, so the text is on its way to the
  // file before the mode is set or a script is run.
  std::ofstream(path, std::ios::binary) << text;
  if (executable) {
    // Replaces the whole mode with 0755, whatever the umask was.
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read |
                              fs::perms::group_exec | fs::perms::others_exec);
  }
}

TemporaryDirectory::TemporaryDirectory() {
  // mkdtemp writes the chosen name over the six X's, so it needs this string's own buffer.
  std::string pattern = (fs::temp_directory_path() / "bbsad-door-test-XXXXXX").string();
  path_ = ::mkdtemp(pattern.data());
}

TemporaryDirectory::~TemporaryDirectory() {
  // With an error code given, remove_all reports failures there instead of throwing out of the
  // destructor.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

namespace {
// Cuts each stretch from start through end: with S and E as the marks, aSbEc becomes ac. A stretch
// without its end is cut to the end of the bytes.
std::string Without(const std::string& bytes, const std::string& start, const std::string& end) {
  std::string rest;
  std::size_t from = 0;
  for (std::size_t at = bytes.find(start); at != std::string::npos; at = bytes.find(start, from)) {
    rest.append(bytes, from, at - from);
    const std::size_t stop = bytes.find(end, at);
    from = stop == std::string::npos ? bytes.size() : stop + end.size();
  }
  rest.append(bytes, from, std::string::npos);
  return rest;
}
}  // namespace

std::string WithoutSound(const std::string& bytes) {
  // The ESC _ strings go first, so an ESC [| inside one can't begin a cut that runs on past it to
  // some later 0x0E.
  return Without(Without(bytes, "\x1b_", "\x1b\\"), "\x1b[|", "\x0e");
}

}  // namespace loopback
