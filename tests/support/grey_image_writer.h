// Grey images for transition masks and screen masks: a gradient, a disc and a rectangle, as
// pixels or written as PNG files.
#pragma once

#include <string>

#include "platform/surface.h"

namespace testsupport {

// Grey level 0 at the left edge rising to 255 at the right edge, the same in every row.
kit::Surface GreyGradient(int width, int height);
// White inside the disc of the given radius about the image centre, black outside.
kit::Surface GreyDisc(int width, int height, int radius);
// White inside [x1, x2) x [y1, y2), black outside.
kit::Surface GreyRectangle(int width, int height, int x1, int y1, int x2, int y2);
// Writes grey pixels as an opaque PNG file; false when it cannot be written.
bool WriteGreyPng(const std::string& path, const kit::Surface& pixels);

}  // namespace testsupport
