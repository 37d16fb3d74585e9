#pragma once

// 8-bit RGB PNG files through libpng: the recorder's stills and the pictures tests
// compare against.

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <vector>

class PngError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct RgbPicture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // row-major, three bytes per pixel
};

// Throws PngError naming the path.
void WritePng(const std::filesystem::path& path, const RgbPicture& picture);
RgbPicture ReadPng(const std::filesystem::path& path);
