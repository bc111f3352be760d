#include "platform/image_codec.h"

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <limits>

namespace kit::render {
namespace {

// Images larger than this in either direction are refused rather than allocated.
constexpr int kMaxImageSide = 16384;

bool SizeAcceptable(long long width, long long height) {
  return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide;
}

// What a file's compressed bytes can stand for at most: deflate expands at most about 1,032 to 1,
// LZW (TIFF) about 2,730 to 1; a JPEG codes an 8 x 8 block in two bits at best. A header that
// claims more is refused before anything is allocated for it.
constexpr long long kMaxDeflateExpansion = 1032;
constexpr long long kMaxTiffExpansion = 4096;
constexpr long long kMaxJpegPixelsPerByte = 1024;
// Room for the headers and chunk framing of a small file.
constexpr long long kCompressedSlack = 4096;

bool Justified(long long decoded, std::size_t size, long long expansion) {
  return decoded <= expansion * (static_cast<long long>(size) + kCompressedSlack);
}

uint32_t ReadBe32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// The size of a PNG's filtered image data (what its deflate stream decodes to), from the IHDR
// chunk that opens every PNG; -1 when the header is not there.
long long PngRawDataSize(const uint8_t* bytes, std::size_t size) {
  if (size < 33 || std::memcmp(bytes + 12, "IHDR", 4) != 0) return -1;
  long long width = ReadBe32(bytes + 16), height = ReadBe32(bytes + 20);
  int depth = bytes[24], colourType = bytes[25];
  int channels = colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
  long long rowBytes = (width * channels * depth + 7) / 8;
  // An interlaced image adds a filter byte per row of each of its seven passes at most.
  return height * (1 + rowBytes) + (bytes[28] != 0 ? 7 * height : 0);
}

uint32_t Premultiply(uint32_t argb) {
  uint32_t a = argb >> 24;
  if (a == 255) return argb;
  if (a == 0) return 0;
  return (ScalePixel(argb, a) & 0x00FFFFFFu) | (a << 24);
}

uint32_t Unpremultiply(uint32_t p) {
  uint32_t a = p >> 24;
  if (a == 255 || a == 0) return a == 0 ? 0 : p;
  auto channel = [&](int shift) {
    uint32_t c = (p >> shift) & 0xFF;
    return std::min<uint32_t>(255, (c * 255 + a / 2) / a) << shift;
  };
  return (a << 24) | channel(16) | channel(8) | channel(0);
}

// ---- PNG ----

bool DecodePng(const uint8_t* bytes, std::size_t size, Surface& out, bool& hasAlpha) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes, size)) return false;
  if (!SizeAcceptable(image.width, image.height) ||
      !Justified(PngRawDataSize(bytes, size), size, kMaxDeflateExpansion)) {
    png_image_free(&image);
    return false;
  }
  hasAlpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  image.format = PNG_FORMAT_BGRA;  // little-endian 0xAARRGGBB
  // 16-bit samples with no gAMA or sRGB chunk are sRGB, as writers mean them (the reader would
  // take them as linear light); a chunk, where there is one, still rules.
  image.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
  out.Resize(static_cast<int>(image.width), static_cast<int>(image.height));
  if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  if (hasAlpha) {
    for (uint32_t& p : out.pixels) p = Premultiply(p);
  }
  return true;
}

struct PngWriteTarget {
  std::vector<uint8_t>* out;
};

void PngWriteBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* target = static_cast<PngWriteTarget*>(png_get_io_ptr(png));
  target->out->insert(target->out->end(), data, data + length);
}

void PngFlush(png_structp) {}

}  // namespace

