// Images for fixtures: drawn surfaces (solid, patterned, sheets of frames) and PNG files of them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/surface.h"

namespace testsupport {

// Every pixel one colour code (0xAARRGGBB).
kit::Surface SolidImage(int width, int height, uint32_t colour);
// A checkerboard of two colours in square cells.
kit::Surface CheckerImage(int width, int height, int cell, uint32_t first, uint32_t second);
// A sheet of across x down frames of frameWidth x frameHeight, each pixel given by
// pixel(frame, x, y) with the frame numbered row by row and x, y inside the frame.
kit::Surface FrameSheet(int frameWidth, int frameHeight, int across, int down,
                        const std::function<uint32_t(int frame, int x, int y)>& pixel);
// Writes a surface as a PNG file, with its alpha channel or opaque; false when it cannot.
bool WritePng(const kit::Surface& surface, const std::string& path, bool withAlpha = false);

}  // namespace testsupport
