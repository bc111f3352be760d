// Images for the picture tests, written through the kit (PNG, JPEG) or byte by byte (BMP): a
// sheet of frames in distinct colours, a window skin of nine colours and an image with soft
// edges.
#pragma once

#include <cstdint>
#include <string>

#include "platform/surface.h"

namespace testsupport {

// The opaque colour (0xFFRRGGBB) of frame k of a sheet and of piece k of a skin; distinct for
// k from 0 to 15.
uint32_t PictureFrameColour(int k);
// columns x rows frames of frameWidth x frameHeight, frame k (row by row) in PictureFrameColour(k).
kit::Surface PictureFrameSheet(int columns, int rows, int frameWidth, int frameHeight);
// A 3 x 3 window skin of pieces of the given size, piece k in PictureFrameColour(k).
kit::Surface WindowSkin(int pieceSize);
// White, opaque inside, with a border `border` pixels wide at alpha 128 (premultiplied).
kit::Surface SoftEdgedImage(int width, int height, int border);

enum class FixtureFormat { Png, Jpeg, Bmp };
// Writes the pixels as an image file (BMP: 32 bits with alpha); false when it cannot be written.
bool WriteImageFixture(const std::string& path, const kit::Surface& pixels,
                       FixtureFormat format = FixtureFormat::Png);

}  // namespace testsupport
