// bbsad-record: the show on the virtual clock, as fast as the machine runs it, written to
// the files named on the command line: .mp4 (picture and sound), .cast (what a terminal
// user sees), .ans (an animated ANSI file for a board's callers), .wav (the music as the
// device played it), .png (the picture as the key goes in). Given a made advert, it
// records that advert's show: a copy of itself carrying the advert's board and module
// records it.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "board/board.h"
#include "board/board_error.h"
#include "files/output_file.h"
#include "files/program_info.h"
#include "hosts/record/ans_file.h"
#include "hosts/record/cast_file.h"
#include "hosts/record/mp4_writer.h"
#include "hosts/record/show_recording.h"
#include "hosts/vga/png_file.h"
#include "hosts/vga/vga_picture.h"
#include "hosts/vga/vga_rom_font.h"
#include "vpc/framelog/frame_log.h"
#include "vpc/kit/wav_writer.h"

extern char** environ;

namespace {

constexpr int kUsage = 2;
constexpr const char* kBlasterName = "BLASTER";
constexpr const char* kDefaultBlaster = "A220 I5 D1 T4";
// How long the show runs after the key, for the progress bar's estimate.
constexpr double kAfterKeySeconds = 2.6;

void Usage(std::FILE* to) {
  std::fputs(
      "usage: bbsad-record [--key-at SECONDS] [--blaster[=VALUE] | --speaker] [ADVERT] [-o] "
      "OUT...\n"
      "  OUT ending in .mp4 (video with sound), .cast (asciicast v2), .ans (animated ANSI),\n"
      "  .wav (the music) or .png (the picture as the key is pressed); several at once.\n"
      "  ADVERT: a program made by bbsad-make, whose show is recorded instead of bbsad's\n"
      "  --help shows this text, --version the version.\n",
      to);
}

enum class Kind { kMp4, kCast, kAns, kWav, kPng };

struct Output {
  Kind kind;
  std::filesystem::path path;
  std::unique_ptr<TemporaryFile> file;  // made before the show, put in place at the end
};

// Whether two names reach one file, also through "." or a symbolic link.
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  auto resolved = [](const std::filesystem::path& path) {
    std::error_code error;
    const std::filesystem::path full = std::filesystem::absolute(path, error).lexically_normal();
    const std::filesystem::path real = std::filesystem::weakly_canonical(full, error);
    return error ? full : real;
  };
  return resolved(a) == resolved(b);
}

bool Exists(const std::filesystem::path& path) {
  struct stat found {};
  return ::lstat(path.c_str(), &found) == 0;
}

std::optional<Kind> KindOf(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == ".mp4") {
    return Kind::kMp4;
  }
  if (extension == ".cast") {
    return Kind::kCast;
  }
  if (extension == ".ans") {
    return Kind::kAns;
  }
  if (extension == ".wav") {
    return Kind::kWav;
  }
  if (extension == ".png") {
    return Kind::kPng;
  }
  return std::nullopt;
}

bool IsBlaster(const std::string& entry) {
  const size_t equals = entry.find('=');
  std::string name = entry.substr(0, equals);
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return name == kBlasterName;
}

// Progress on a terminal: a bar, frames done of the total, and speed against real time.
class Progress {
 public:
  Progress() : shown_(::isatty(STDERR_FILENO) != 0), start_(std::chrono::steady_clock::now()) {}

