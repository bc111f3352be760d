// Drawing a picture: this frame's change, effects, opacity, colour and blend, then its
// primitive (an image frame, a shape, a gradient, a window frame or a text) once or twice.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "base/process_globals.h"
#include "data/game_data_version.h"
#include "map/current_map.h"
#include "platform/draw.h"
#include "platform/image.h"
#include "platform/surface.h"
#include "screen/picture.h"
#include "screen/picture_math.h"
#include "screen/picture_placement.h"
#include "screen/screen_mask.h"
#include "state/system_state.h"

namespace {

// The kit blend modes of the blend types 0 to 4; other types draw as type 0.
constexpr int kBlendModes[5] = {1, 2, 3, 11, 10};
constexpr int kAdditiveBlend = 2;
constexpr double kRadiansPerTenth = 3.1415926535 / 1800;
constexpr double kRotatedRadiansPerTenth = 0.0017453292519444446;
constexpr float kFastRadiansPerTenth = 0.0017453292f;
// Data versions from which rotated pictures scale per axis and screen tone darkens the pictures
// drawn among the map.
constexpr int kPerAxisRotationVersion = 230;
constexpr int kMapPictureToneVersion = 306;
constexpr int kGradientDigitStep = 29;
constexpr int kWindowPieces = 9;

int Channel(int32_t colour, int shift) { return (colour >> shift) & 0xFF; }

// The colour offsets of an effect colour word: (c - 100) x 2.55 x factor per channel, added.
void AddColourOffsets(int32_t colour, double factor, std::array<int, 3>& offsets) {
  for (int k = 0; k < 3; ++k) {
    const int c = Channel(colour, 16 - 8 * k);
    offsets[k] = static_cast<int>(std::trunc(offsets[k] + (c - 100) * 2.55 * factor));
  }
}

// d - (d - o) x r / max(t, 1) in integers; a count below 0 has ended.
int32_t EffectValue(int32_t destination, int32_t origin, int32_t remaining, int32_t total) {
  return static_cast<int32_t>(destination - (static_cast<int64_t>(destination) - origin) *
                                                std::max(remaining, 0) / std::max(total, 1));
}

int GradientChannel(int digit) { return std::min(digit * kGradientDigitStep, 255); }

// A window-pixel coordinate as the kit's int arguments take it (a rectangle's edge). The
// placement keeps positions within a bound far beyond any screen but not within an int's range:
// a coordinate past that range lies off every target, and is held at the range's end, where it
// still does. Points of slanted edges are not held so (that would move the part of the edge on
// the target): the kit takes them in 64 bits.
int KitCoordinate(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }
// A placed position (whole game pixels) in window pixels.
int64_t WindowPixels(double position, int magnification) {
  return static_cast<int64_t>(position) * magnification;
}

// The current draw target's width (across) or height in pixels.
int64_t GradientTargetExtent(bool across) {
  int width = 0, height = 0;
  const int target = kit::GetDrawTarget();
  if (target == kit::kBackBuffer) {
    width = kit::BackBuffer().width;
    height = kit::BackBuffer().height;
  } else {
    kit::GetImageSize(target, &width, &height);
  }
  return across ? width : height;
}

// A reload asked for while the picture was not drawn: the image again, its cut, and the
// own-screen operations made on the old one.
void TakePendingReload(Picture& picture) {
  if (picture.SourceKind != 1 || picture.ReloadPending != 1 || picture.IsText ||
      picture.IsShape) {
    return;
  }
  picture.ReloadPending = 0;
  picture.LoadImage(picture.SplitX, picture.SplitY, picture.SourceName);
  if (picture.Cut) {
    picture.FrameWidth = std::min(picture.FrameWidth, picture.CutWidth);
    picture.FrameHeight = std::min(picture.FrameHeight, picture.CutHeight);
  }
  for (const auto& operation : picture.PendingOwnScreenOps) picture.RedrawOwnScreen(operation);
  picture.PendingOwnScreenOps.clear();
}

// The change's position, corners, zoom and angle, before any effect.
PlacementInput ChangeInput(const Picture& picture) {
  PlacementInput in;
  in.X = static_cast<int32_t>(picture.X);
  in.XOrigin = static_cast<int32_t>(picture.XOrigin);
  in.Y = static_cast<int32_t>(picture.Y);
  in.YOrigin = static_cast<int32_t>(picture.YOrigin);
  for (int k = 0; k < 4; ++k) {
    in.CornerX[k] = static_cast<int32_t>(picture.CornerX[k]);
    in.CornerXOrigin[k] = static_cast<int32_t>(picture.CornerXOrigin[k]);
    in.CornerY[k] = static_cast<int32_t>(picture.CornerY[k]);
    in.CornerYOrigin[k] = static_cast<int32_t>(picture.CornerYOrigin[k]);
  }
  in.ZoomX = picture.ZoomX;
  in.ZoomXOrigin = picture.ZoomXOrigin;
  in.ZoomY = picture.ZoomY;
  in.ZoomYOrigin = picture.ZoomYOrigin;
  in.Angle = picture.Angle;
  in.AngleOrigin = picture.AngleOrigin;
  return in;
}

// The colour offsets of the flash, the pulse flash, the tone and the blink, in that order.
std::array<int, 3> EffectColourOffsets(const Picture& picture) {
  std::array<int, 3> off{0, 0, 0};
  if (picture.FlashRemaining >= 1) {
    AddColourOffsets(picture.FlashColour,
                     2.0 * picture.FlashRemaining / std::max(picture.FlashTotal, 1), off);
  }
  if (picture.PulseFlashRemaining >= 1) {
    // A pulse shorter than two frames has no middle and adds nothing.
    const int32_t half = picture.PulseFlashTotal / 2;
    const double h = half >= 1 ? (half - std::abs(picture.PulseFlashRemaining - half)) /
                                     static_cast<double>(half)
                               : 0.0;
    AddColourOffsets(picture.PulseFlashColour, h, off);
  }
  for (int k = 0; k < 3; ++k) {
    const int shift = 16 - 8 * k;
    int32_t c = Channel(picture.ToneColour, shift);
    if (picture.ToneRemaining >= 1) {
      c = EffectValue(c, Channel(picture.ToneColourOrigin, shift), picture.ToneRemaining,
                      picture.ToneTotal);
    }
    off[k] = static_cast<int>(std::trunc(off[k] + (c - 100) * 2.55 * 2));
  }
  if (picture.BlinkFrames >= 1 && (picture.BlinkMode == 0 || picture.BlinkMode == 1)) {
    const int32_t f = picture.BlinkMode == 0 ? std::abs(picture.BlinkCounter - picture.BlinkFrames)
                                             : picture.BlinkFrames - picture.BlinkCounter;
    AddColourOffsets(picture.BlinkColour, 2.0 * f / picture.BlinkFrames, off);
  }
  return off;
}

// The shift effect and the shake's swing into the input's shift.
void TakeShift(const Picture& picture, PlacementInput& in) {
  in.ShiftX = EffectValue(picture.ShiftX, picture.ShiftXOrigin, picture.ShiftRemaining,
                          picture.ShiftTotal);
  in.ShiftY = EffectValue(picture.ShiftY, picture.ShiftYOrigin, picture.ShiftRemaining,
                          picture.ShiftTotal);
  if (picture.ShakeCount >= 1 && picture.ShakeHalfPeriod >= 1) {
    const int32_t sign = picture.ShakeCount % 2 == 1 ? 1 : -1;
    const int32_t half = picture.ShakeHalfPeriod, n = picture.ShakeCounter;
    auto swing = [&](int32_t a) {
      return n < half ? n * a / half : a - (n - half) * a / half;
    };
    in.ShiftX += swing(picture.ShakeAmplitudeX) * sign;
    in.ShiftY += swing(picture.ShakeAmplitudeY) * sign;
  }
}

// The point zoom's centre and percent into the input (0, 0 and 100 while it is off).
void TakePointZoom(const Picture& picture, PlacementInput& in) {
  in.PointX = 0;
  in.PointY = 0;
  in.PointZoom = 100;
  if (picture.PointZoom == 100 && picture.PointZoomOrigin == 100) return;
  if (picture.PointZoomRemaining >= 1) {
    const int32_t r = picture.PointZoomRemaining, t = picture.PointZoomTotal;
    in.PointX = EffectValue(picture.ZoomPointX, picture.ZoomPointXOrigin, r, t);
    in.PointY = EffectValue(picture.ZoomPointY, picture.ZoomPointYOrigin, r, t);
    in.PointZoom = EffectValue(picture.PointZoom, picture.PointZoomOrigin, r, t);
  } else {
    in.PointX = picture.ZoomPointX;
    in.PointY = picture.ZoomPointY;
    in.PointZoom = picture.PointZoom;
  }
}

// The extra zoom scales both zooms, then the pulse zoom adds to them.
void TakeZoomEffects(const Picture& picture, PlacementInput& in) {
  if (picture.ExtraZoomActive) {
    const int32_t ezx = EffectValue(picture.ExtraZoomX, picture.ExtraZoomXOrigin,
                                    picture.ExtraZoomRemaining, picture.ExtraZoomTotal);
    const int32_t ezy = EffectValue(picture.ExtraZoomY, picture.ExtraZoomYOrigin,
                                    picture.ExtraZoomRemaining, picture.ExtraZoomTotal);
    in.ZoomX = in.ZoomX * ezx / 100;
    in.ZoomXOrigin = in.ZoomXOrigin * ezx / 100;
    in.ZoomY = in.ZoomY * ezy / 100;
    in.ZoomYOrigin = in.ZoomYOrigin * ezy / 100;
  }
  if (picture.PulseZoomHalf != 0 && picture.PulseZoomCounter >= 0) {
    const int32_t half = picture.PulseZoomHalf;
    const int32_t k = half - std::abs(picture.PulseZoomCounter - half);
    const double addX = std::trunc(static_cast<double>(picture.PulseZoomX) * k / half);
    const double addY = std::trunc(static_cast<double>(picture.PulseZoomY) * k / half);
    in.ZoomX += addX;
    in.ZoomXOrigin += addX;
    in.ZoomY += addY;
    in.ZoomYOrigin += addY;
  }
}

// The extra angle onto both angles and the extra opacity onto both opacities.
void TakeExtraAngleAndOpacity(const Picture& picture, PlacementInput& in, int32_t& opacity,
                              int32_t& opacityOrigin) {
  if (!picture.ExtraAngleActive) return;
  const int32_t ea = EffectValue(picture.ExtraAngle, picture.ExtraAngleOrigin,
                                 picture.ExtraAngleRemaining, picture.ExtraAngleTotal);
  const int32_t eo = EffectValue(picture.ExtraOpacity, picture.ExtraOpacityOrigin,
                                 picture.ExtraOpacityRemaining, picture.ExtraOpacityTotal);
  in.Angle += ea;
  in.AngleOrigin += ea;
  opacity += eo;
  opacityOrigin += eo;
}

void TakeLocalShift(const Picture& picture, PlacementInput& in) {
  if (!picture.LocalShiftActive) return;
  in.LocalShiftActive = true;
  in.LocalShiftX = EffectValue(picture.LocalShiftX, picture.LocalShiftXOrigin,
                               picture.LocalShiftRemaining, picture.LocalShiftTotal);
  in.LocalShiftY = EffectValue(picture.LocalShiftY, picture.LocalShiftYOrigin,
                               picture.LocalShiftRemaining, picture.LocalShiftTotal);
}

// The anchor, the frame measure (a shape's is its size), the split, the change's frames and
// the kind of picture.
void TakeFrameAndKind(const Picture& picture, int32_t rem, int32_t tot, PlacementInput& in) {
  in.Anchor = picture.Anchor;
  in.AnchorOrigin = picture.AnchorOrigin;
  in.FrameWidth = picture.FrameWidth;
  in.FrameHeight = picture.FrameHeight;
  in.PreviousFrameWidth = picture.PreviousFrameWidth;
  in.PreviousFrameHeight = picture.PreviousFrameHeight;
  if (picture.IsShape) {
    in.FrameWidth = in.PreviousFrameWidth = picture.SplitX;
    in.FrameHeight = in.PreviousFrameHeight = picture.SplitY;
  }
  in.SplitX = picture.SplitX;
  in.SplitY = picture.SplitY;
  in.Remaining = rem;
  in.Total = tot;
  in.IsText = picture.IsText;
  in.IsShape = picture.IsShape;
  in.FourCorners = picture.FourCorners;
  in.FollowsMap = picture.FollowsMap;
  in.ShapeKind = picture.ShapeKind;
}

PlacementScreen CurrentPlacementScreen() {
  PlacementScreen screen;
  screen.ScrollX = TheMap.ViewScrollX();
  screen.ScrollY = TheMap.ViewScrollY();
  screen.LoopX = TheMap.LoopX != 0;
  screen.LoopY = TheMap.LoopY != 0;
  screen.MapWidth = TheMap.Width();
  screen.MapHeight = TheMap.Height();
  screen.ChipSize = ChipSize;
  screen.ScreenWidth = ScreenWidth;
  screen.ScreenHeight = ScreenHeight;
  screen.Magnification = Magnification;
  if (TheMap.LapsWithinScreenX()) screen.LapMiddleX = TheMap.DrawnLapMiddleX();
  if (TheMap.LapsWithinScreenY()) screen.LapMiddleY = TheMap.DrawnLapMiddleY();
  return screen;
}

// What the record keeps of the placement: the drawn corners or box, the loop shift and the
// text's origin.
void KeepGeometry(Picture& picture, const PictureGeometry& geometry) {
  if (geometry.Form == PictureForm::Corners) {
    picture.DrawnCornerX = geometry.DrawnCornerX;
    picture.DrawnCornerY = geometry.DrawnCornerY;
  }
  if (geometry.RecordsBox) {
    picture.DrawnLeft = geometry.DrawnLeft;
    picture.DrawnRight = geometry.DrawnRight;
    picture.DrawnTop = geometry.DrawnTop;
    picture.DrawnBottom = geometry.DrawnBottom;
  }
  picture.LoopShiftX = picture.FollowsMap ? geometry.LoopShiftX : 0;
  picture.LoopShiftY = picture.FollowsMap ? geometry.LoopShiftY : 0;
  if (picture.IsText) {
    picture.TextPart.OriginX = geometry.TextX;
    picture.TextPart.OriginY = geometry.TextY;
  }
}

// The image frame shown (texts and shapes have frame 0); false when the pattern names none.
bool ShownFrame(const Picture& picture, int& frame) {
  frame = 0;
  if (picture.IsText || picture.IsShape) return true;
  const auto frames = static_cast<int64_t>(picture.FrameHandles.size());
  frame = picture.Pattern;
  if (picture.AnimationInterval > 0) {
    frame = static_cast<int>(std::min<int64_t>(picture.AnimationPattern, frames));
  }
  return frame > 0 && frame <= frames;
}

// The mask, the sampling and the blend of the first pass; returns the opacity drawn.
int SetFirstPassState(const Picture& picture, int32_t opacity, int32_t opacityOrigin,
                      int32_t rem, int32_t tot) {
  TheScreenMask.SetUse(picture.MaskUse);
  if (picture.NearestSampling == 1) kit::SetSampleFilter(0);
  const int blend = picture.Blend;
  const int mode = blend >= 0 && blend <= 4 ? kBlendModes[blend] : kBlendModes[0];
  const int drawnOpacity =
      picture.Erasing
          ? picture_math::FadingOpacity(opacity, rem, tot)
          : static_cast<int>(std::trunc(opacity + static_cast<double>(opacityOrigin - opacity) *
                                                      rem / tot));
  kit::SetBlendMode(mode, drawnOpacity);
  return drawnOpacity;
}

// The colour shown now, the first pass's colour scale (darkened by the screen tone for the
// pictures among the map), and whether any channel is brighter than neutral.
struct PassColours {
  std::array<int, 3> Shown{}, Scale{};
  bool Brighter = false;
};

PassColours FirstPassColours(const Picture& picture, const std::array<int, 3>& off, int32_t rem,
                             int32_t tot) {
  std::array<int, 3> toneFactor{255, 255, 255};
  if (picture.Number < 0 && GameDataVersion() >= kMapPictureToneVersion) {
    for (int k = 0; k < 3; ++k) {
      if (TheSystemState.ToneNow[k] <= 0) toneFactor[k] = 255 + TheSystemState.ToneNow[k];
    }
  }
  const std::array<int32_t, 3> colour{picture.ColourR, picture.ColourG, picture.ColourB};
  const std::array<int32_t, 3> colourOrigin{picture.ColourOriginR, picture.ColourOriginG,
                                            picture.ColourOriginB};
  PassColours colours;
  for (int k = 0; k < 3; ++k) {
    colours.Shown[k] = static_cast<int>(
        std::trunc(colour[k] + static_cast<double>(colourOrigin[k] - colour[k]) * rem / tot));
    colours.Scale[k] = std::min(255 + colours.Shown[k] + off[k], 255) * toneFactor[k] / 255;
    colours.Brighter =
        colours.Brighter || colour[k] + off[k] > 0 || colourOrigin[k] + off[k] > 0;
  }
  return colours;
}

}  // namespace

