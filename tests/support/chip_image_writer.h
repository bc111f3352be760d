// Images drawn by code for the map view and the graphic list: sheets of frames where every frame
// is one flat colour with a marked top-left pixel, so a wrong frame or a shifted cut shows as a
// wrong pixel; written as PNG files through the kit.
#pragma once

#include <cstdint>
#include <string>

#include "platform/surface.h"

namespace testsupport {

// The marked top-left pixel of every frame.
constexpr uint32_t kFrameCornerColour = 0xFFFFFFFFu;

// The flat colour of frame n of a sheet (opaque, distinct for n = 0..511, never white or black).
uint32_t FrameColour(int n);
// across x down frames of frameWidth x frameHeight pixels; frame n = row x across + column has
// FrameColour(n + firstColour) with its top-left pixel kFrameCornerColour.
kit::Surface FrameSheet(int frameWidth, int frameHeight, int across, int down, int firstColour = 0);
// One colour everywhere.
kit::Surface FlatImage(int width, int height, uint32_t colour);
// Writes pixels (premultiplied, alpha kept) as a PNG file; false when it cannot be written.
bool WritePng(const std::string& path, const kit::Surface& pixels);

}  // namespace testsupport

namespace testsupport {

// A base tileset: 8 chips across and `rows` down; plain tile t is frame t (FrameColour(t)).
kit::Surface BaseTilesetSheet(int chip, int rows);
// An autotile of `frames` animation frames: 2 x frames half-chip columns and 10 half-chip rows;
// half-chip frame n (numbered from 0, row-major) has FrameColour(firstColour + n).
kit::Surface AutotileSheet(int chip, int frames, int firstColour);

}  // namespace testsupport
