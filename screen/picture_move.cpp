// Moving a shown picture, placing it by four free corners, and erasing it.
#include <algorithm>
#include <cmath>
#include <string_view>

#include "base/error_report.h"
#include "base/process_globals.h"
#include "catalogue/format_text.h"
#include "catalogue/message_catalog.h"
#include "screen/image_cache.h"
#include "screen/picture.h"
#include "screen/picture_math.h"
#include "state/interpreter_globals.h"

namespace {

// The three numbers are filled in CheckMovePattern's order: picture number, pattern asked for,
// frame count. A localized text has to keep that order.
constexpr char kPatternTooLargeText[] =
    "ｴﾗｰ【ピクチャ】パターン番号が大きすぎます！ >ID%d パターン%d(Max%d)";
constexpr char kPatternTooLargeNote[] = "※ディレイが設定されていた場合は、↓の位置とは異なります";

using picture_math::ColourOffsets;
using picture_math::Current;
using picture_math::CurrentInt;
using picture_math::kKeepColourBit;

const char* Localized(const char* text) { return GetLocalizedText(std::string_view(text)); }

// The anchor's offset from the left and from the top of a frame at a zoom, as the draw takes it.
double AnchorX(int anchor, int32_t width, double zoom) {
  // A width of 200 at zoom 50 gives 100: anchors 3 and 4 then yield 100, anchors 1, 5 and 6 yield
  // 50, the rest 0.
  const double full = width * zoom / 100;
  switch (anchor) {
    case 3: case 4: return full;
    case 1: case 5: case 6: return full / 2;
    default: return 0;
  }
}
double AnchorY(int anchor, int32_t height, double zoom) {
  const double full = height * zoom / 100;
  switch (anchor) {
    // Anchor 5 falls to the default: it is centred across but sits on the top edge, while 6 sits
    // on the bottom one.
    case 2: case 4: case 6: return full;
    case 1: return full / 2;
    default: return 0;
  }
}

}  // namespace

std::vector<std::string> Picture::QueuedStringsFor(const std::string& name,
                                                   int watchKind) const {
  if (TestPlayFlag && DebugWindowOpen >= 1) return {name, WatchText(watchKind)};
  return {name};
}

// Makes the place a running change has reached the origin of the next one. It reads the old
// destinations, so callers run it before storing new ones.
void Picture::RebaseChange(int32_t r, int32_t t) {
  // The place (corners, or position and opacity) here; the rest as a show takes it.
  if (r > 0) {
    if (FourCorners) {
      for (int k = 0; k < 4; ++k) {
        CornerXOrigin[k] = std::trunc(Current(CornerX[k], CornerXOrigin[k], r, t));
        CornerYOrigin[k] = std::trunc(Current(CornerY[k], CornerYOrigin[k], r, t));
      }
    } else {
      // With X 100, XOrigin 0 and 5 of 10 frames left, the new origin is 100 + (0 - 100) x 5 / 10
      // = 50.
      XOrigin = std::trunc(Current(X, XOrigin, r, t));
      YOrigin = std::trunc(Current(Y, YOrigin, r, t));
      OpacityOrigin = CurrentInt(Opacity, OpacityOrigin, r, t);
    }
  } else if (FourCorners) {
    CornerXOrigin = CornerX;
    CornerYOrigin = CornerY;
  } else {
    XOrigin = X;
    YOrigin = Y;
  }
  TakeChangeOrigins(r, t);
}

void Picture::TakeMoveDestinations(int32_t pattern, int32_t opacity, int32_t blend,
                                   int32_t zoomX, int32_t zoomY, int32_t angle,
                                   int32_t colour) {
  if (pattern != kKeepValue) Pattern = pattern;
  if (opacity != kKeepValue) Opacity = opacity;
  if (blend != kKeepBlend) Blend = blend;
  // The zoom is taken only as a pair: a keep value in either direction leaves both as they were.
  if (zoomX != kKeepValue && zoomY != kKeepValue) {
    ZoomX = zoomX;
    ZoomY = zoomY;
  }
  if (angle != kKeepValue) Angle = angle;
  if (!(colour & kKeepColourBit)) ColourOffsets(colour, ColourR, ColourG, ColourB);
}