void Picture::Draw(bool draw) {
  if (Freed || Blank) return;
  if (Total < 1) Total = 1;
  const int32_t rem = std::max(Remaining, 0), tot = Total;
  TakePendingReload(*this);
  if (Erasing) HoldOriginsWhileErasing();

  PlacementInput in = ChangeInput(*this);
  int32_t opacity = Opacity, opacityOrigin = OpacityOrigin;
  const std::array<int, 3> off = EffectColourOffsets(*this);
  TakeShift(*this, in);
  TakePointZoom(*this, in);
  TakeZoomEffects(*this, in);
  TakeExtraAngleAndOpacity(*this, in, opacity, opacityOrigin);
  TakeLocalShift(*this, in);
  TakeFrameAndKind(*this, rem, tot, in);
  const PictureGeometry geometry = PlacePicture(in, CurrentPlacementScreen());
  KeepGeometry(*this, geometry);

  int frame = 0;
  if (!ShownFrame(*this, frame)) return;
  // An erasing picture is tested at the opacity it fades by, not at the last change's.
  const int64_t shownOpacity =
      Erasing ? picture_math::FadingOpacity(opacity, rem, tot)
              : opacity + (static_cast<int64_t>(opacityOrigin) - opacity) * rem / tot;
  if (shownOpacity <= 0 || geometry.OffScreen || !draw) return;

  const int drawnOpacity = SetFirstPassState(*this, opacity, opacityOrigin, rem, tot);
  DrawnOpacity = drawnOpacity;
  PassColours colours = FirstPassColours(*this, off, rem, tot);
  kit::SetDrawColourScale(colours.Scale[0], colours.Scale[1], colours.Scale[2]);
  const double zoomX = in.ZoomX + (in.ZoomXOrigin - in.ZoomX) * rem / tot;
  const double zoomY = in.ZoomY + (in.ZoomYOrigin - in.ZoomY) * rem / tot;
  const int angle = static_cast<int>(in.Angle + (static_cast<int64_t>(in.AngleOrigin) - in.Angle) *
                                                    rem / tot);
  DrawPrimitive(frame, geometry, in, zoomX, zoomY, angle, in.PointZoom);

  if (colours.Brighter) {
    // Only the brightness above neutral, added once more whatever the blend type.
    for (int k = 0; k < 3; ++k) colours.Scale[k] = std::max(colours.Shown[k] + off[k], 0);
    kit::SetDrawColourScale(colours.Scale[0], colours.Scale[1], colours.Scale[2]);
    kit::SetBlendMode(kAdditiveBlend, drawnOpacity);
    DrawPrimitive(frame, geometry, in, zoomX, zoomY, angle, in.PointZoom);
  }

  kit::SetBlendMode(0, 255);
  kit::SetDrawColourScale(255, 255, 255);
  if (NearestSampling == 1) kit::SetSampleFilter(SampleFilterSetting);
}