bool EncodePng(const PixelView& view, int level, bool keepAlpha, std::vector<uint8_t>& out) {
  if (view.Empty()) return false;
  out.clear();
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  std::vector<uint8_t> row(static_cast<std::size_t>(view.width) * 4);
  PngWriteTarget target{&out};
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &target, PngWriteBytes, PngFlush);
  png_set_compression_level(png, std::clamp(level, 0, 9));
  png_set_IHDR(png, info, view.width, view.height, 8,
               keepAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < view.height; ++y) {
    const uint32_t* src = view.Row(y);
    uint8_t* o = row.data();
    for (int x = 0; x < view.width; ++x) {
      uint32_t p = keepAlpha ? Unpremultiply(src[x]) : src[x];
      *o++ = static_cast<uint8_t>(p >> 16);
      *o++ = static_cast<uint8_t>(p >> 8);
      *o++ = static_cast<uint8_t>(p);
      if (keepAlpha) *o++ = static_cast<uint8_t>(p >> 24);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

namespace {

// ---- JPEG ----

struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

void JpegErrorExit(j_common_ptr info) {
  auto* error = reinterpret_cast<JpegError*>(info->err);
  std::longjmp(error->jump, 1);
}

void JpegSilence(j_common_ptr, int) {}

// CMYK samples in place as opaque 0xAARRGGBB pixels. Files with an Adobe marker (what print
// and photo tools write) store the inks inverted, 255 meaning none; others store them as they
// are.
void CmykToRgb(uint32_t* pixels, int width, bool inverted) {
  auto* bytes = reinterpret_cast<uint8_t*>(pixels);
  for (int x = 0; x < width; ++x) {
    uint32_t c = bytes[x * 4], m = bytes[x * 4 + 1], y = bytes[x * 4 + 2], k = bytes[x * 4 + 3];
    if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
    const uint32_t r = (c * k + 127) / 255, g = (m * k + 127) / 255, b = (y * k + 127) / 255;
    pixels[x] = 0xFF000000u | (r << 16) | (g << 8) | b;
  }
}

bool DecodeJpeg(const uint8_t* bytes, std::size_t size, Surface& out) {
  jpeg_decompress_struct info;
  JpegError error;
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = JpegErrorExit;
  error.manager.emit_message = JpegSilence;
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, bytes, static_cast<unsigned long>(size));
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  // The size is checked before the library allocates for it (a progressive image keeps all its
  // coefficients), and the library's memory is capped at what the largest image takes.
  if (!SizeAcceptable(info.image_width, info.image_height) ||
      !Justified(static_cast<long long>(info.image_width) * info.image_height, size,
                 kMaxJpegPixelsPerByte)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  info.mem->max_memory_to_use = static_cast<long>(kMaxImageSide) * kMaxImageSide * 4;
  // The library gives no RGB from CMYK or YCCK: those are read as CMYK and converted here.
  const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;  // BGRA: 0xAARRGGBB, alpha 255
  jpeg_start_decompress(&info);
  if (!SizeAcceptable(info.output_width, info.output_height) || info.output_components != 4) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  out.Resize(static_cast<int>(info.output_width), static_cast<int>(info.output_height));
  while (info.output_scanline < info.output_height) {
    uint32_t* pixels = out.Row(static_cast<int>(info.output_scanline));
    JSAMPROW row = reinterpret_cast<JSAMPROW>(pixels);
    if (jpeg_read_scanlines(&info, &row, 1) != 1) break;
    if (cmyk) CmykToRgb(pixels, static_cast<int>(info.output_width), info.saw_Adobe_marker);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

}  // namespace

bool EncodeJpeg(const PixelView& view, int quality, std::vector<uint8_t>& out) {
  if (view.Empty()) return false;
  jpeg_compress_struct info;
  JpegError error;
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = JpegErrorExit;
  error.manager.emit_message = JpegSilence;
  unsigned char* buffer = nullptr;
  unsigned long length = 0;
  if (setjmp(error.jump)) {
    jpeg_destroy_compress(&info);
    free(buffer);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &buffer, &length);
  info.image_width = static_cast<JDIMENSION>(view.width);
  info.image_height = static_cast<JDIMENSION>(view.height);
  info.input_components = 4;
  info.in_color_space = JCS_EXT_BGRX;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, std::clamp(quality, 1, 100), TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row =
        reinterpret_cast<JSAMPROW>(view.Row(static_cast<int>(info.next_scanline)));
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  out.assign(buffer, buffer + length);
  jpeg_destroy_compress(&info);
  free(buffer);
  return true;
}

namespace {

// ---- TIFF (read through client callbacks over the bytes) ----

struct TiffSource {
  const uint8_t* bytes;
  toff_t size;
  toff_t position;
};

tsize_t TiffRead(thandle_t handle, tdata_t buffer, tsize_t count) {
  auto* source = static_cast<TiffSource*>(handle);
  if (count <= 0 || source->position >= source->size) return 0;
  toff_t n = std::min<toff_t>(static_cast<toff_t>(count), source->size - source->position);
  std::memcpy(buffer, source->bytes + source->position, n);
  source->position += n;
  return static_cast<tsize_t>(n);
}
tsize_t TiffWrite(thandle_t, tdata_t, tsize_t) { return 0; }
toff_t TiffSeek(thandle_t handle, toff_t offset, int whence) {
  auto* source = static_cast<TiffSource*>(handle);
  long long base = whence == SEEK_CUR ? static_cast<long long>(source->position)
                   : whence == SEEK_END ? static_cast<long long>(source->size)
                                        : 0;
  long long target = base + static_cast<long long>(offset);
  if (target < 0) return static_cast<toff_t>(-1);
  source->position = static_cast<toff_t>(target);
  return source->position;
}
int TiffClose(thandle_t) { return 0; }
toff_t TiffSize(thandle_t handle) { return static_cast<TiffSource*>(handle)->size; }
int TiffMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void TiffUnmap(thandle_t, tdata_t, toff_t) {}
void TiffQuiet(const char*, const char*, va_list) {}

bool DecodeTiff(const uint8_t* bytes, std::size_t size, Surface& out, bool& hasAlpha) {
  TIFFSetErrorHandler(TiffQuiet);
  TIFFSetWarningHandler(TiffQuiet);
  TiffSource source{bytes, static_cast<toff_t>(size), 0};
  TIFF* tif = TIFFClientOpen("memory", "rm", &source, TiffRead, TiffWrite, TiffSeek, TiffClose,
                             TiffSize, TiffMap, TiffUnmap);
  if (!tif) return false;
  uint32_t width = 0, height = 0;
  uint16_t extraSamples = 0;
  uint16_t* extraTypes = nullptr;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  hasAlpha = TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraSamples, &extraTypes) == 1 &&
             extraSamples > 0;
  uint16_t samples = 1, bits = 1;
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  if (!SizeAcceptable(width, height) ||
      !Justified(static_cast<long long>(width) * height * samples * bits / 8, size,
                 kMaxTiffExpansion)) {
    TIFFClose(tif);
    return false;
  }
  // The RGBA reader gives associated (premultiplied) alpha, packed as 0xAABBGGRR; it writes
  // straight into the surface, which is then repacked in place.
  out.Resize(static_cast<int>(width), static_cast<int>(height));
  int ok = TIFFReadRGBAImageOriented(tif, width, height, out.pixels.data(), ORIENTATION_TOPLEFT, 0);
  TIFFClose(tif);
  if (!ok) return false;
  for (uint32_t& p : out.pixels) {
    p = (p & 0xFF00FF00u) | ((p & 0xFF) << 16) | ((p >> 16) & 0xFF);
  }
  return true;
}

// ---- BMP: uncompressed 1, 4, 8, 16, 24 and 32 bits, bit-field 16 and 32 bits, RLE8 and RLE4 ----

uint32_t ReadLe(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// The value of a bit-field channel scaled to 0..255.
uint32_t FieldValue(uint32_t pixel, uint32_t mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1) == 0) ++shift;
  uint32_t max = mask >> shift;
  return ((pixel & mask) >> shift) * 255 / max;
}

constexpr uint32_t kBmpRle8 = 1, kBmpRle4 = 2;

// The palette indices of a run-length BMP (8 or 4 bits), rows in stored order (the bottom row
// first), from its coded bytes: runs of one index (of two alternating ones for 4 bits), stretches
// stored as they are, ends of rows, moves ahead and the end of the image. Pixels no code reaches
// take index 0. False for damage: a run or a move past the width or the height, or codes that end
// before the image does.
bool DecodeBmpRuns(const uint8_t* data, std::size_t size, int bits, int width, int height,
                   std::vector<uint8_t>& indices) {
  indices.assign(static_cast<std::size_t>(width) * height, 0);
  long long x = 0, y = 0;
  std::size_t at = 0;
  auto put = [&](long long count, auto&& index) {
    if (y >= height || x + count > width) return false;
    uint8_t* row = indices.data() + y * width;
    for (long long i = 0; i < count; ++i) row[x + i] = index(i);
    x += count;
    return true;
  };
  while (at + 2 <= size) {
    const uint8_t count = data[at], value = data[at + 1];
    at += 2;
    if (count > 0) {
      const bool ok = bits == 8 ? put(count, [&](long long) { return value; })
                                : put(count, [&](long long i) {
                                    return static_cast<uint8_t>(i % 2 ? value & 0xF : value >> 4);
                                  });
      if (!ok) return false;
      continue;
    }
    if (value == 0) {  // end of the row
      x = 0;
      ++y;
    } else if (value == 1) {  // end of the image
      return true;
    } else if (value == 2) {  // move right and up
      if (at + 2 > size) return false;
      x += data[at];
      y += data[at + 1];
      at += 2;
      if (x > width || y > height || (y == height && x > 0)) return false;
    } else {  // value indices stored as they are, padded to an even number of bytes
      const std::size_t stored = bits == 8 ? value : (value + 1u) / 2;
      if (at + stored > size) return false;
      const uint8_t* run = data + at;
      const bool ok = bits == 8 ? put(value, [&](long long i) { return run[i]; })
                                : put(value, [&](long long i) {
                                    const uint8_t b = run[i / 2];
                                    return static_cast<uint8_t>(i % 2 ? b & 0xF : b >> 4);
                                  });
      if (!ok) return false;
      at += (stored + 1) & ~std::size_t(1);
    }
  }
  // Without its end code the image is whole only when every row was ended.
  return y >= height;
}

bool DecodeBmp(const uint8_t* bytes, std::size_t size, Surface& out, bool& hasAlpha) {
  if (size < 26 || bytes[0] != 'B' || bytes[1] != 'M') return false;
  uint32_t dataOffset = ReadLe(bytes + 10, 4);
  uint32_t headerSize = ReadLe(bytes + 14, 4);
  if (headerSize < 12 || 14 + static_cast<std::size_t>(headerSize) > size) return false;
  long long width, height;
  int bits;
  uint32_t compression = 0, paletteCount = 0;
  const uint8_t* h = bytes + 14;
  int paletteEntrySize = 4;
  if (headerSize == 12) {
    width = static_cast<int16_t>(ReadLe(h + 4, 2));
    height = static_cast<int16_t>(ReadLe(h + 6, 2));
    bits = static_cast<int>(ReadLe(h + 10, 2));
    paletteEntrySize = 3;
  } else {
    if (headerSize < 40) return false;
    width = static_cast<int32_t>(ReadLe(h + 4, 4));
    height = static_cast<int32_t>(ReadLe(h + 8, 4));
    bits = static_cast<int>(ReadLe(h + 14, 2));
    compression = ReadLe(h + 16, 4);
    paletteCount = ReadLe(h + 32, 4);
  }
  bool topDown = height < 0;
  if (topDown) height = -height;
  if (!SizeAcceptable(width, height)) return false;
  uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
  if (compression == 3 || compression == 6) {
    if (bits != 16 && bits != 32) return false;
    std::size_t maskAt = 14 + 40;
    std::size_t maskCount = headerSize >= 56 || compression == 6 ? 4 : 3;
    if (maskAt + 4 * maskCount > size) return false;
    for (std::size_t i = 0; i < maskCount; ++i) masks[i] = ReadLe(bytes + maskAt + 4 * i, 4);
  } else if (compression == kBmpRle8 || compression == kBmpRle4) {
    if (bits != (compression == kBmpRle8 ? 8 : 4)) return false;
  } else if (compression != 0) {
    return false;  // embedded JPEG and PNG are not read
  } else if (bits == 16) {
    masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
  } else if (bits == 32 || bits == 24) {
    masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
  }
  std::vector<uint32_t> palette;
  if (bits <= 8) {
    if (bits != 1 && bits != 4 && bits != 8) return false;
    uint32_t count = paletteCount ? paletteCount : (1u << bits);
    if (count > 256) return false;
    std::size_t at = 14 + headerSize;
    if (at + static_cast<std::size_t>(count) * paletteEntrySize > size) return false;
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* e = bytes + at + i * paletteEntrySize;
      palette.push_back(0xFF000000u | (e[2] << 16) | (e[1] << 8) | e[0]);
    }
    palette.resize(256, 0xFF000000u);
  } else if (bits != 16 && bits != 24 && bits != 32) {
    return false;
  }
  if (compression == kBmpRle8 || compression == kBmpRle4) {
    if (dataOffset > size) return false;
    std::vector<uint8_t> indices;
    if (!DecodeBmpRuns(bytes + dataOffset, size - dataOffset, bits, static_cast<int>(width),
                       static_cast<int>(height), indices))
      return false;
    out.Resize(static_cast<int>(width), static_cast<int>(height));
    for (long long row = 0; row < height; ++row) {
      uint32_t* dst = out.Row(static_cast<int>(topDown ? row : height - 1 - row));
      const uint8_t* src = indices.data() + row * width;
      for (long long x = 0; x < width; ++x) dst[x] = palette[src[x]];
    }
    return true;
  }
  std::size_t rowBytes = ((static_cast<std::size_t>(width) * bits + 31) / 32) * 4;
  if (dataOffset > size || rowBytes * static_cast<std::size_t>(height) > size - dataOffset) {
    return false;
  }
  hasAlpha = masks[3] != 0;
  out.Resize(static_cast<int>(width), static_cast<int>(height));
  for (long long row = 0; row < height; ++row) {
    const uint8_t* src = bytes + dataOffset + rowBytes * static_cast<std::size_t>(row);
    uint32_t* dst = out.Row(static_cast<int>(topDown ? row : height - 1 - row));
    for (long long x = 0; x < width; ++x) {
      uint32_t p;
      if (bits <= 8) {
        std::size_t bit = static_cast<std::size_t>(x) * bits;
        uint32_t index = (src[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
        p = palette[index];
      } else {
        uint32_t raw = ReadLe(src + x * (bits / 8), bits / 8);
        uint32_t a = masks[3] ? FieldValue(raw, masks[3]) : 255;
        p = (a << 24) | (FieldValue(raw, masks[0]) << 16) | (FieldValue(raw, masks[1]) << 8) |
            FieldValue(raw, masks[2]);
        p = Premultiply(p);
      }
      dst[x] = p;
    }
  }
  return true;
}

}  // namespace

std::string KindOfImageFile(const uint8_t* bytes, std::size_t size) {
  auto startsWith = [&](std::size_t at, const char* text) {
    const std::size_t n = std::strlen(text);
    return size >= at + n && std::memcmp(bytes + at, text, n) == 0;
  };
  if (startsWith(0, "\x89PNG")) return "PNG";
  if (size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8) return "JPEG";
  if (size >= 4 && ((bytes[0] == 'I' && bytes[1] == 'I' && bytes[2] == 42 && bytes[3] == 0) ||
                    (bytes[0] == 'M' && bytes[1] == 'M' && bytes[2] == 0 && bytes[3] == 42)))
    return "TIFF";
  if (startsWith(0, "BM")) return "BMP";
  if (startsWith(0, "GIF8")) return "GIF";
  if (startsWith(0, "RIFF") && startsWith(8, "WEBP")) return "WebP";
  if (size >= 4 && bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 1 && bytes[3] == 0) return "ICO";
  return "";
}

bool DecodeImage(const uint8_t* bytes, std::size_t size, Surface& out, bool& hasAlpha) {
  hasAlpha = false;
  if (bytes == nullptr || size < 4) return false;
  bool ok = false;
  if (bytes[0] == 0x89 && bytes[1] == 'P' && bytes[2] == 'N' && bytes[3] == 'G') {
    ok = DecodePng(bytes, size, out, hasAlpha);
  } else if (bytes[0] == 0xFF && bytes[1] == 0xD8) {
    ok = DecodeJpeg(bytes, size, out);
  } else if ((bytes[0] == 'I' && bytes[1] == 'I' && bytes[2] == 42 && bytes[3] == 0) ||
             (bytes[0] == 'M' && bytes[1] == 'M' && bytes[2] == 0 && bytes[3] == 42)) {
    ok = DecodeTiff(bytes, size, out, hasAlpha);
  } else if (bytes[0] == 'B' && bytes[1] == 'M') {
    ok = DecodeBmp(bytes, size, out, hasAlpha);
  }
  if (!ok) out = Surface();
  return ok;
}

}  // namespace kit::render
