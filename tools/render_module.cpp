// render_module MODULE OUTPUT.wav [--rate HZ] [--mono] [--loops N] [--solo CHANNELS] [--show]
//
// Renders a module file to a 32-bit floating-point WAV file for listening and for
// measuring levels. Samples are not clipped, so a peak above 1.0 shows a mix that would
// clip. --loops plays the song N times through (default 1) so that the return from the
// last position to the first can be heard and measured. --solo 13 plays only channels 1
// and 3, to hear or measure one part of the arrangement alone. --show renders as the show
// plays the music: mono, 11,000 Hz, each output sample taken from the nearest sample byte
// and no smoothing of volume changes.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <libopenmpt/libopenmpt.hpp>
#include <libopenmpt/libopenmpt_ext.hpp>
#include <string>
#include <vector>

namespace {

struct Options {
  std::string module_path;
  std::string wav_path;
  int32_t rate_hz = 44100;
  int channels = 2;
  int loops = 1;
  std::string solo;  // channel digits, 1-based; empty: all channels
  bool show = false;
};

bool ParseOptions(int argc, char** argv, Options& options) {
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--mono") {
      options.channels = 1;
    } else if (arg == "--show") {
      options.show = true;
      options.channels = 1;
      options.rate_hz = 11000;
    } else if (arg == "--rate" && i + 1 < argc) {
      options.rate_hz = std::atoi(argv[++i]);
    } else if (arg == "--solo" && i + 1 < argc) {
      options.solo = argv[++i];
    } else if (arg == "--loops" && i + 1 < argc) {
      options.loops = std::atoi(argv[++i]);
    } else {
      paths.push_back(arg);
    }
  }
  if (paths.size() != 2 || options.rate_hz < 1000 || options.loops < 1) {
    return false;
  }
  options.module_path = paths[0];
  options.wav_path = paths[1];
  return true;
}

void PutLittle(std::ofstream& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    out.put(static_cast<char>((value >> (8 * i)) & 0xFF));
  }
}

bool WriteWav(const std::string& path,
              const std::vector<float>& frames,
              int channels,
              int32_t rate_hz) {
  constexpr uint32_t kFloatFormat = 3;
  constexpr uint32_t kBytesPerSample = 4;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const auto data_bytes = static_cast<uint32_t>(frames.size() * kBytesPerSample);
  // A floating-point format's header carries a (here empty) extension after the fields
  // that PCM has.
  constexpr uint32_t kFormatBytes = 18;
  out.write("RIFF", 4);
  PutLittle(out, 4 + (8 + kFormatBytes) + (8 + data_bytes), 4);
  out.write("WAVEfmt ", 8);
  PutLittle(out, kFormatBytes, 4);
  PutLittle(out, kFloatFormat, 2);
  PutLittle(out, static_cast<uint32_t>(channels), 2);
  PutLittle(out, static_cast<uint32_t>(rate_hz), 4);
  PutLittle(out, static_cast<uint32_t>(rate_hz) * channels * kBytesPerSample, 4);
  PutLittle(out, channels * kBytesPerSample, 2);
  PutLittle(out, 8 * kBytesPerSample, 2);
  PutLittle(out, 0, 2);
  out.write("data", 4);
  PutLittle(out, data_bytes, 4);
  for (const float sample : frames) {
    uint32_t bits = 0;
    std::memcpy(&bits, &sample, sizeof bits);
    PutLittle(out, bits, 4);
  }
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::cerr << "usage: render_module MODULE OUTPUT.wav [--rate HZ] [--mono] [--loops N] "
                 "[--solo CHANNELS] [--show]\n";
    return 2;
  }
  std::ifstream in(options.module_path, std::ios::binary);
  if (!in) {
    std::cerr << "render_module: cannot read " << options.module_path << "\n";
    return 1;
  }
  try {
    openmpt::module_ext module(in);
    module.set_repeat_count(options.loops - 1);
    if (options.show) {
      module.set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, 1);
      module.set_render_param(openmpt::module::RENDER_VOLUMERAMPING_STRENGTH, 0);
      module.ctl_set_boolean("render.resampler.emulate_amiga", false);
    }
    if (!options.solo.empty()) {
      auto* interactive = static_cast<openmpt::ext::interactive*>(
          module.get_interface(openmpt::ext::interactive_id));
      for (int32_t channel = 0; channel < module.get_num_channels(); ++channel) {
        const bool heard = options.solo.find(static_cast<char>('1' + channel)) != std::string::npos;
        interactive->set_channel_mute_status(channel, !heard);
      }
    }
    constexpr size_t kBlockFrames = 4096;
    std::vector<float> frames;
    std::vector<float> block(kBlockFrames * static_cast<size_t>(options.channels));
    for (;;) {
      const size_t count =
          options.channels == 1
              ? module.read(options.rate_hz, kBlockFrames, block.data())
              : module.read_interleaved_stereo(options.rate_hz, kBlockFrames, block.data());
      if (count == 0) {
        break;
      }
      frames.insert(frames.end(), block.begin(),
                    block.begin() + static_cast<std::ptrdiff_t>(count * options.channels));
    }
    std::cout << "render_module: " << module.get_duration_seconds() << " s a time through, "
              << static_cast<double>(frames.size()) / options.channels / options.rate_hz
              << " s rendered\n";
    if (!WriteWav(options.wav_path, frames, options.channels, options.rate_hz)) {
      std::cerr << "render_module: cannot write " << options.wav_path << "\n";
      return 1;
    }
  } catch (const openmpt::exception& e) {
    std::cerr << "render_module: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