// Patterns count from 1, so with 12 frames pattern 12 passes and 13 is reported. The size is
// widened to a signed type so that a negative pattern does not compare as a huge unsigned one.
bool Picture::CheckMovePattern() {
  if (IsShape || IsText || FrameHandles.empty() ||
      static_cast<int64_t>(FrameHandles.size()) >= Pattern) {
    return true;
  }
  TestPlayError(true,
                FormatText(Localized(kPatternTooLargeText), Number, Pattern,
                           static_cast<int>(FrameHandles.size())),
                Localized(kPatternTooLargeNote), RunningEventPosition());
  return false;
}

void Picture::Move(int32_t x, int32_t y, int32_t pattern, int32_t opacity, int32_t blend,
                   int32_t frames, int32_t zoomX, int32_t zoomY, int32_t angle, int32_t colour,
                   int32_t delay, bool relative) {
  // Nothing of the picture changes yet; a relative offset is queued unresolved, with its flag.
  if (delay >= 1) {
    AppendQueued({delay, kQueuedMove, x, y, pattern, opacity, blend, frames, zoomX, zoomY, angle,
                  colour, relative ? 1 : 0},
                 QueuedStringsFor("", kWatchMove));
    return;
  }
  // An erasing picture's count is its fade's: a move takes its destinations and leaves the fade
  // (and the origins the fade holds) alone.
  const bool erasing = Erasing != 0;
  if (!erasing) {
    CountDownMove();
    RebaseChange(Remaining, Total);
  }
  if (FourCorners) {
    PlaceCornersFromOrigins(x, y, relative);
  } else {
    // A relative move counts from the re-based origin, not from the old destination: halfway from
    // 0 to 100, an offset of 20 leads to 70.
    X = x + (relative ? XOrigin : 0);
    Y = y + (relative ? YOrigin : 0);
  }
  TakeMoveDestinations(pattern, opacity, blend, zoomX, zoomY, angle, colour);
  if (IsText) {
    int width = 0, height = 0;
    TextPart.Measure(width, height);
    FrameWidth = width;
    FrameHeight = height;
  } else if (!CheckMovePattern()) {
    return;
  }
  // With Remaining equal to Total the change formula yields the origin, so the move starts where
  // the picture stood; with 0 frames it yields the destination at once.
  if (!erasing) Remaining = Total = frames;
}

// Turns the box as it stands in the running change into four corners, so that a corner move can
// start from it.
void Picture::TakeBoxAsCorners() {
  const int32_t rem = std::max(Remaining, 0), tot = std::max(Total, 1);
  // The half pixel rounds the right and bottom edges only: left 10, width 33 at zoom 50 gives a
  // right edge of 27 at magnification 1, otherwise 26.
  const double h = Magnification == 1 ? 0.5 : 0.0;
  const double destinationLeft = X - AnchorX(Anchor, FrameWidth, ZoomX);
  const double destinationTop = Y - AnchorY(Anchor, FrameHeight, ZoomY);
  // Each end uses its own anchor, frame size and zoom, so the change runs between two top-left
  // points even when the anchor differs.
  const double originLeft = XOrigin - AnchorX(AnchorOrigin, PreviousFrameWidth, ZoomXOrigin);
  const double originTop = YOrigin - AnchorY(AnchorOrigin, PreviousFrameHeight, ZoomYOrigin);
  double left = destinationLeft + (originLeft - destinationLeft) * rem / tot;
  double top = destinationTop + (originTop - destinationTop) * rem / tot;
  const double zx = ZoomX + (ZoomXOrigin - ZoomX) * rem / tot;
  const double zy = ZoomY + (ZoomYOrigin - ZoomY) * rem / tot;
  // Taken before left and top are truncated, since their fractions count toward the far edges.
  const double right = std::trunc(left + FrameWidth * zx / 100 + h);
  const double bottom = std::trunc(top + FrameHeight * zy / 100 + h);
  left = std::trunc(left);
  top = std::trunc(top);
  DrawnLeft = left;
  DrawnRight = right;
  DrawnTop = top;
  DrawnBottom = bottom;
  // The order is top left, top right, bottom left, bottom right. Both ends are equal, so a re-base
  // with frames still left keeps these corners.
  CornerX = CornerXOrigin = {left, right, left, right};
  CornerY = CornerYOrigin = {top, top, bottom, bottom};
}