  void Frames(const char* what, uint64_t done, uint64_t total) {
    if (!shown_ || total == 0) {
      return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (done != total && now - last_ < std::chrono::milliseconds(100)) {
      return;
    }
    last_ = now;
    const double wall_s = std::chrono::duration<double>(now - start_).count();
    const double speed = wall_s > 0 ? (static_cast<double>(done) / 70.0) / wall_s : 0.0;
    constexpr int kBar = 30;
    const int filled = static_cast<int>(std::min<uint64_t>(kBar, done * kBar / total));
    std::fprintf(stderr, "\r%-5s [%.*s%*s] frame %llu of %llu, %.1fx real time ", what, filled,
                 "##############################", kBar - filled, "",
                 static_cast<unsigned long long>(done), static_cast<unsigned long long>(total),
                 speed);
    if (done == total) {
      std::fputc('\n', stderr);
      start_ = now;
    }
  }

 private:
  bool shown_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_{};
};

void WriteText(TemporaryFile& file, const std::string& text) {
  file.Write(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

void WriteWav(const std::filesystem::path& path, const ShowRecording& recording) {
  WavWriter wav;
  const bool opened = wav.Open(path, recording.music_rate_hz);
  wav.Write(recording.music.data(), recording.music.size());
  if (!wav.Close() || !opened) {
    throw RecordError(path.string() + ": writing failed (" + std::strerror(wav.Error()) + ")");
  }
}

// The VGA picture doubled, as the video shows it.
void WriteStill(const std::filesystem::path& path,
                const ShowRecording& recording,
                const VgaFonts& fonts) {
  const uint64_t at =
      std::min(vga_timing::RefreshAtOrAfter(recording.key_us), recording.frames.Frames()) - 1;
  VgaImage image;
  DrawVgaPicture(recording.frames.Frame(at), fonts, at, image);
  RgbPicture still{.width = 2 * image.width, .height = 2 * VgaImage::kHeight, .rgb = {}};
  still.rgb.resize(static_cast<size_t>(still.width * still.height * 3));
  for (int y = 0; y < still.height; ++y) {
    for (int x = 0; x < still.width; ++x) {
      const Rgb8 p = image.At(x / 2, y / 2);
      uint8_t* out = &still.rgb[static_cast<size_t>((y * still.width + x) * 3)];
      out[0] = p.red;
      out[1] = p.green;
      out[2] = p.blue;
    }
  }
  try {
    WritePng(path, still);
  } catch (const PngError& error) {
    throw RecordError(error.what());
  }
}

// A writer that takes a file name is given the temporary file's descriptor entry; what it
// says names the file the user asked for.
std::string Renamed(std::string message, const std::string& from, const std::string& to) {
  for (size_t at = message.find(from); at != std::string::npos; at = message.find(from, at)) {
    message.replace(at, from.size(), to);
    at += to.size();
  }
  return message;
}

// Today as SAUCE dates a file, CCYYMMDD; SOURCE_DATE_EPOCH, when set, stands for now, so
// that a file can be made again byte for byte.
std::string SauceDate() {
  std::time_t now = std::time(nullptr);
  if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch != nullptr && *epoch != '\0') {
    now = static_cast<std::time_t>(std::strtoll(epoch, nullptr, 10));
  }
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  char date[16];
  std::strftime(date, sizeof date, "%Y%m%d", &utc);
  return date;
}

// The show of the made advert named at argv[advert_at]: this recorder with the advert's
// board block and module in place of its own, run with the rest of the command line. The
// copy runs from memory, never from a file: a TMPDIR mounted noexec, a kill at any moment
// or a folder others may write to can neither stop it, leave it behind nor swap it.
int RecordAdvert(int argc, char** argv, int advert_at) {
  namespace fs = std::filesystem;
  try {
    const std::string name = argv[advert_at];
    const CarriedBoard board =
        ReadCarriedBoard(ReadFileBytes(name, kProgramFileLimit, "a program"), name);
    const std::vector<uint8_t> self =
        ReadFileBytes("/proc/self/exe", kProgramFileLimit, "a program");
    std::vector<std::string> warnings;  // none: the recorder is of the current make
    const std::vector<uint8_t> copy =
        MakeProgram(self, true, board.block, board.font, board.module, argv[0], warnings);
    auto cannot_start = [](const char* what, int error) {
      return RecordError(std::string("cannot start the advert's recorder: ") + what + " (" +
                         std::strerror(error) + ")");
    };
    const int program = ::memfd_create("bbsad-record", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (program < 0) {
      throw cannot_start("no memory file", errno);
    }
    struct Closer {
      int fd;
      ~Closer() { ::close(fd); }
    } closer{program};
    for (size_t done = 0; done < copy.size();) {
      const ssize_t n = ::write(program, copy.data() + done, copy.size() - done);
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n <= 0) {
        throw cannot_start("the copy cannot be written", errno);
      }
      done += static_cast<size_t>(n);
    }
    // Sealed, so that nothing changes the program once it is checked and running.
    ::fcntl(program, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL);

    std::vector<char*> arguments{argv[0]};
    for (int i = 1; i < argc; ++i) {
      if (i != advert_at) {
        arguments.push_back(argv[i]);
      }
    }
    arguments.push_back(nullptr);
    // The copy's exec closes this pipe; an exec that fails sends its errno through it.
    int started[2];
    if (::pipe2(started, O_CLOEXEC) != 0) {
      throw cannot_start("no pipe", errno);
    }
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0) {
      throw cannot_start("no process", errno);
    }
    if (child == 0) {
      ::close(started[0]);
      // A recorder killed outright (SIGKILL) still takes its copy's unfinished files away.
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (::getppid() != parent) {
        ::_exit(128 + SIGTERM);
      }
      ::fexecve(program, arguments.data(), environ);
      const int error = errno;
      [[maybe_unused]] const ssize_t ignored = ::write(started[1], &error, sizeof error);
      ::_exit(127);
    }
    // From here an ending signal is the copy's: it goes on to the copy, which removes its
    // files and says so; this recorder ends as the copy did, without a line of its own.
    output_file::ForwardEndingSignalsTo(child);
    ::close(started[1]);
    int exec_error = 0;
    ssize_t got = 0;
    while ((got = ::read(started[0], &exec_error, sizeof exec_error)) < 0 && errno == EINTR) {
    }
    ::close(started[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    output_file::ForwardEndingSignalsTo(0);
    if (got == sizeof exec_error) {
      throw cannot_start("the copy does not run", exec_error);
    }
    if (WIFSIGNALED(status)) {
      ::signal(WTERMSIG(status), SIG_DFL);
      ::raise(WTERMSIG(status));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
  } catch (const BoardError& error) {
    const std::string name = argv[advert_at];
    if (!ArtFormatOf(fs::path(name).filename().string()) && !KindOf(name)) {
      std::fprintf(stderr, "bbsad-record: %s\n", error.what());
      return 1;
    }
    // Art, or a recording already there, given where the advert goes.
    std::fprintf(stderr,
                 "bbsad-record: %s (art is recorded from the advert bbsad-make makes of it; a "
                 "file already there is written over only when -o names it)\n",
                 error.what());
    return 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bbsad-record: %s\n", error.what());
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  output_file::CleanUpOnEndingSignals("bbsad-record");
  std::vector<Output> outputs;
  int advert_at = 0;  // where the made advert to record is named, if one is
  std::optional<uint64_t> key_at_us;
  std::optional<std::string> blaster;  // "" clears it
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--key-at" && i + 1 < argc) {
      char* end = nullptr;
      const double seconds = std::strtod(argv[++i], &end);
      if (end == argv[i] || *end != '\0' || !(seconds >= 0) || seconds > 3600) {
        std::fprintf(stderr, "bbsad-record: --key-at takes seconds from 0 to 3600, not %s\n",
                     argv[i]);
        return kUsage;
      }
      key_at_us = static_cast<uint64_t>(seconds * 1e6);
    } else if (arg == "--blaster") {
      blaster = kDefaultBlaster;
    } else if (arg.rfind("--blaster=", 0) == 0) {
      blaster = arg.substr(10);  // empty: BLASTER set but empty, the PC speaker
    } else if (arg == "--speaker") {
      blaster = "";
    } else if (arg == "-h" || arg == "--help") {
      Usage(stdout);
      return 0;
    } else if (arg == "--version") {
      program_info::PrintVersion("bbsad-record");
      return 0;
    } else if (arg == "-o" && i + 1 < argc) {
      outputs.push_back(Output{Kind::kMp4, argv[++i], nullptr});
    } else if (!arg.empty() && arg[0] != '-' && KindOf(arg) && !Exists(arg)) {
      // A bare name is written only when it is new: a file already there is read, as
      // the advert, and written over only when -o names it.
      outputs.push_back(Output{Kind::kMp4, arg, nullptr});
    } else if (!arg.empty() && arg[0] != '-' && advert_at == 0) {
      advert_at = i;
    } else if (!arg.empty() && arg[0] != '-') {
      std::fprintf(stderr, "bbsad-record: one advert at a time (%s and %s)\n", argv[advert_at],
                   arg.c_str());
      return kUsage;
    } else {
      std::fprintf(stderr, "bbsad-record: unknown option %s\n", arg.c_str());
      Usage(stderr);
      return kUsage;
    }
  }
  if (outputs.empty()) {
    Usage(stderr);
    return kUsage;
  }
  for (Output& output : outputs) {
    const std::optional<Kind> kind = KindOf(output.path);
    if (!kind) {
      std::fprintf(stderr,
                   "bbsad-record: %s: the name must end in .mp4, .cast, .ans, .wav or .png\n",
                   output.path.c_str());
      return kUsage;
    }
    output.kind = *kind;
    // Both would be written under one temporary name, and the second rename would fail
    // only after the whole show had been recorded.
    for (const Output& earlier : outputs) {
      if (&earlier == &output) {
        break;
      }
      if (SameFile(earlier.path, output.path)) {
        std::fprintf(stderr, "bbsad-record: %s: named twice (as %s too)\n", output.path.c_str(),
                     earlier.path.c_str());
        return kUsage;
      }
    }
  }

  // No output may be what the show is recorded from: the advert or the recorder.
  std::vector<std::filesystem::path> inputs;
  if (advert_at != 0) {
    inputs.emplace_back(argv[advert_at]);
  }
  for (const Output& output : outputs) {
    try {
      output_file::CheckTarget(output.path, inputs);
    } catch (const OutputError& error) {
      std::fprintf(stderr, "bbsad-record: %s\n", error.what());
      return 1;
    }
  }

  if (advert_at != 0) {
    return RecordAdvert(argc, argv, advert_at);
  }

  std::filesystem::path work;
  std::vector<int> work_slots;
  auto clean_up = [&] {
    for (const int slot : work_slots) {
      output_file::Forget(slot);
    }
    if (!work.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(work, ignored);
    }
    for (Output& output : outputs) {
      output.file.reset();  // removed unless it was put in place
    }
  };
  try {
    const VgaFonts& fonts = RomVgaFonts();
    // Every output must be creatable before the show is run for it.
    for (Output& output : outputs) {
      try {
        output_file::CheckTarget(output.path);
        output.file = std::make_unique<TemporaryFile>(output.path);
      } catch (const OutputError& error) {
        throw RecordError(error.what());
      }
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "bbsad-record-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw RecordError("cannot make a working directory in " +
                        std::filesystem::temp_directory_path().string() + " (" +
                        std::strerror(errno) + ")");
    }
    work = pattern;
    // A signal takes the working directory away too, with what the show puts in it.
    work_slots = {output_file::RemoveOnSignal(work, true),
                  output_file::RemoveOnSignal(work / kModuleFileName)};

    RecordOptions options;
    options.key_at_us = key_at_us;
    options.work_directory = work;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
      if (!blaster || !IsBlaster(*entry)) {
        options.environment.emplace_back(*entry);
      }
    }
    if (blaster && !blaster->empty()) {
      options.environment.push_back(std::string(kBlasterName) + "=" + *blaster);
    }
    Progress progress;
    uint64_t estimate_us = 0;
    options.on_progress = [&](uint64_t now_us) {
      if (estimate_us == 0 || now_us > estimate_us) {
        estimate_us =
            (key_at_us ? *key_at_us : 8'000'000) + static_cast<uint64_t>(kAfterKeySeconds * 1e6);
        estimate_us = std::max(estimate_us, now_us + 1);
      }
      progress.Frames("show", vga_timing::RefreshAtOrAfter(now_us),
                      vga_timing::RefreshAtOrAfter(estimate_us));
    };
    const std::unique_ptr<FrameLog> frame_log = FrameLog::FromEnvironment("record");
    const ShowRecording recording = RecordShow(options);
    if (frame_log) {
      LogRecording(recording, *frame_log);
    }
    progress.Frames("show", recording.frames.Frames(), recording.frames.Frames());
    if (recording.exit_code != 0) {
      throw RecordError("the show stopped with exit code " + std::to_string(recording.exit_code));
    }
    for (const Output& output : outputs) {
      const std::filesystem::path open_name = output.file->OpenName();
      try {
        switch (output.kind) {
          case Kind::kMp4:
            WriteMp4(open_name, recording, fonts,
                     [&](uint64_t done, uint64_t total) { progress.Frames("mp4", done, total); });
            break;
          case Kind::kCast:
            WriteText(*output.file, CastText(recording));
            break;
          case Kind::kAns: {
            const AnsFile ans = MakeAnsFile(recording, SauceDate().c_str());
            WriteText(*output.file, std::string(ans.bytes.begin(), ans.bytes.end()));
            break;
          }
          case Kind::kWav:
            WriteWav(open_name, recording);
            break;
          case Kind::kPng:
            WriteStill(open_name, recording, fonts);
            break;
        }
      } catch (const RecordError& error) {
        throw RecordError(Renamed(error.what(), open_name.string(), output.path.string()));
      }
    }
    for (Output& output : outputs) {
      output.file->Commit(false);
    }
  } catch (const std::exception& error) {
    clean_up();
    std::fprintf(stderr, "bbsad-record: %s\n", error.what());
    return 1;
  }
  clean_up();
  return 0;
}
