// Window skins for fixtures, drawn with the image writer: the message window's wait cursor
// (frames one under the other, each one solid colour) and the nine-part sheets of the choice
// window's frame and cursor (3 x 3 parts per frame, frames one under the other, each part one
// solid colour), with the colours a test looks for.
#pragma once

#include <cstdint>

#include "platform/surface.h"

namespace testsupport {

// The colour of frame f of a wait cursor.
uint32_t WaitCursorColour(int frame);
kit::Surface WaitCursorSheet(int width, int frameHeight, int frames);

// The colour of part item (1 to 9, row by row) of frame f of a nine-part sheet.
uint32_t NinePartColour(int frame, int item);
kit::Surface NinePartSheet(int partWidth, int partHeight, int frames);

}  // namespace testsupport
