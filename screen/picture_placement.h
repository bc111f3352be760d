// Where a picture lands on the screen this frame: from the working values of its draw (the
// record's values with this frame's effects) to a box, a rotation point, four corners or a text
// origin, and the geometry recorded for the mouse-over test. Pure arithmetic, no kit.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

// The working values of one draw.
struct PlacementInput {
  int32_t X = 0, XOrigin = 0, Y = 0, YOrigin = 0;
  int32_t Anchor = 0, AnchorOrigin = 0;
  int32_t FrameWidth = 0, FrameHeight = 0, PreviousFrameWidth = 0, PreviousFrameHeight = 0;
  int32_t SplitX = 1, SplitY = 1;
  double ZoomX = 100, ZoomXOrigin = 100, ZoomY = 100, ZoomYOrigin = 100;
  int32_t Angle = 0, AngleOrigin = 0;
  std::array<int32_t, 4> CornerX{}, CornerXOrigin{}, CornerY{}, CornerYOrigin{};
  int32_t Remaining = 0, Total = 1;
  bool IsText = false, IsShape = false, FourCorners = false, FollowsMap = false;
  int32_t ShapeKind = -1;
  // The local shift (already lerped) when its effect is active.
  bool LocalShiftActive = false;
  int32_t LocalShiftX = 0, LocalShiftY = 0;
  // The point zoom (centre and percent) and the shift.
  int32_t PointX = 0, PointY = 0, PointZoom = 100;
  int32_t ShiftX = 0, ShiftY = 0;
};

// The map and screen values placement reads.
struct PlacementScreen {
  int32_t ScrollX = 0, ScrollY = 0;  // the view's scroll in quarter pixels (first lap on a loop)
  bool LoopX = false, LoopY = false;
  int32_t MapWidth = 0, MapHeight = 0;  // cells
  int32_t ChipSize = 16;
  int32_t ScreenWidth = 640, ScreenHeight = 480;  // window pixels
  int32_t Magnification = 1;
  // On an axis the view shows the map more than once: the middle (game pixels) of the copy the
  // characters are drawn in.
  std::optional<int64_t> LapMiddleX, LapMiddleY;
};

enum class PictureForm { Box, RotationPoint, Corners, TextOrigin };

struct PictureGeometry {
  PictureForm Form = PictureForm::Box;
  // The box (game pixels) of unrotated images and shapes.
  double Left = 0, Top = 0, Right = 0, Bottom = 0;
  // The rotation point (game pixels) of rotated images.
  double PointX = 0, PointY = 0;
  // Corners 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right (game pixels).
  std::array<double, 4> CornerX{}, CornerY{};
  // The text origin (window pixels).
  float TextX = 0, TextY = 0;
  // What the record keeps.
  double DrawnLeft = 0, DrawnRight = 0, DrawnTop = 0, DrawnBottom = 0;
  bool RecordsBox = false;
  std::array<double, 4> DrawnCornerX{}, DrawnCornerY{};
  int32_t LoopShiftX = 0, LoopShiftY = 0;
  // A plain image wholly off the screen.
  bool OffScreen = false;
};

// True when the picture is drawn turned: its two angles differ or the angle is not a multiple
// of a whole turn.
bool IsRotated(const PlacementInput& input);
PictureGeometry PlacePicture(PlacementInput input, const PlacementScreen& screen);