namespace {

// The box in window pixels, in 64 bits: the kit takes the slanted shapes and the stretched
// images so; a rectangle is held to the int range as it is handed to the kit (which moves its
// edges only where they lie off every target).
struct WindowBox {
  int64_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  int64_t MidX() const { return (x1 + x2) / 2; }
  int64_t MidY() const { return (y1 + y2) / 2; }
};

WindowBox BoxInWindowPixels(const PictureGeometry& g, int m) {
  return {WindowPixels(g.Left, m), WindowPixels(g.Top, m), WindowPixels(g.Right, m),
          WindowPixels(g.Bottom, m)};
}

// A length in window pixels computed in doubles (an anchor's shift of a far-zoomed frame), held
// far beyond any target so that the 64-bit sums it enters cannot overflow.
int64_t WideLength(double v) {
  constexpr double kLimit = 4.0e18;
  return static_cast<int64_t>(std::trunc(std::clamp(v, -kLimit, kLimit)));
}

// A text picture: rendered turned and zoomed (an erasing one as it stands).
void DrawTextPrimitive(Picture& picture, double zoomX, double zoomY, int angle, double pz) {
  if (picture.Erasing) {
    picture.TextPart.Render(true, picture.Angle * kRadiansPerTenth, picture.ZoomX * 0.01 * pz,
                            picture.ZoomY * 0.01 * pz);
  } else {
    picture.TextPart.Render(true, angle * kRotatedRadiansPerTenth, zoomX * 0.01 * pz,
                            zoomY * 0.01 * pz);
  }
}

// A triangle of the box pointing down (1), left (2), right (3) or up (4).
void DrawTriangle(const WindowBox& b, int direction, uint32_t colour, int filled) {
  switch (direction) {
    case 1: kit::DrawTriangleShape(b.x1, b.y1, b.x2, b.y1, b.MidX(), b.y2, colour, filled); break;
    case 2: kit::DrawTriangleShape(b.x2, b.y1, b.x2, b.y2, b.x1, b.MidY(), colour, filled); break;
    case 3: kit::DrawTriangleShape(b.x1, b.y1, b.x1, b.y2, b.x2, b.MidY(), colour, filled); break;
    case 4: kit::DrawTriangleShape(b.x1, b.y2, b.x2, b.y2, b.MidX(), b.y1, colour, filled); break;
    default: break;
  }
}

// A gradient across (or down) the box: one band per game pixel from the first colour of the
// parameter's six digits toward the second, the rest of the box in the second.
void DrawGradient(const WindowBox& b, bool across, int32_t parameter, int m) {
  std::array<int, 3> first{}, second{};
  int digits = parameter;
  for (int k = 2; k >= 0; --k) { second[k] = GradientChannel(digits % 10); digits /= 10; }
  for (int k = 2; k >= 0; --k) { first[k] = GradientChannel(digits % 10); digits /= 10; }
  const int64_t start = across ? b.x1 : b.y1, end = across ? b.x2 : b.y2;
  // A mirrored box steps from its first edge toward the second all the same.
  const int64_t direction = end >= start ? 1 : -1;
  const int64_t n = std::abs(end - start) / m;
  auto band = [&](int64_t from, int64_t to, uint32_t code) {
    const int low = KitCoordinate(std::min(from, to)), high = KitCoordinate(std::max(from, to));
    if (across) {
      kit::DrawRectangle(low, KitCoordinate(b.y1), high, KitCoordinate(b.y2), code, 1);
    } else {
      kit::DrawRectangle(KitCoordinate(b.x1), low, KitCoordinate(b.x2), high, code, 1);
    }
  };
  // Only the bands that can reach the target are drawn: a box of any zoom and at any place
  // costs no more than one across the target (a band a step beyond it draws nothing either way).
  const int64_t extent = GradientTargetExtent(across);
  const int64_t firstBand = std::max<int64_t>(0, (direction > 0 ? -start : start - extent) / m - 1);
  const int64_t lastBand = std::min<int64_t>(n - 1, (direction > 0 ? extent - start : start) / m + 1);
  for (int64_t i = firstBand; i <= lastBand; ++i) {
    std::array<int, 3> c{};
    for (int k = 0; k < 3; ++k) c[k] = static_cast<int>(first[k] - (i * (first[k] - second[k])) / n);
    band(start + direction * i * m, start + direction * (i + 1) * m,
         kit::MakeColorCode(c[0], c[1], c[2]));
  }
  band(start + direction * n * m, end, kit::MakeColorCode(second[0], second[1], second[2]));
}

// A shape in white (the colour scale gives its colour): the kit takes the line's, the
// ellipse's and the triangles' points in 64 bits, so that the part of a far shape on the target
// lies where its geometry puts it.
void DrawShape(const Picture& picture, const WindowBox& b, int m) {
  const uint32_t white = kit::MakeColorCode(255, 255, 255);
  const int filled = picture.ShapeFilled;
  switch (picture.ShapeKind) {
    case 0:
      kit::DrawRectangle(KitCoordinate(b.x1), KitCoordinate(b.y1), KitCoordinate(b.x2),
                         KitCoordinate(b.y2), white, filled);
      return;
    case 1: kit::DrawLineSegment(b.x1, b.y1, b.x2, b.y2, white, filled); return;
    case 2:
      kit::DrawEllipse(b.MidX(), b.MidY(), std::abs(b.x2 - b.x1) / 2, std::abs(b.y2 - b.y1) / 2,
                       white, filled, 1);
      return;
    case 3: DrawTriangle(b, picture.ShapeParameter, white, filled); return;
    case 4:
    case 5: DrawGradient(b, picture.ShapeKind == 4, picture.ShapeParameter, m); return;
    default: return;
  }
}

// A window frame: four corners, then the edges and the centre stretched or tiled (the centre's
// pattern turned by the angle).
void DrawWindowFrame(const Picture& picture, const PictureGeometry& g, int m, int angle) {
  const std::vector<int32_t>& pieces = picture.FrameHandles;
  if (pieces.size() < kWindowPieces || picture.FrameWidth < 1 || picture.FrameHeight < 1) return;
  const double L = g.Left, T = g.Top, R = g.Right, B = g.Bottom;
  const double w = picture.FrameWidth, h = picture.FrameHeight;
  auto stretch = [&](int piece, double a, double b, double c, double d) {
    kit::DrawImageStretchedF(static_cast<float>(a * m), static_cast<float>(b * m),
                             static_cast<float>(c * m), static_cast<float>(d * m), pieces[piece], 1);
  };
  stretch(0, L, T, L + w, T + h);
  stretch(2, R - w, T, R, T + h);
  stretch(6, L, B - h, L + w, B);
  stretch(8, R - w, B - h, R, B);
  if (!picture.TileFrameEdges) {
    stretch(3, L, T + h, L + w, B - h);
    stretch(5, R - w, T + h, R, B - h);
    stretch(1, L + w, T, R - w, T + h);
    stretch(4, L + w, T + h, R - w, B - h);
    stretch(7, L + w, B - h, R - w, B);
    return;
  }
  const int64_t iw = picture.FrameWidth, ih = picture.FrameHeight;
  const int64_t spanX = (static_cast<int64_t>(R) - iw - static_cast<int64_t>(L)) % (2 * iw) / 2;
  const int64_t spanY = (static_cast<int64_t>(B) - ih - static_cast<int64_t>(T)) % (2 * ih) / 2;
  // The kit lays the pattern from the box's corner in 64 bits: a far corner keeps its phase.
  auto tile = [&](int piece, double a, double b, double c, double d, int64_t ox, int64_t oy,
                  double turn) {
    kit::DrawImageBetweenPoints(WindowPixels(a, m), WindowPixels(b, m), WindowPixels(c, m),
                                WindowPixels(d, m), ox * m, oy * m, m, turn, pieces[piece], 1);
  };
  tile(3, L, T + h, L + w, B - h, 0, spanY, 0.0);
  tile(5, R - w, T + h, R, B - h, 0, spanY, 0.0);
  tile(1, L + w, T, R - w, T + h, spanX, 0, 0.0);
  tile(4, L + w, T + h, R - w, B - h, spanX, spanY, angle * kRadiansPerTenth);
  tile(7, L + w, B - h, R - w, B, spanX, 0, 0.0);
}

// The rectangle of the frame an image picture draws: its cut, or the whole frame.
void FrameRegion(const Picture& picture, int handle, int& x, int& y, int& width, int& height) {
  x = y = width = height = 0;
  if (picture.Cut) {
    x = picture.CutX;
    y = picture.CutY;
    width = picture.CutWidth;
    height = picture.CutHeight;
  } else {
    kit::GetImageSize(handle, &width, &height);
  }
}

// An image frame in its placed form: stretched over the box, mapped onto the four corners, or
// turned about its point (one zoom for both axes before the per-axis version).
void DrawImageFrame(const Picture& picture, int frame, const PictureGeometry& g,
                    const PlacementInput& in, double zoomX, double zoomY, int angle, double pz,
                    int m) {
  const int handle = picture.FrameHandles[static_cast<std::size_t>(frame) - 1];
  if (g.Form == PictureForm::Box) {
    const WindowBox b = BoxInWindowPixels(g, m);
    if (picture.Cut) {
      kit::DrawImageRegionStretched(b.x1, b.y1, b.x2, b.y2, picture.CutX, picture.CutY,
                                    picture.CutWidth, picture.CutHeight, handle, 1);
    } else {
      kit::DrawImageStretched(b.x1, b.y1, b.x2, b.y2, handle, 1);
    }
    return;
  }
  int regionX = 0, regionY = 0, regionWidth = 0, regionHeight = 0;
  FrameRegion(picture, handle, regionX, regionY, regionWidth, regionHeight);
  if (g.Form == PictureForm::Corners) {
    auto px = [&](int k) { return static_cast<float>(g.CornerX[k] * m); };
    auto py = [&](int k) { return static_cast<float>(g.CornerY[k] * m); };
    kit::DrawImageRegionOnQuadF(px(0), py(0), px(1), py(1), px(3), py(3), px(2), py(2), regionX,
                                regionY, regionWidth, regionHeight, handle, 1);
  } else if (GameDataVersion() < kPerAxisRotationVersion) {
    const double destination = (in.ZoomX == 100.0 ? in.ZoomY : in.ZoomX) * pz;
    const double origin = (in.ZoomXOrigin == 100.0 ? in.ZoomYOrigin : in.ZoomXOrigin) * pz;
    const int32_t rem = std::max(picture.Remaining, 0);
    const double s = (destination + (origin - destination) * rem / picture.Total) * 0.01 * m;
    kit::DrawImageRegionRotatedF(static_cast<float>(g.PointX * m),
                                 static_cast<float>(g.PointY * m), s,
                                 angle * kRotatedRadiansPerTenth, regionX, regionY, regionWidth,
                                 regionHeight, handle, 1);
  } else {
    const float sx = static_cast<float>(zoomX * 0.01 * m * pz);
    const float sy = static_cast<float>(zoomY * 0.01 * m * pz);
    const float a = static_cast<float>(angle) * kFastRadiansPerTenth;
    // The centred anchors shift the point by half the zoomed frame, in 64 bits with the point.
    int64_t ox = 0, oy = 0;
    if (picture.Anchor == 5 || picture.Anchor == 6) {
      ox = WideLength(-picture.FrameWidth * sx * 0.5);
      oy = WideLength(picture.FrameHeight * sy * 0.5);
    }
    kit::DrawImageRegionRotatedFast(WindowPixels(g.PointX, m) + ox, WindowPixels(g.PointY, m) + oy,
                                    picture.FrameWidth / 2, picture.FrameHeight / 2, sx, sy, a,
                                    regionX, regionY, regionWidth, regionHeight, handle, 1);
  }
}

}  // namespace

void Picture::DrawPrimitive(int frame, const PictureGeometry& g, const PlacementInput& in,
                            double zoomX, double zoomY, int angle, int pointZoom) {
  const int m = std::max(Magnification, 1);
  const double pz = pointZoom / 100.0;
  if (IsText) {
    DrawTextPrimitive(*this, zoomX, zoomY, angle, pz);
  } else if (IsShape && ShapeKind >= 0) {
    DrawShape(*this, BoxInWindowPixels(g, m), m);
  } else if (IsShape) {
    DrawWindowFrame(*this, g, m, angle);
  } else {
    DrawImageFrame(*this, frame, g, in, zoomX, zoomY, angle, pz, m);
  }
}
