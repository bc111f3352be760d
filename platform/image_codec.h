// Image file codecs of the renderer (internal): PNG, JPEG, TIFF and BMP in, PNG and JPEG out.
// Decoded pixels are premultiplied ARGB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/render_core.h"

namespace kit::render {

// Decodes file bytes of any supported format; false for anything it cannot read whole.
// hasAlpha tells whether the file carries transparency.
bool DecodeImage(const uint8_t* bytes, std::size_t size, Surface& out, bool& hasAlpha);
// The kind of image file by its first bytes (see kit::ImageFileKind).
std::string KindOfImageFile(const uint8_t* bytes, std::size_t size);
// Encodes pixels as PNG (zlib level 0..9, clamped) or JPEG (quality 1..100, clamped); colours
// are written un-premultiplied, PNG with alpha when keepAlpha is set.
bool EncodePng(const PixelView& view, int level, bool keepAlpha, std::vector<uint8_t>& out);
bool EncodeJpeg(const PixelView& view, int quality, std::vector<uint8_t>& out);

}  // namespace kit::render
