// bbsad-record: the show on the virtual clock, as fast as the machine runs it, written to
// the files named on the command line: .mp4 (picture and sound), .cast (what a terminal
// user sees), .wav (the music as the device played it), .png (the picture as the key goes
// in).

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "hosts/record/cast_file.h"
#include "hosts/record/mp4_writer.h"
#include "hosts/record/show_recording.h"
#include "hosts/vga/png_file.h"
#include "hosts/vga/vga_font.h"
#include "hosts/vga/vga_picture.h"
#include "vpc/kit/wav_writer.h"

extern char** environ;

namespace {

constexpr int kUsage = 2;
constexpr const char* kBlasterName = "BLASTER";
constexpr const char* kDefaultBlaster = "A220 I5 D1 T4";
// How long the show runs after the key, for the progress bar's estimate.
constexpr double kAfterKeySeconds = 2.6;

void Usage() {
  std::fputs(
      "usage: bbsad-record [--key-at SECONDS] [--blaster[=VALUE] | --speaker] [-o] OUT...\n"
      "  OUT ending in .mp4 (video with sound), .cast (asciicast v2), .wav (the music) or\n"
      "  .png (the picture as the key is pressed); several at once\n",
      stderr);
}

enum class Kind { kMp4, kCast, kWav, kPng };

struct Output {
  Kind kind;
  std::filesystem::path path;
  std::filesystem::path temporary;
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

void WriteText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  if (!out) {
    throw RecordError(path.string() + ": cannot be written");
  }
}

void WriteWav(const std::filesystem::path& path, const ShowRecording& recording) {
  WavWriter wav;
  const bool opened = wav.Open(path, recording.music_rate_hz);
  wav.Write(recording.music.data(), recording.music.size());
  if (!opened || !wav.Close()) {
    throw RecordError(path.string() + ": cannot be written");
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
  RgbPicture still{.width = 2 * VgaImage::kWidth, .height = 2 * VgaImage::kHeight, .rgb = {}};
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

}  // namespace

int main(int argc, char** argv) {
  std::vector<Output> outputs;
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
    } else if (arg.rfind("--blaster=", 0) == 0 && arg.size() > 10) {
      blaster = arg.substr(10);
    } else if (arg == "--speaker") {
      blaster = "";
    } else if (arg == "-h" || arg == "--help") {
      Usage();
      return 0;
    } else if (arg == "-o" && i + 1 < argc) {
      outputs.push_back(Output{Kind::kMp4, argv[++i], {}});
    } else if (!arg.empty() && arg[0] != '-') {
      outputs.push_back(Output{Kind::kMp4, arg, {}});
    } else {
      std::fprintf(stderr, "bbsad-record: unknown option %s\n", arg.c_str());
      Usage();
      return kUsage;
    }
  }
  if (outputs.empty()) {
    Usage();
    return kUsage;
  }
  bool needs_fonts = false;
  for (Output& output : outputs) {
    const std::optional<Kind> kind = KindOf(output.path);
    if (!kind) {
      std::fprintf(stderr, "bbsad-record: %s: the name must end in .mp4, .cast, .wav or .png\n",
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
    needs_fonts = needs_fonts || *kind == Kind::kMp4 || *kind == Kind::kPng;
    output.temporary = output.path;
    output.temporary += ".part-" + std::to_string(::getpid());
  }

  std::vector<std::filesystem::path> leftovers;
  std::filesystem::path work;
  auto clean_up = [&] {
    std::error_code ignored;
    for (const auto& path : leftovers) {
      std::filesystem::remove(path, ignored);
    }
    if (!work.empty()) {
      std::filesystem::remove_all(work, ignored);
    }
  };
  try {
    VgaFonts fonts;
    if (needs_fonts) {
      fonts = LoadVgaFonts(VgaFontDirectory());
    }
    // Every output must be creatable before the show is run for it.
    for (const Output& output : outputs) {
      std::ofstream probe(output.temporary, std::ios::binary | std::ios::trunc);
      if (!probe) {
        throw RecordError(output.path.string() + ": cannot be created (" + std::strerror(errno) +
                          ")");
      }
      leftovers.push_back(output.temporary);
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "bbsad-record-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw RecordError("cannot make a working directory in " +
                        std::filesystem::temp_directory_path().string());
    }
    work = pattern;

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
    const ShowRecording recording = RecordShow(options);
    progress.Frames("show", recording.frames.Frames(), recording.frames.Frames());
    if (recording.exit_code != 0) {
      throw RecordError("the show stopped with exit code " + std::to_string(recording.exit_code));
    }
    for (const Output& output : outputs) {
      switch (output.kind) {
        case Kind::kMp4:
          WriteMp4(output.temporary, recording, fonts,
                   [&](uint64_t done, uint64_t total) { progress.Frames("mp4", done, total); });
          break;
        case Kind::kCast:
          WriteText(output.temporary, CastText(recording));
          break;
        case Kind::kWav:
          WriteWav(output.temporary, recording);
          break;
        case Kind::kPng:
          WriteStill(output.temporary, recording, fonts);
          break;
      }
    }
    for (const Output& output : outputs) {
      std::error_code error;
      std::filesystem::rename(output.temporary, output.path, error);
      if (error) {
        throw RecordError(output.path.string() + ": cannot be put in place (" + error.message() +
                          ")");
      }
    }
    leftovers.clear();
  } catch (const std::exception& error) {
    clean_up();
    std::fprintf(stderr, "bbsad-record: %s\n", error.what());
    return 1;
  }
  clean_up();
  return 0;
}
