/*
 * Encodes test pictures into byte vectors and decodes a JPEG back into reference pixels. PNG goes
 * through libpng, whose output callback appends to the result vector; JPEG goes through libjpeg's
 * memory destination, with WriteJpeg and WriteJpegCmyk both handing rows to CompressJpeg by
 * callback. BMP files are put together by hand from little-endian fields, and WriteBmpRle produces
 * just the codes before PalettedBmp adds headers and palette. Sample vectors are indexed without
 * size checks, so callers must supply a full picture.
 */
#include "tests/support/image_file_writer.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <jpeglib.h>
#include <png.h>

namespace testsupport {
namespace {

void PngAppend(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// Has to exist although it does nothing: given a null flush function, libpng falls back on its
// own, which treats the io pointer as a FILE*.
void PngNoFlush(png_structp) {}

// Lowest byte first, as BMP fields are stored: 0x1234 in two bytes becomes 34 12. The value has 32
// bits, so bytes must not exceed four.
void PutLe(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A minimal display profile in the sRGB space: a header and an empty tag table, which is what
// the PNG reader checks of it.
std::vector<uint8_t> SrgbLikeProfile() {
  // 128 bytes of header and a four-byte tag count, which stays zero.
  std::vector<uint8_t> profile(132, 0);
  auto putBe = [&](std::size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) profile[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
  };
  putBe(0, 132);
  putBe(8, 0x02100000);     // version 2.1
  putBe(12, 0x6D6E7472);    // 'mntr'
  putBe(16, 0x52474220);    // 'RGB '
  putBe(20, 0x58595A20);    // 'XYZ '
  putBe(36, 0x61637370);    // 'acsp'
  putBe(68, 0x0000F6D6);    // the D50 illuminant
  putBe(72, 0x00010000);
  putBe(76, 0x0000D32D);
  return profile;
}

// A JPEG of rows in the input colour space (row(y) gives components bytes a pixel), stored in
// another.
std::vector<uint8_t> CompressJpeg(int width, int height, int components, J_COLOR_SPACE input,
                                  J_COLOR_SPACE stored, int quality, bool progressive,
                                  const std::function<const uint8_t*(int)>& row) {
  jpeg_compress_struct info;
  jpeg_error_mgr error;
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long length = 0;
  jpeg_mem_dest(&info, &buffer, &length);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = components;
  info.in_color_space = input;
  // The defaults depend on in_color_space and also choose a stored colour space, so this comes
  // after the first is set and before jpeg_set_colorspace, whose choice it would otherwise
  // overwrite.
  jpeg_set_defaults(&info);
  jpeg_set_colorspace(&info, stored);
  jpeg_set_quality(&info, quality, TRUE);
  if (progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW pointer = const_cast<JSAMPROW>(row(static_cast<int>(info.next_scanline)));
    jpeg_write_scanlines(&info, &pointer, 1);
  }
  jpeg_finish_compress(&info);
  // The buffer is complete only after jpeg_finish_compress, and jpeg_destroy_compress does not
  // release it, hence the copy and the separate free.
  std::vector<uint8_t> out(buffer, buffer + length);
  jpeg_destroy_compress(&info);
  std::free(buffer);
  return out;
}

}  // namespace

std::vector<uint8_t> WritePng(const PngLayout& layout, const std::vector<uint16_t>& samples,
                              PngColourChunk chunk) {
  const int colourType = layout.colourType;
  const int channels = colourType == 0 || colourType == 3 ? 1
                       : colourType == 2                  ? 3
                       : colourType == 4                  ? 2
                                                          : 4;
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports a fatal error by jumping back to this point, where the structures are released
  // and the error becomes an exception.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("png: cannot write");
  }
  png_set_write_fn(png, &out, PngAppend, PngNoFlush);
  png_set_IHDR(png, info, layout.width, layout.height, layout.depth, colourType, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> palette;
  std::vector<png_byte> alphas;
  for (uint32_t colour : layout.palette) {
    // Each cast keeps the low byte: 0x80FF4000 gives red 255, green 64, blue 0 and, below, alpha
    // 128.
    palette.push_back({static_cast<png_byte>(colour >> 16), static_cast<png_byte>(colour >> 8),
                       static_cast<png_byte>(colour)});
    alphas.push_back(static_cast<png_byte>(colour >> 24));
  }
  if (colourType == 3) {
    png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    if (layout.transparency)
      png_set_tRNS(png, info, alphas.data(), static_cast<int>(alphas.size()), nullptr);
  }
  std::vector<uint8_t> profile;
  switch (chunk) {
    case PngColourChunk::kNone: break;
    case PngColourChunk::kGamma: png_set_gAMA_fixed(png, info, 45455); break;
    case PngColourChunk::kSrgb: png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL); break;
    case PngColourChunk::kIccProfile:
      profile = SrgbLikeProfile();
      // Turns the errors libpng classes as benign into warnings, so that such a complaint about
      // the cut-down profile does not abort the write.
      png_set_benign_errors(png, 1);
      png_set_iCCP(png, info, "sRGB", PNG_COMPRESSION_TYPE_BASE, profile.data(),
                   static_cast<png_uint_32>(profile.size()));
      break;
  }
  png_write_info(png, info);
  if (layout.depth < 8) png_set_packing(png);  // one sample a byte in, packed in the file
  const std::size_t perRow = static_cast<std::size_t>(layout.width) * channels;
  std::vector<uint8_t> row(perRow * (layout.depth == 16 ? 2 : 1));
  for (int y = 0; y < layout.height; ++y) {
    for (std::size_t i = 0; i < perRow; ++i) {
      const uint16_t v = samples[y * perRow + i];
      if (layout.depth == 16) {
        // PNG stores 16-bit samples high byte first: 0x1234 becomes 12 34.
        row[i * 2] = static_cast<uint8_t>(v >> 8);
        row[i * 2 + 1] = static_cast<uint8_t>(v);
      } else {
        row[i] = static_cast<uint8_t>(v);
      }
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::vector<uint8_t> WritePng16(int width, int height, int colourType,
                                const std::vector<uint16_t>& samples, PngColourChunk chunk) {
  return WritePng({width, height, colourType, 16}, samples, chunk);
}

std::vector<uint8_t> WriteBmpDirect(int width, int height, int bits,
                                    const std::vector<uint32_t>& masks, bool topDown,
                                    const std::function<uint32_t(int, int)>& value) {
  // Three masks follow a plain header; four (with alpha) sit inside the longer header that
  // tools write for them.
  const uint32_t headerSize = masks.size() == 4 ? 108 : 40;
  // 14 bytes of file header come first, so the pixels start at 54 without masks, 66 with three and
  // 122 with four.
  const uint32_t dataAt = 14 + headerSize + (masks.size() == 3 ? 12 : 0);
  // Rows are rounded up to whole 32-bit words: three 24-bit pixels are 72 bits, (72 + 31) / 32 = 3
  // words, 12 bytes.
  const std::size_t rowBytes = ((static_cast<std::size_t>(width) * bits + 31) / 32) * 4;
  std::vector<uint8_t> out = {'B', 'M'};
  PutLe(out, static_cast<uint32_t>(dataAt + rowBytes * height), 4);
  PutLe(out, 0, 4);
  PutLe(out, dataAt, 4);
  PutLe(out, headerSize, 4);
  PutLe(out, static_cast<uint32_t>(width), 4);
  PutLe(out, static_cast<uint32_t>(topDown ? -height : height), 4);
  PutLe(out, 1, 2);
  PutLe(out, static_cast<uint32_t>(bits), 2);
  PutLe(out, masks.empty() ? 0 : 3, 4);
  PutLe(out, static_cast<uint32_t>(rowBytes * height), 4);
  for (int i = 0; i < 4; ++i) PutLe(out, 0, 4);
  for (uint32_t mask : masks) PutLe(out, mask, 4);
  // Fills the rest of the long header with zeros: four masks end at byte 70 and the pixels start
  // at 122. Without masks or with three, the size already matches.
  out.resize(dataAt, 0);
  for (int row = 0; row < height; ++row) {
    // The callback gets picture coordinates in both orders; for height 4 bottom-up, file row 0
    // asks for y = 3.
    const int y = topDown ? row : height - 1 - row;
    const std::size_t start = out.size();
    for (int x = 0; x < width; ++x) PutLe(out, value(x, y), bits / 8);
    out.resize(start + rowBytes, 0);
  }
  return out;
}

std::vector<uint8_t> WriteJpeg(int width, int height, int components,
                               const std::vector<uint8_t>& samples, bool progressive) {
  return CompressJpeg(width, height, components, components == 1 ? JCS_GRAYSCALE : JCS_RGB,
                      components == 1 ? JCS_GRAYSCALE : JCS_YCbCr, 90, progressive, [&](int y) {
                        return samples.data() + static_cast<std::size_t>(y) * width * components;
                      });
}

std::vector<uint32_t> JpegReferencePixels(const std::vector<uint8_t>& file) {
  jpeg_decompress_struct info;
  jpeg_error_mgr error;
  info.err = jpeg_std_error(&error);
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&info, TRUE);
  // libjpeg converts YCCK to CMYK but offers no conversion of either to RGB, so both are decoded
  // to CMYK and mixed below.
  const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  // The library's plain colour spaces, one sample a byte, not the packed form the kit asks for.
  info.out_color_space = cmyk ? JCS_CMYK : info.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_start_decompress(&info);
  const int components = info.output_components;
  std::vector<uint8_t> row(static_cast<std::size_t>(info.output_width) * components);
  std::vector<uint32_t> pixels;
  while (info.output_scanline < info.output_height) {
    JSAMPROW pointer = row.data();
    jpeg_read_scanlines(&info, &pointer, 1);
    for (std::size_t x = 0; x < info.output_width; ++x) {
      const uint8_t* s = row.data() + x * components;
      int r = s[0], g = s[0], b = s[0];
      if (components == 3) g = s[1], b = s[2];
      if (cmyk) {
        // Stored inverted: each sample is the paper left, 255 for no ink.
        const bool inverted = info.saw_Adobe_marker;
        // Gives 255 for no ink under either convention, so the product with black can only darken:
        // inverted cyan and black samples of 128 each give 128 * 128 / 255 = 64.
        auto paper = [&](int v) { return inverted ? v : 255 - v; };
        r = paper(s[0]) * paper(s[3]) / 255;
        g = paper(s[1]) * paper(s[3]) / 255;
        b = paper(s[2]) * paper(s[3]) / 255;
      }
      pixels.push_back(0xFF000000u | (r << 16) | (g << 8) | b);
    }
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return pixels;
}

// Codes rows from the bottom up, choosing between a run and a stored stretch at each position
// reached. In 8 bits the row 5 5 5 7 8 9 9 becomes 3 5, 1 7, 1 8, 2 9, because the stretch 7 8 is
// too short to store.
std::vector<uint8_t> WriteBmpRle(int width, int height, int bits,
                                 const std::vector<uint32_t>& palette,
                                 const std::function<int(int, int)>& index) {
  std::vector<uint8_t> codes;
  for (int y = height - 1; y >= 0; --y) {
    int x = 0;
    while (x < width) {
      int run = 1;
      while (x + run < width && run < 255 && index(x + run, y) == index(x, y)) ++run;
      // A stored stretch runs up to the next repeat; one shorter than three pixels cannot be
      // stored and goes as runs of one.
      int stretch = 1;
      // Stops before a pixel that equals its successor, leaving it for the next run; 255 is the
      // most a count byte holds.
      while (x + stretch < width && stretch < 255 &&
             !(x + stretch + 1 < width && index(x + stretch, y) == index(x + stretch + 1, y)))
        ++stretch;
      if (run >= 2 || stretch < 3) {
        const int value = index(x, y);
        codes.push_back(static_cast<uint8_t>(run));
        // A 4-bit run alternates between the two halves of the byte, so both hold the index: 5
        // becomes 0x55.
        codes.push_back(static_cast<uint8_t>(bits == 8 ? value : (value << 4) | value));
        x += run;
        continue;
      }
      // A zero count followed by 3 or more introduces stored pixels; 0, 1 and 2 in that place mean
      // end of row, end of image and a move, which is why shorter stretches cannot be stored.
      codes.push_back(0);
      codes.push_back(static_cast<uint8_t>(stretch));
      std::size_t start = codes.size();
      for (int i = 0; i < stretch; ++i) {
        const int value = index(x + i, y);
        if (bits == 8)
          codes.push_back(static_cast<uint8_t>(value));
        else if (i % 2 == 0)
          codes.push_back(static_cast<uint8_t>(value << 4));
        else
          codes.back() |= static_cast<uint8_t>(value);
      }
      // Stored data is padded to an even byte count: the indices 1 2 3 take three bytes and a zero
      // in 8 bits, but 12 30 in 4 bits needs none.
      if ((codes.size() - start) % 2) codes.push_back(0);
      x += stretch;
    }
    codes.push_back(0);
    codes.push_back(0);
  }
  codes.back() = 1;  // the last row's end code becomes the image's
  return PalettedBmp(width, height, bits, bits == 8 ? 1 : 2, palette, codes);
}

std::vector<uint8_t> PalettedBmp(int width, int height, int bits, uint32_t compression,
                                 const std::vector<uint32_t>& palette,
                                 const std::vector<uint8_t>& data) {
  // 54 bytes of headers, then four per palette colour: 256 colours put the pixels at 1078.
  const uint32_t dataAt = static_cast<uint32_t>(54 + 4 * palette.size());
  std::vector<uint8_t> out = {'B', 'M'};
  PutLe(out, static_cast<uint32_t>(dataAt + data.size()), 4);
  PutLe(out, 0, 4);
  PutLe(out, dataAt, 4);
  PutLe(out, 40, 4);
  PutLe(out, static_cast<uint32_t>(width), 4);
  PutLe(out, static_cast<uint32_t>(height), 4);
  PutLe(out, 1, 2);
  PutLe(out, static_cast<uint32_t>(bits), 2);
  PutLe(out, compression, 4);
  PutLe(out, compression == 0 ? 0 : static_cast<uint32_t>(data.size()), 4);
  PutLe(out, 0, 4);
  PutLe(out, 0, 4);
  PutLe(out, static_cast<uint32_t>(palette.size()), 4);
  PutLe(out, 0, 4);
  for (uint32_t colour : palette) {
    // BMP palette entries run blue, green, red and a reserved zero, so 0xFF112233 becomes 33 22 11
    // 00 and the alpha is dropped.
    out.push_back(static_cast<uint8_t>(colour));
    out.push_back(static_cast<uint8_t>(colour >> 8));
    out.push_back(static_cast<uint8_t>(colour >> 16));
    out.push_back(0);
  }
  // Appended unchanged, so the caller has to supply the row order, padding and coding that the
  // headers announce.
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

std::vector<uint8_t> WriteJpegCmyk(int width, int height, const std::vector<uint8_t>& inks,
                                   bool ycck) {
  // One buffer serves every row, which works because CompressJpeg writes a row before it asks for
  // the next.
  std::vector<uint8_t> row(static_cast<std::size_t>(width) * 4);
  // With the Adobe marker, which says the samples are stored inverted.
  return CompressJpeg(width, height, 4, JCS_CMYK, ycck ? JCS_YCCK : JCS_CMYK, 95, false,
                      [&](int y) {
                        const std::size_t at = static_cast<std::size_t>(y) * width * 4;
                        for (std::size_t i = 0; i < row.size(); ++i)
                          row[i] = static_cast<uint8_t>(255 - inks[at + i]);
                        return row.data();
                      });
}

}  // namespace testsupport
