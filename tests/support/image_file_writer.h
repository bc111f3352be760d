// Image files of the kinds authors' tools write: PNG of every colour type and depth with or
// without a colour chunk, BMP of every depth (run-length, bit fields, top-down), and JPEG of
// grey, RGB (baseline or progressive), CMYK and YCCK.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace testsupport {

// The colour chunk a PNG carries.
enum class PngColourChunk { kNone, kGamma, kSrgb, kIccProfile };
// The pixel form of a PNG: colour type 0 (grey), 2 (RGB), 3 (palette), 4 (grey and alpha) or 6
// (RGBA), bits a sample, and for a palette its 0xAARRGGBB colours, their alphas stored in a tRNS
// chunk when transparency is set.
struct PngLayout {
  int width = 0, height = 0, colourType = 2, depth = 8;
  std::vector<uint32_t> palette = {};
  bool transparency = false;
};
// A PNG of the layout: samples (palette indices for type 3) in the type's order, row by row.
std::vector<uint8_t> WritePng(const PngLayout& layout, const std::vector<uint16_t>& samples,
                              PngColourChunk chunk);
// A PNG of 16-bit samples: colour type 0 (grey), 2 (RGB), 4 (grey and alpha) or 6 (RGBA), the
// samples of each pixel in the type's order, row by row.
std::vector<uint8_t> WritePng16(int width, int height, int colourType,
                                const std::vector<uint16_t>& samples, PngColourChunk chunk);

// A run-length BMP (8 or 4 bits, bottom-up) of a palette of opaque 0xAARRGGBB colours: pixel
// (x, y) is entry index(x, y). Repeats are coded as runs, the rest as stored stretches (single
// pixels as runs of one); each row ends with its end code, the image with its own.
std::vector<uint8_t> WriteBmpRle(int width, int height, int bits,
                                 const std::vector<uint32_t>& palette,
                                 const std::function<int(int, int)>& index);

// A BMP of palette indices (1, 4 or 8 bits): the headers (compression 0 stored, 1 RLE8, 2 RLE4),
// the palette of opaque 0xAARRGGBB colours, then the pixel data as given. A negative height is
// stored as such: rows from the top.
std::vector<uint8_t> PalettedBmp(int width, int height, int bits, uint32_t compression,
                                 const std::vector<uint32_t>& palette,
                                 const std::vector<uint8_t>& data);

// An uncompressed BMP of 16, 24 or 32 bits: pixel (x, y) is the raw value value(x, y) in bits/8
// little-endian bytes. With masks (red, green, blue, and alpha when four) it says so by bit
// fields; rows run from the top when topDown is set.
std::vector<uint8_t> WriteBmpDirect(int width, int height, int bits,
                                    const std::vector<uint32_t>& masks, bool topDown,
                                    const std::function<uint32_t(int, int)>& value);

// A JPEG of grey (one component) or RGB (three) samples, row by row, at quality 90; progressive
// when asked.
std::vector<uint8_t> WriteJpeg(int width, int height, int components,
                               const std::vector<uint8_t>& samples, bool progressive);
// A JPEG's pixels as 0xFFRRGGBB, decoded by the library into its plain grey, RGB or CMYK samples
// (CMYK turned to RGB by the inks' product with black), row by row.
std::vector<uint32_t> JpegReferencePixels(const std::vector<uint8_t>& file);

// A CMYK JPEG of inks (four bytes a pixel, 255 full ink), stored as print tools store them
// (inverted, under an Adobe marker), in YCCK when ycck is set.
std::vector<uint8_t> WriteJpegCmyk(int width, int height, const std::vector<uint8_t>& inks,
                                   bool ycck);

}  // namespace testsupport