void Picture::MoveFourCorners(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3,
                              int32_t y3, int32_t x4, int32_t y4, int32_t pattern,
                              int32_t opacity, int32_t blend, int32_t frames, int32_t zoomX,
                              int32_t zoomY, int32_t angle, int32_t colour, int32_t delay,
                              bool relative) {
  if (delay >= 1) {
    AppendQueued({delay, kQueuedMoveFourCorners, x1, y1, x2, y2, x3, y3, x4, y4, pattern,
                  opacity, blend, frames, zoomX, zoomY, angle, colour, relative ? 1 : 0},
                 QueuedStringsFor("", kWatchMove));
    return;
  }
  // These take no corners: the first point serves as the position, and the delay is below 1 here,
  // so Move acts at once.
  if (IsText || IsShape) {
    Move(x1, y1, pattern, opacity, blend, frames, zoomX, zoomY, angle, colour, delay, relative);
    return;
  }
  if (!FourCorners) TakeBoxAsCorners();
  // The re-base of a four-corner picture, whatever it was before this move.
  const uint8_t wasFourCorners = FourCorners;
  const bool erasing = Erasing != 0;
  // Set for the re-base alone, so that RebaseChange works on the corners and not on X and Y.
  FourCorners = 1;
  if (!erasing) {
    CountDownMove();
    RebaseChange(Remaining, Total);
  }
  // Restored because a pattern refused below returns early and must leave the picture in its
  // former form; the last line sets it for good.
  FourCorners = wasFourCorners;
  const std::array<int32_t, 4> xs{x1, x2, x3, x4}, ys{y1, y2, y3, y4};
  for (int k = 0; k < 4; ++k) {
    CornerX[k] = xs[k] + (relative ? CornerXOrigin[k] : 0);
    CornerY[k] = ys[k] + (relative ? CornerYOrigin[k] : 0);
  }
  TakeMoveDestinations(pattern, opacity, blend, zoomX, zoomY, angle, colour);
  if (!CheckMovePattern()) return;
  if (!erasing) Remaining = Total = frames;
  FourCorners = 1;
}

void Picture::BeginErase(int32_t fadeFrames, int32_t delay, int32_t colour) {
  if (delay >= 1) {
    AppendQueued({delay, kQueuedErase, fadeFrames, colour}, QueuedStringsFor("", kWatchDelete));
    return;
  }
  // A second erase does not restart a fade already running.
  if (Erasing) return;
  // The fade takes over the count of any running move.
  Remaining = Total = fadeFrames;
  // The colour runs from the former destination to the erase's colour; with the keep bit both ends
  // are equal and it stands still.
  ColourOriginR = ColourR;
  ColourOriginG = ColourG;
  ColourOriginB = ColourB;
  if (!(colour & kKeepColourBit)) ColourOffsets(colour, ColourR, ColourG, ColourB);
  Erasing = 1;
  if (fadeFrames <= 0) {
    // The image goes at the end of the frame unless a picture still shows it (a copy onto this
    // number among them), as after a faded erase.
    ImageCache::MarkUsed(SourceName, 0, Number);
    ReleaseImages();
    // A freed record no longer counts as showing its image in PictureShowsImage, so ReleaseUnused
    // can delete the image once no other picture shows it.
    Freed = 1;
    ImageHandle = 0;
    PreviousImageHandle = 0;
  }
}

// During a fade Remaining counts the fade, not a move. With origins equal to destinations the
// change formula gives the destination at any count, so the picture stays in place while it fades.
void Picture::HoldOriginsWhileErasing() {
  CornerXOrigin = CornerX;
  CornerYOrigin = CornerY;
  XOrigin = X;
  YOrigin = Y;
  ZoomXOrigin = ZoomX;
  ZoomYOrigin = ZoomY;
  AngleOrigin = Angle;
}

// Erases at once, whether or not a fade is running, and marks the record blank as well as freed.
void Picture::Erase() {
  ImageCache::MarkUsed(SourceName, 0, Number);
  ReleaseImages();
  Freed = 1;
  Blank = 1;
  PreviousImageHandle = 0;
  ImageHandle = 0;
}
