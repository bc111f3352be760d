#include "screen/picture_placement.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "map/current_map_geometry.h"

namespace {

// Tenths of a degree to radians.
constexpr double kRadiansPerTenth = 3.1415926535 / 1800;
// Edges are floored by shifting by this much before truncating (right for values above -it).
constexpr double kFloorShift = 10000.0;
// The box of a shape whose anchor has no meaning.
constexpr double kNoEdge = -10000.0;
// Far beyond any screen; keeps the integer conversions defined for extreme zooms.
constexpr double kCoordinateLimit = 1e12;

double Bounded(double v) {
  if (std::isnan(v)) return 0;
  return std::clamp(v, -kCoordinateLimit, kCoordinateLimit);
}

// The shift-and-truncate floor of every edge, point and corner.
double Floor(double v) {
  return static_cast<double>(static_cast<int64_t>(Bounded(v) + kFloorShift)) - kFloorShift;
}

int64_t Trunc(double v) { return static_cast<int64_t>(Bounded(v)); }

// Fractions of the width and height by which an anchor lies right of and below the top-left.
double FractionX(int anchor) {
  switch (anchor) {
    case 0: case 2: return 0;
    case 3: case 4: return 1;
    default: return 0.5;
  }
}
double FractionY(int anchor) {
  switch (anchor) {
    case 1: return 0.5;
    case 2: case 4: case 6: return 1;
    default: return 0;
  }
}

// Halves are taken in single precision.
double Half(double size) { return static_cast<double>(static_cast<float>(size) * 0.5f); }

// The part of a zoomed size left of (or above) the anchor point.
double AnchorPart(double fraction, int32_t size, double zoom) {
  if (fraction == 0) return 0;
  if (fraction == 1) return size * zoom / 100;
  return Half(size) * zoom / 100;
}

// A zoomed size in single precision.
double Step(double zoom, int32_t size) {
  return static_cast<double>(static_cast<float>(zoom) * static_cast<float>(size) / 100.0f);
}

struct Lerp {
  int32_t rem, tot;
  double operator()(double destination, double origin) const {
    return destination + (origin - destination) * rem / tot;
  }
  int64_t Int(int64_t destination, int64_t origin) const {
    return destination + (origin - destination) * rem / tot;
  }
};

struct Box {
  double left = 0, top = 0, right = 0, bottom = 0;
};

// The box of an unrotated image of the current step.
Box ImageBox(const PlacementInput& in, const Lerp& lerp, double zoomX, double zoomY) {
  const double destinationLeft =
      in.X - AnchorPart(FractionX(in.Anchor), in.FrameWidth, in.ZoomX);
  const double originLeft =
      in.XOrigin - AnchorPart(FractionX(in.AnchorOrigin), in.PreviousFrameWidth, in.ZoomXOrigin);
  const double destinationTop =
      in.Y - AnchorPart(FractionY(in.Anchor), in.FrameHeight, in.ZoomY);
  const double originTop =
      in.YOrigin - AnchorPart(FractionY(in.AnchorOrigin), in.PreviousFrameHeight, in.ZoomYOrigin);
  Box box;
  box.left = Floor(lerp(destinationLeft, originLeft));
  box.top = Floor(lerp(destinationTop, originTop));
  box.right = Floor(box.left + Step(zoomX, in.FrameWidth));
  box.bottom = Floor(box.top + Step(zoomY, in.FrameHeight));
  return box;
}

// The box of a shape, a gradient or a window frame.
Box ShapeBox(const PlacementInput& in, const Lerp& lerp, double zoomX, double zoomY) {
  Box box;
  if (in.Anchor < 0 || in.Anchor > 6) return {kNoEdge, kNoEdge, kNoEdge, kNoEdge};
  const double leftRaw =
      lerp(in.X - AnchorPart(FractionX(in.Anchor), in.SplitX, in.ZoomX),
           in.XOrigin - AnchorPart(FractionX(in.AnchorOrigin), in.SplitX, in.ZoomXOrigin));
  const double topRaw =
      lerp(in.Y - AnchorPart(FractionY(in.Anchor), in.SplitY, in.ZoomY),
           in.YOrigin - AnchorPart(FractionY(in.AnchorOrigin), in.SplitY, in.ZoomYOrigin));
  box.left = Floor(leftRaw);
  box.top = Floor(topRaw);
  const double width = Step(zoomX, in.SplitX), height = Step(zoomY, in.SplitY);
  switch (in.Anchor) {
    case 3: case 4: box.right = static_cast<double>(lerp.Int(in.X, in.XOrigin)); break;
    case 0: case 2: box.right = Floor(leftRaw + width + 0.5); break;
    case 1: box.right = Floor(leftRaw + width); break;
    default: box.right = Floor(box.left + width); break;
  }
  switch (in.Anchor) {
    case 2: case 4: case 6: box.bottom = static_cast<double>(lerp.Int(in.Y, in.YOrigin)); break;
    case 0: box.bottom = Floor(topRaw + height + 0.5); break;
    case 1: case 3: box.bottom = Floor(topRaw + height); break;
    default: box.bottom = Floor(box.top + height); break;
  }
  if (in.ShapeKind < 0) {
    if (box.left > box.right) std::swap(box.left, box.right);
    if (box.top > box.bottom) std::swap(box.top, box.bottom);
  }
  return box;
}

// The centre of the box at one end of the change; anchors 5 and 6 name the top centre at the
// destination, which the rotated draw moves down by half the drawn size.
void RotationEnd(int32_t x, int32_t y, int anchor, int32_t width, int32_t height, double zoomX,
                 double zoomY, double& px, double& py) {
  const double w = width * zoomX / 100, h = height * zoomY / 100;
  if (anchor == 5 || anchor == 6) {
    px = x + Half(w);
    py = y - FractionY(anchor) * h;
    return;
  }
  px = x - FractionX(anchor) * w + Half(w);
  py = y - FractionY(anchor) * h + Half(h);
}

// Adds whole laps of the map size to every coordinate of one direction: up while the tested value
// lies below the bound (at or below it when lowerInclusive), then down while it lies beyond the
// game screen, which is where the map repeats; a picture any number of laps out is so drawn where
// the first lap shows it. The tested value moves as the form does: by the map size in game
// pixels, or times unit for a value in window pixels.
template <typename Apply>
void WrapLoop(int32_t gameScreen, int32_t mapPixels, bool lowerInclusive, double tested,
              int32_t& loopShift, Apply apply, int32_t unit = 1) {
  if (mapPixels <= 0) return;
  const int32_t half = (gameScreen - mapPixels) / 2;
  const int64_t bound = int64_t{half < 0 ? 0 : -half} * unit;
  const int64_t limit = int64_t{gameScreen} * unit;
  const int64_t step = int64_t{mapPixels} * unit;
  // The whole pixels the tests compare: a value is below a whole bound when its floor is, and
  // beyond one when its ceiling is.
  const double value = Bounded(tested);
  const int64_t floor = static_cast<int64_t>(std::floor(value));
  const int64_t ceiling = static_cast<int64_t>(std::ceil(value));
  int64_t laps = lowerInclusive ? (RaiseByLaps(ceiling, bound + 1, step) - ceiling) / step
                                : (RaiseByLaps(floor, bound, step) - floor) / step;
  const int64_t high = ceiling + laps * step;
  laps -= (high - LowerByLaps(high, limit, step)) / step;
  const int64_t shift = laps * mapPixels;
  if (shift == 0) return;
  auto to32 = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  apply(to32(shift));
  loopShift = to32(int64_t{loopShift} + shift);
}

// On an axis the view shows the map more than once, a picture that follows the map is drawn in
// the copy its characters are: the form's middle is brought by whole laps nearest that copy's
// middle. False where the axis takes the plain wrap.
template <typename Apply>
bool WrapIntoDrawnLap(const std::optional<int64_t>& lapMiddle, int32_t mapPixels, double middle,
                      int32_t& loopShift, Apply apply) {
  if (!lapMiddle || mapPixels <= 0) return false;
  const int64_t at = static_cast<int64_t>(std::floor(Bounded(middle)));
  const int64_t shift = NearestByLaps(at, *lapMiddle, mapPixels) - at;
  if (shift == 0) return true;
  auto to32 = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  apply(to32(shift));
  loopShift = to32(int64_t{loopShift} + shift);
  return true;
}

// The change's lerp and its zoom and angle (radians) now.
struct ChangeNow {
  Lerp lerp;
  double zoomX, zoomY, angle;
};

ChangeNow ChangeNowOf(const PlacementInput& in) {
  const Lerp lerp{std::max(in.Remaining, 0), std::max(in.Total, 1)};
  return {lerp, lerp(in.ZoomX, in.ZoomXOrigin), lerp(in.ZoomY, in.ZoomYOrigin),
          static_cast<double>(lerp.Int(in.Angle, in.AngleOrigin)) * kRadiansPerTenth};
}

// The local shift, turned and zoomed as the picture is, moves both ends and every corner.
void ApplyLocalShift(PlacementInput& in, const ChangeNow& now) {
  if (!in.LocalShiftActive) return;
  const double c = std::cos(now.angle), s = std::sin(now.angle);
  const int64_t dx =
      Trunc((c * in.LocalShiftX * now.zoomX - s * in.LocalShiftY * now.zoomY) / 100);
  const int64_t dy =
      Trunc((s * in.LocalShiftX * now.zoomX + c * in.LocalShiftY * now.zoomY) / 100);
  in.X += dx; in.XOrigin += dx; in.Y += dy; in.YOrigin += dy;
  for (int k = 0; k < 4; ++k) {
    in.CornerX[k] += dx; in.CornerXOrigin[k] += dx;
    in.CornerY[k] += dy; in.CornerYOrigin[k] += dy;
  }
}

PictureForm FormOf(const PlacementInput& in) {
  if (in.IsText) return PictureForm::TextOrigin;
  if (in.FourCorners && !in.IsShape) return PictureForm::Corners;
  if (!in.IsShape && IsRotated(in)) return PictureForm::RotationPoint;
  return PictureForm::Box;
}

// The rotation point between the two ends. The origin end is the centre of the origin box,
// moved as the destination's anchor moves it in the draw.
void PlaceRotationPoint(const PlacementInput& in, const Lerp& lerp, PictureGeometry& g) {
  double dx = 0, dy = 0;
  RotationEnd(in.X, in.Y, in.Anchor, in.FrameWidth, in.FrameHeight, in.ZoomX, in.ZoomY, dx, dy);
  const double w = in.PreviousFrameWidth * in.ZoomXOrigin / 100;
  const double h = in.PreviousFrameHeight * in.ZoomYOrigin / 100;
  double ox = in.XOrigin - FractionX(in.AnchorOrigin) * w + Half(w);
  double oy = in.YOrigin - FractionY(in.AnchorOrigin) * h + Half(h);
  if (in.Anchor == 5 || in.Anchor == 6) {
    ox += Half(w);
    oy -= Half(h);
  }
  g.PointX = Floor(lerp(dx, ox));
  g.PointY = Floor(lerp(dy, oy));
}

// The four corners now, turned about their mean and zoomed from it.
void PlaceCorners(const PlacementInput& in, const ChangeNow& now, PictureGeometry& g) {
  std::array<int64_t, 4> x{}, y{};
  int64_t sumX = 0, sumY = 0;
  for (int k = 0; k < 4; ++k) {
    x[k] = now.lerp.Int(in.CornerX[k], in.CornerXOrigin[k]);
    y[k] = now.lerp.Int(in.CornerY[k], in.CornerYOrigin[k]);
    sumX += x[k];
    sumY += y[k];
  }
  const int64_t cx = sumX / 4, cy = sumY / 4;
  const double c = std::cos(now.angle), s = std::sin(now.angle);
  for (int k = 0; k < 4; ++k) {
    const int64_t tx = Trunc(c * (x[k] - cx) - s * (y[k] - cy) + cx);
    const int64_t ty = Trunc(s * (x[k] - cx) + c * (y[k] - cy) + cy);
    g.CornerX[k] = static_cast<double>(Trunc((tx - cx) * now.zoomX / 100 + cx));
    g.CornerY[k] = static_cast<double>(Trunc((ty - cy) * now.zoomY / 100 + cy));
  }
}

// The text's origin (window pixels): the turned top-left of the box between the two ends.
void PlaceTextOrigin(const PlacementInput& in, const ChangeNow& now, int32_t m,
                     PictureGeometry& g) {
  const double c = std::cos(now.angle), s = std::sin(now.angle);
  auto end = [&](int32_t px, int32_t py, int anchor, int32_t width, int32_t height, double zx,
                 double zy, double& ox, double& oy) {
    const double w = width * zx / 100, h = height * zy / 100;
    const double centreX = px - FractionX(anchor) * w + Half(w);
    const double centreY = py - FractionY(anchor) * h + Half(h);
    ox = centreX - (c * Half(w) - s * Half(h));
    oy = centreY - (s * Half(w) + c * Half(h));
  };
  double dx = 0, dy = 0, ox = 0, oy = 0;
  end(in.X, in.Y, in.Anchor, in.FrameWidth, in.FrameHeight, in.ZoomX, in.ZoomY, dx, dy);
  end(in.XOrigin, in.YOrigin, in.AnchorOrigin, in.PreviousFrameWidth, in.PreviousFrameHeight,
      in.ZoomXOrigin, in.ZoomYOrigin, ox, oy);
  g.TextX = static_cast<float>(now.lerp(dx, ox)) * static_cast<float>(m);
  g.TextY = static_cast<float>(now.lerp(dy, oy)) * static_cast<float>(m);
}

// The form's raw geometry: the box of boxes, the point, corners or text origin of the others.
Box PlaceForm(const PlacementInput& in, const ChangeNow& now, int32_t m, PictureGeometry& g) {
  switch (g.Form) {
    case PictureForm::Box:
      return in.IsShape ? ShapeBox(in, now.lerp, now.zoomX, now.zoomY)
                        : ImageBox(in, now.lerp, now.zoomX, now.zoomY);
    case PictureForm::RotationPoint: PlaceRotationPoint(in, now.lerp, g); break;
    case PictureForm::Corners: PlaceCorners(in, now, g); break;
    case PictureForm::TextOrigin: PlaceTextOrigin(in, now, m, g); break;
  }
  return {};
}

// A picture that follows the map moves against the scroll and, on a looping map, wraps; the
// corners wrap only after the point zoom (WrapCorners).
void FollowMap(const PlacementScreen& screen, int32_t m, PictureGeometry& g, Box& box) {
  const int32_t mapWidth = screen.MapWidth * screen.ChipSize;
  const int32_t mapHeight = screen.MapHeight * screen.ChipSize;
  // The map repeats across the game screen, not the window.
  const int32_t gameWidth = screen.ScreenWidth / m, gameHeight = screen.ScreenHeight / m;
  const int32_t sx = screen.ScrollX / 4, sy = screen.ScrollY / 4;
  switch (g.Form) {
    case PictureForm::TextOrigin: {
      g.TextX -= static_cast<float>(static_cast<int64_t>(screen.ScrollX) * m / 4);
      g.TextY -= static_cast<float>(static_cast<int64_t>(screen.ScrollY) * m / 4);
      auto moveX = [&](int32_t d) { g.TextX += static_cast<float>(int64_t{d} * m); };
      auto moveY = [&](int32_t d) { g.TextY += static_cast<float>(int64_t{d} * m); };
      if (screen.LoopX && !WrapIntoDrawnLap(screen.LapMiddleX, mapWidth, g.TextX / m, g.LoopShiftX, moveX)) {
        WrapLoop(gameWidth, mapWidth, false, g.TextX, g.LoopShiftX, moveX, m);
      }
      if (screen.LoopY && !WrapIntoDrawnLap(screen.LapMiddleY, mapHeight, g.TextY / m, g.LoopShiftY, moveY)) {
        WrapLoop(gameHeight, mapHeight, false, g.TextY, g.LoopShiftY, moveY, m);
      }
      break;
    }
    case PictureForm::Box: {
      box.left -= sx; box.right -= sx; box.top -= sy; box.bottom -= sy;
      auto moveX = [&](int32_t d) { box.left += d; box.right += d; };
      auto moveY = [&](int32_t d) { box.top += d; box.bottom += d; };
      if (screen.LoopX &&
          !WrapIntoDrawnLap(screen.LapMiddleX, mapWidth, (box.left + box.right) / 2, g.LoopShiftX, moveX)) {
        WrapLoop(gameWidth, mapWidth, false, box.left, g.LoopShiftX, moveX);
      }
      if (screen.LoopY &&
          !WrapIntoDrawnLap(screen.LapMiddleY, mapHeight, (box.top + box.bottom) / 2, g.LoopShiftY, moveY)) {
        WrapLoop(gameHeight, mapHeight, false, box.top, g.LoopShiftY, moveY);
      }
      break;
    }
    case PictureForm::RotationPoint: {
      g.PointX -= sx; g.PointY -= sy;
      auto moveX = [&](int32_t d) { g.PointX += d; };
      auto moveY = [&](int32_t d) { g.PointY += d; };
      if (screen.LoopX && !WrapIntoDrawnLap(screen.LapMiddleX, mapWidth, g.PointX, g.LoopShiftX, moveX)) {
        WrapLoop(gameWidth, mapWidth, false, g.PointX, g.LoopShiftX, moveX);
      }
      if (screen.LoopY && !WrapIntoDrawnLap(screen.LapMiddleY, mapHeight, g.PointY, g.LoopShiftY, moveY)) {
        WrapLoop(gameHeight, mapHeight, false, g.PointY, g.LoopShiftY, moveY);
      }
      break;
    }
    case PictureForm::Corners:
      for (int k = 0; k < 4; ++k) { g.CornerX[k] -= sx; g.CornerY[k] -= sy; }
      break;
  }
}

// The point zoom about its centre, then the shift.
void ZoomAtPointAndShift(const PlacementInput& in, int32_t m, PictureGeometry& g, Box& box) {
  const int64_t zoomStep = static_cast<int64_t>(in.PointZoom) - 100;
  auto zoomed = [&](double c, int32_t p, int32_t s) {
    const int64_t v = static_cast<int64_t>(Bounded(c));
    return static_cast<double>(v + (v - p) * zoomStep / 100 + s);
  };
  switch (g.Form) {
    case PictureForm::Box:
      box.left = zoomed(box.left, in.PointX, in.ShiftX);
      box.right = zoomed(box.right, in.PointX, in.ShiftX);
      box.top = zoomed(box.top, in.PointY, in.ShiftY);
      box.bottom = zoomed(box.bottom, in.PointY, in.ShiftY);
      break;
    case PictureForm::RotationPoint:
      g.PointX = zoomed(g.PointX, in.PointX, in.ShiftX);
      g.PointY = zoomed(g.PointY, in.PointY, in.ShiftY);
      break;
    case PictureForm::Corners:
      for (int k = 0; k < 4; ++k) {
        g.CornerX[k] = zoomed(g.CornerX[k], in.PointX, in.ShiftX);
        g.CornerY[k] = zoomed(g.CornerY[k], in.PointY, in.ShiftY);
      }
      break;
    case PictureForm::TextOrigin: {
      const float factor = static_cast<float>(zoomStep) / 100.0f;
      g.TextX = g.TextX + (g.TextX - static_cast<float>(in.PointX * m)) * factor +
                static_cast<float>(in.ShiftX * m);
      g.TextY = g.TextY + (g.TextY - static_cast<float>(in.PointY * m)) * factor +
                static_cast<float>(in.ShiftY * m);
      break;
    }
  }
}

// Corners on a looping map wrap by their mean.
void WrapCorners(const PlacementScreen& screen, int32_t m, PictureGeometry& g) {
  const int32_t mapWidth = screen.MapWidth * screen.ChipSize;
  const int32_t mapHeight = screen.MapHeight * screen.ChipSize;
  const int32_t gameWidth = screen.ScreenWidth / m, gameHeight = screen.ScreenHeight / m;
  auto meanX = [&] { return static_cast<double>(Trunc(g.CornerX[0] + g.CornerX[1] + g.CornerX[2] + g.CornerX[3]) / 4); };
  auto meanY = [&] { return static_cast<double>(Trunc(g.CornerY[0] + g.CornerY[1] + g.CornerY[2] + g.CornerY[3]) / 4); };
  auto moveX = [&](int32_t d) {
    for (double& x : g.CornerX) x += d;
  };
  auto moveY = [&](int32_t d) {
    for (double& y : g.CornerY) y += d;
  };
  if (screen.LoopX && !WrapIntoDrawnLap(screen.LapMiddleX, mapWidth, meanX(), g.LoopShiftX, moveX)) {
    WrapLoop(gameWidth, mapWidth, false, meanX(), g.LoopShiftX, moveX);
  }
  if (screen.LoopY && !WrapIntoDrawnLap(screen.LapMiddleY, mapHeight, meanY(), g.LoopShiftY, moveY)) {
    WrapLoop(gameHeight, mapHeight, true, meanY(), g.LoopShiftY, moveY);
  }
}

// What the record keeps: the corners in its order, the box, or for the other forms the plain
// image box moved as the form was moved: against the map's scroll and by its laps, then zoomed
// about the point and shifted.
void KeepDrawn(const PlacementInput& in, const ChangeNow& now, const PlacementScreen& screen,
               int32_t m, const Box& box, PictureGeometry& g) {
  switch (g.Form) {
    case PictureForm::Corners:
      g.DrawnCornerX = {g.CornerX[0], g.CornerX[2], g.CornerX[1], g.CornerX[3]};
      g.DrawnCornerY = {g.CornerY[0], g.CornerY[1], g.CornerY[2], g.CornerY[3]};
      break;
    case PictureForm::Box:
      g.RecordsBox = true;
      g.DrawnLeft = box.left; g.DrawnRight = box.right;
      g.DrawnTop = box.top; g.DrawnBottom = box.bottom;
      break;
    default: {
      Box plain = ImageBox(in, now.lerp, now.zoomX, now.zoomY);
      if (in.FollowsMap) {
        const double dx = g.LoopShiftX - screen.ScrollX / 4;
        const double dy = g.LoopShiftY - screen.ScrollY / 4;
        plain.left += dx; plain.right += dx; plain.top += dy; plain.bottom += dy;
      }
      PictureGeometry asBox;
      asBox.Form = PictureForm::Box;
      ZoomAtPointAndShift(in, m, asBox, plain);
      g.RecordsBox = true;
      g.DrawnLeft = plain.left; g.DrawnRight = plain.right;
      g.DrawnTop = plain.top; g.DrawnBottom = plain.bottom;
      break;
    }
  }
}

bool BoxOffScreen(const Box& box, const PlacementScreen& screen, int32_t m) {
  return std::min(box.left, box.right) > screen.ScreenWidth / m ||
         std::min(box.top, box.bottom) > screen.ScreenHeight / m ||
         std::max(box.left, box.right) < 0 || std::max(box.top, box.bottom) < -10;
}

}  // namespace

bool IsRotated(const PlacementInput& in) {
  return in.Angle != in.AngleOrigin || in.Angle % 3600 != 0;
}

PictureGeometry PlacePicture(PlacementInput in, const PlacementScreen& screen) {
  PictureGeometry g;
  const ChangeNow now = ChangeNowOf(in);
  ApplyLocalShift(in, now);
  const int32_t m = std::max(screen.Magnification, 1);
  g.Form = FormOf(in);
  Box box = PlaceForm(in, now, m, g);
  if (in.FollowsMap) FollowMap(screen, m, g, box);
  ZoomAtPointAndShift(in, m, g, box);
  if (g.Form == PictureForm::Corners && in.FollowsMap) WrapCorners(screen, m, g);
  g.Left = box.left; g.Top = box.top; g.Right = box.right; g.Bottom = box.bottom;
  KeepDrawn(in, now, screen, m, box, g);
  if (g.Form == PictureForm::Box && !in.IsShape) g.OffScreen = BoxOffScreen(box, screen, m);
  return g;
}
