// PNG input and output for host pictures, through libpng's full API: the
// simplified API takes a 16-bit file without a gamma chunk for linear light
// and brightens it, so values are read and written here as they are stored.
#include "media/image.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>

#include "media/footage.h"
#include "media/image_ops.h"

namespace qor::host {
namespace {

bool Fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

// A value 0..1 as an integer 0..top (255 or 65535); NaN becomes 0.
uint32_t ToLevel(float v, uint32_t top) {
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return top;
  return static_cast<uint32_t>(std::lround(v * static_cast<float>(top)));
}

// libpng reports errors through a callback that must not return; the text is
// kept for the caller before the jump back.
struct PngErrors {
  char message[256] = "unknown libpng error";
};

void OnPngError(png_structp png, png_const_charp text) {
  auto* errors = static_cast<PngErrors*>(png_get_error_ptr(png));
  std::snprintf(errors->message, sizeof(errors->message), "%s", text ? text : "libpng error");
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

struct File {
  explicit File(const std::string& path, const char* mode) : f(std::fopen(path.c_str(), mode)) {}
  ~File() { Close(); }
  // False when the last of the data could not be written.
  bool Close() {
    const bool closed = f == nullptr || std::fclose(f) == 0;
    f = nullptr;
    return closed;
  }
  std::FILE* f;
};

// Rows of `channels` samples of `bits` each, top row first; libpng's
// structures live only inside this function, so its long jump skips no
// C++ destructor. Returns false with errors->message set.
bool WriteRows(std::FILE* file, int width, int height, int channels, int bits,
               const std::vector<png_bytep>& rows, PngErrors* errors) {
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, errors, OnPngError, OnPngWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), bits,
               channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // The values are sRGB-encoded at either depth; saying so keeps readers
  // from taking 16-bit values for linear light.
  png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
  png_write_info(png, info);
  png_write_image(png, const_cast<png_bytepp>(rows.data()));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

// Samples in host order, bottom row first; stored big-endian, top row first.
bool WriteSamples(const std::string& path, int width, int height, int channels, int bits,
                  const std::vector<uint16_t>& samples, std::string* error) {
  const size_t rowSamples = static_cast<size_t>(width) * channels;
  const size_t bytesPerSample = bits == 16 ? 2 : 1;
  std::vector<png_byte> bytes(samples.size() * bytesPerSample);
  for (size_t i = 0; i < samples.size(); ++i) {
    if (bits == 16) {
      bytes[2 * i] = static_cast<png_byte>(samples[i] >> 8);
      bytes[2 * i + 1] = static_cast<png_byte>(samples[i] & 0xff);
    } else {
      bytes[i] = static_cast<png_byte>(samples[i]);
    }
  }
  std::vector<png_bytep> rows(static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    rows[static_cast<size_t>(y)] =
        &bytes[rowSamples * bytesPerSample * static_cast<size_t>(height - 1 - y)];
  }
  File file(path, "wb");
  if (!file.f) return Fail(error, "cannot write " + path + ": cannot open the file");
  PngErrors errors;
  // A picture that could not be written whole is not left behind half-made.
  if (!WriteRows(file.f, width, height, channels, bits, rows, &errors)) {
    file.Close();
    std::remove(path.c_str());
    return Fail(error, "cannot write " + path + ": " + errors.message);
  }
  if (std::fflush(file.f) != 0 || std::ferror(file.f) || !file.Close()) {
    file.Close();
    std::remove(path.c_str());
    return Fail(error, "cannot write " + path + ": the disk refused the data");
  }
  return true;
}

bool CheckSize(const Image& image, std::string* error) {
  if (image.empty()) return Fail(error, "empty picture");
  if (image.rgba.size() != static_cast<size_t>(image.width) * image.height * 4) {
    return Fail(error, "picture data does not match its size");
  }
  return true;
}

// What ReadRows found: size, depth and RGBA rows, top row first.
struct Decoded {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bits = 8;
  std::vector<png_byte> bytes;
  std::vector<png_bytep> rows;
};

// Every colour type becomes RGBA of 8 or 16 bits: palettes and low-depth
// grey expanded, transparency chunks made alpha, grey copied to RGB, alpha
// 1 added where there is none. No gamma handling: values as stored.
bool ReadRows(std::FILE* file, Decoded* out, PngErrors* errors) {
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, errors, OnPngError, OnPngWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  const int colour = png_get_color_type(png, info);
  const int bits = png_get_bit_depth(png, info) == 16 ? 16 : 8;
  if (width == 0 || height == 0 || width > kMaxFootageSide || height > kMaxFootageSide) {
    png_error(png, "picture size out of range");
  }
  png_set_expand(png);
  if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) {
    png_set_gray_to_rgb(png);
  }
  if (!(colour & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS)) {
    png_set_add_alpha(png, bits == 16 ? 0xffff : 0xff, PNG_FILLER_AFTER);
  }
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const size_t rowBytes = static_cast<size_t>(width) * 4 * (bits / 8);
  if (png_get_rowbytes(png, info) != rowBytes) png_error(png, "unexpected row layout");
  out->width = width;
  out->height = height;
  out->bits = bits;
  out->bytes.resize(rowBytes * height);
  out->rows.resize(height);
  for (png_uint_32 y = 0; y < height; ++y) out->rows[y] = &out->bytes[rowBytes * y];
  png_read_image(png, out->rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

bool WritePng(const std::string& path, const Image& image, std::string* error, int bits) {
  if (!CheckSize(image, error)) return false;
  if (bits != 8 && bits != 16) return Fail(error, "PNG files hold 8 or 16 bits a channel");
  const uint32_t top = bits == 16 ? 65535u : 255u;
  std::vector<uint16_t> samples(image.rgba.size());
  for (size_t i = 0; i < image.rgba.size(); i += 4) {
    const float a = image.rgba[i + 3];
    const float inverse = a > 1e-6f ? 1.0f / a : 0.0f;
    for (int c = 0; c < 3; ++c) {
      samples[i + c] = static_cast<uint16_t>(ToLevel(image.rgba[i + c] * inverse, top));
    }
    samples[i + 3] = static_cast<uint16_t>(ToLevel(a, top));
  }
  return WriteSamples(path, image.width, image.height, 4, bits, samples, error);
}

bool WritePngOverCheckerboard(const std::string& path, const Image& image, std::string* error) {
  if (!CheckSize(image, error)) return false;
  std::vector<uint16_t> samples(static_cast<size_t>(image.width) * image.height * 3);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const float* p = image.at(x, y);
      const float board = CheckerboardShade(x, y, image.width, image.height);
      const float a = std::clamp(std::isnan(p[3]) ? 0.0f : p[3], 0.0f, 1.0f);
      uint16_t* out = &samples[(static_cast<size_t>(y) * image.width + x) * 3];
      for (int c = 0; c < 3; ++c) {
        out[c] = static_cast<uint16_t>(ToLevel(p[c] + board * (1.0f - a), 255));
      }
    }
  }
  return WriteSamples(path, image.width, image.height, 3, 8, samples, error);
}

bool ReadPng(const std::string& path, Image* image, std::string* error) {
  if (!image) return Fail(error, "no picture to read into");
  File file(path, "rb");
  if (!file.f) return Fail(error, "cannot read " + path + ": cannot open the file");
  png_byte signature[8] = {};
  if (std::fread(signature, 1, sizeof(signature), file.f) != sizeof(signature) ||
      png_sig_cmp(signature, 0, sizeof(signature)) != 0) {
    return Fail(error, "cannot read " + path + ": not a PNG file");
  }
  std::rewind(file.f);
  Decoded decoded;
  PngErrors errors;
  if (!ReadRows(file.f, &decoded, &errors)) {
    return Fail(error, "cannot decode " + path + ": " + errors.message);
  }
  const int width = static_cast<int>(decoded.width);
  const int height = static_cast<int>(decoded.height);
  Image result(width, height);
  result.depth = decoded.bits;
  for (int y = 0; y < height; ++y) {
    // PNG rows come top first; host pictures start at the bottom.
    const png_byte* in = decoded.rows[static_cast<size_t>(height - 1 - y)];
    float* out = result.at(0, y);
    for (int i = 0; i < width * 4; i += 4) {
      float v[4];
      for (int c = 0; c < 4; ++c) {
        v[c] = decoded.bits == 16
                   ? static_cast<float>((in[2 * (i + c)] << 8) | in[2 * (i + c) + 1]) / 65535.0f
                   : in[i + c] / 255.0f;
      }
      for (int c = 0; c < 3; ++c) out[i + c] = v[c] * v[3];
      out[i + 3] = v[3];
    }
  }
  *image = std::move(result);
  return true;
}

}  // namespace qor::host
