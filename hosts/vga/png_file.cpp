/*
 * Writes and reads pictures as packed RGB through libpng, which does any conversion. Both
 * directions fill a png_image first and turn a failure into a PngError that carries libpng's text.
 */
#include "hosts/vga/png_file.h"

#include <png.h>

#include <string>

// libpng's simplified interface: no longjmp across C++ frames, errors come back as text.
namespace {

[[noreturn]] void Fail(const std::filesystem::path& path, const png_image& image) {
  throw PngError("picture " + path.string() + ": " + image.message);
}

}  // namespace

void WritePng(const std::filesystem::path& path, const RgbPicture& picture) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(picture.width);
  image.height = static_cast<png_uint_32>(picture.height);
  image.format = PNG_FORMAT_RGB;
  // The zeros mean no conversion to 8 bits, as the samples already are, and rows packed without
  // padding.
  if (png_image_write_to_file(&image, path.c_str(), 0, picture.rgb.data(), 0, nullptr) == 0) {
    Fail(path, image);
  }
}

RgbPicture ReadPng(const std::filesystem::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
    Fail(path, image);
  }
  // The format is set after the header is read and before the size is computed: PNG_IMAGE_SIZE
  // depends on it, and libpng converts other kinds of PNG to it.
  image.format = PNG_FORMAT_RGB;
  RgbPicture picture;
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  picture.rgb.resize(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr) == 0) {
    png_image_free(&image);
    Fail(path, image);
  }
  return picture;
}
