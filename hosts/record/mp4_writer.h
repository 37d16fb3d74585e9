#pragma once

// The show as an MP4 file: H.264 at 70 frames per second, the VGA picture doubled to
// 1440x800 by nearest neighbour and marked with 20:27 pixels so players show it at 4:3,
// yuv420p so browsers play it; the music as AAC at 48 kHz, kept in step with the picture
// by counting samples per frame over the whole show, not per frame.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "hosts/record/show_recording.h"
#include "hosts/vga/vga_font.h"

namespace mp4 {
constexpr int kWidth = 1440;
constexpr int kHeight = 800;
constexpr int kFrameRate = 70;
constexpr int kAudioRateHz = 48'000;
}  // namespace mp4

// The show's sound on its own timeline, silence before the music starts and after it
// stops, resampled to 48 kHz: exactly length x 48,000 samples.
std::vector<float> ShowSound48k(const ShowRecording& recording);

// Writes `path` (the caller renames it into place); throws RecordError.
void WriteMp4(const std::filesystem::path& path,
              const ShowRecording& recording,
              const VgaFonts& fonts,
              const std::function<void(uint64_t done, uint64_t total)>& progress);
