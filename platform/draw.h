// Drawing into the current draw target (the back buffer -2, or an image): images and solid shapes,
// each through one pipeline of sampling, colour scale, blend mode and mask. Coordinates are target
// pixels, rectangles half-open, angles radians clockwise on screen; bad input draws nothing.
#pragma once

#include <cstdint>

namespace kit {

constexpr int kBackBuffer = -2;

// Draw state; it is global and persists until changed.
// Where later draws land: an image handle or -2 for the back buffer; 0, -1 for a bad handle.
int SetDrawTargetImage(int image);
// The current draw target (-2 for the back buffer).
int GetDrawTarget();
// Blend mode 0 (copy; per-pixel alpha when the transparency flag is set), 1 (alpha, parameter =
// opacity), 2 (additive), 3 (subtractive), 10 (screen), 11 (multiplicative weighted by source
// alpha), 4 (multiplicative, the source read as opaque); the parameter is clamped to 0..255.
// 0, -1 for an unknown mode (state unchanged).
int SetBlendMode(int mode, int parameter);
// Multiplies the colour of later draws by r/255, g/255, b/255 (each clamped to 0..255); 0.
int SetDrawColourScale(int red, int green, int blue);
// Sampling of scaled and turned draws: 0 nearest, any other value bilinear; 0.
int SetSampleFilter(int mode);
// The colour code 0xFFRRGGBB of a colour (channels clamped to 0..255).
uint32_t MakeColorCode(int red, int green, int blue);
// The blend mode, parameter and colour scale now in force.
void GetBlendMode(int* mode, int* parameter);
void GetDrawColourScale(int* red, int* green, int* blue);
int GetSampleFilter();

// Image draws; `transparent` 1 uses the image's alpha, 0 draws it opaque (a partly transparent
// pixel shows as it would over black). 0 when drawn, -1 for an unknown image or an empty size.
int DrawImage(int x, int y, int image, int transparent);
// The rectangle (sx, sy, w, h) of an image at (x, y), clipped to the image, mirrored by the flags.
int DrawImageRegion(int x, int y, int sx, int sy, int width, int height, int image,
                    int transparent, int flipX = 0, int flipY = 0);
// The image scaled to fill [x1, x2) x [y1, y2); reversed corners mirror it. The int64 corners
// may lie beyond the int range: the part on the target is the one the whole box gives.
int DrawImageStretched(int64_t x1, int64_t y1, int64_t x2, int64_t y2, int image,
                       int transparent);
int DrawImageStretchedF(float x1, float y1, float x2, float y2, int image, int transparent);
// The rectangle (sx, sy, w, h) of an image scaled to fill [x1, x2) x [y1, y2).
int DrawImageRegionStretched(int64_t x1, int64_t y1, int64_t x2, int64_t y2, int sx, int sy,
                             int width, int height, int image, int transparent);
// The image point (cx, cy) lands on (x, y); the image is scaled by (scaleX, scaleY) about it and
// turned by angle.
int DrawImageRotated(int x, int y, int cx, int cy, double scaleX, double scaleY, double angle,
                     int image, int transparent, int flipX = 0, int flipY = 0);
// The image's centre lands on (x, y), scaled uniformly and turned.
int DrawImageRotatedF(float x, float y, double scale, double angle, int image, int transparent,
                      int flipX = 0, int flipY = 0);
// As DrawImageRotated with single-precision scales and angle.
int DrawImageRotatedFast(int x, int y, int cx, int cy, float scaleX, float scaleY, float angle,
                         int image, int transparent, int flipX = 0, int flipY = 0);
// The image's top-left, top-right, bottom-right and bottom-left corners land on the four
// points (a projective mapping, so straight lines stay straight).
int DrawImageOnQuadF(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                     float y4, int image, int transparent);
// The same three draws of the rectangle (sx, sy, w, h) of an image, without a handle for it (the
// centre of DrawImageRegionRotatedF is the rectangle's).
int DrawImageRegionRotatedF(float x, float y, double scale, double angle, int sx, int sy,
                            int width, int height, int image, int transparent);
// The point (x, y) of DrawImageRegionRotatedFast may lie beyond the int range.
int DrawImageRegionRotatedFast(int64_t x, int64_t y, int cx, int cy, float scaleX, float scaleY,
                               float angle, int sx, int sy, int width, int height, int image,
                               int transparent);
int DrawImageRegionOnQuadF(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                           float y4, int sx, int sy, int width, int height, int image,
                           int transparent);
// Fills [x1, x2) x [y1, y2) by repeating the image: copies of scale times its size, laid from
// the origin (x1 + offsetX, y1 + offsetY), the whole pattern turned by angle about that origin.
// Corners and origin may lie beyond the int range: the part on the target is drawn as they give it.
int DrawImageBetweenPoints(int64_t x1, int64_t y1, int64_t x2, int64_t y2, int64_t offsetX,
                           int64_t offsetY, double scale, double angle, int image, int transparent);
// Draws an image at (x, y) through a grey blend image (stretched to the image's size): pixels
// where the blend image is dark vanish first as the parameter rises from 0 (all shown) to 255
// (none), with a soft border `border` grey levels wide.
int DrawImageBlended(int x, int y, int image, int transparent, int blendImage, int parameter,
                     int border);

// Solid shapes in a colour code (its alpha byte is not used: the blend mode gives opacity).
// Fills the whole target with black (transparent black on targets with alpha), ignoring the
// blend state and the mask; 0, -1 when there is no target.
int ClearDrawScreen();
// A rectangle [x1, x2) x [y1, y2), filled or a one-pixel outline inside it.
int DrawRectangle(int x1, int y1, int x2, int y2, uint32_t colour, int filled);
// The line, the ellipse and the triangle take points and radii beyond the int range too (a shape
// of a far-zoomed picture): the part on the target is drawn as their geometry gives it.
// A line from (x1, y1) up to, not including, (x2, y2); thickness above 1 draws a band of that
// width centred on the line.
int DrawLineSegment(int64_t x1, int64_t y1, int64_t x2, int64_t y2, uint32_t colour,
                    int thickness = 1);
// An ellipse with radii (rx, ry) about (cx, cy), filled or a ring `thickness` pixels wide.
int DrawEllipse(int64_t cx, int64_t cy, int64_t rx, int64_t ry, uint32_t colour, int filled,
                int thickness = 1);
// A triangle, filled or outlined by one-pixel lines.
int DrawTriangleShape(int64_t x1, int64_t y1, int64_t x2, int64_t y2, int64_t x3, int64_t y3,
                      uint32_t colour, int filled);

// Image draws since the last reset (the frame's sprite count).
int GetDrawnImageCount();
void ResetDrawnImageCount();

}  // namespace kit
