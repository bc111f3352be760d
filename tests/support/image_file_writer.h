// Image files of the kinds authors' tools write, beside the ordinary ones: PNG of 16-bit samples
// with or without a colour chunk, run-length BMP, and CMYK and YCCK JPEG.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace testsupport {

// The colour chunk a PNG carries.
enum class PngColourChunk { kNone, kGamma, kSrgb, kIccProfile };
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
// the palette of opaque 0xAARRGGBB colours, then the pixel data as given.
std::vector<uint8_t> PalettedBmp(int width, int height, int bits, uint32_t compression,
                                 const std::vector<uint32_t>& palette,
                                 const std::vector<uint8_t>& data);

// A CMYK JPEG of inks (four bytes a pixel, 255 full ink), stored as print tools store them
// (inverted, under an Adobe marker), in YCCK when ycck is set.
std::vector<uint8_t> WriteJpegCmyk(int width, int height, const std::vector<uint8_t>& inks,
                                   bool ycck);

}  // namespace testsupport
