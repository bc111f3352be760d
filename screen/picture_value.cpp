// Reading a picture's state back: its position, size, look, mouse-over, corners and movie time;
// and the watch line of its queued operations.
#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "base/process_globals.h"
#include "catalogue/format_text.h"
#include "catalogue/message_catalog.h"
#include "data/game_data_version.h"
#include "interpreter/event_interpreter.h"
#include "map/current_map.h"
#include "platform/movie.h"
#include "screen/picture.h"
#include "screen/picture_math.h"
#include "screen/picture_table.h"
#include "state/input_state.h"
#include "state/interpreter_globals.h"

namespace {

using picture_math::Current;
using picture_math::CurrentInt;

constexpr double kPi = 3.1415926535;
// The angles seen from a point inside a closed outline add up to 2 pi; this bound takes in the
// rounding of the truncated lengths.
constexpr double kInsideAngleSum = 6.233185307;
// From this game data version on, IsUnderMouse tests four-corner and turned pictures by their real
// outline; below it they are tested by an upright box.
constexpr int kRotationTestVersion = 230;
// A movie stopped this close to its end reports its whole length.
constexpr int64_t kMovieEndSlack = 24;
// The one code for which PictureTable::GetValue answers 0 rather than -1 when the number has no
// record.
constexpr int32_t kShownCode = 9;

struct Point {
  double X, Y;
};

// The angle under which the edge from p to q is seen from m; a point on a corner sees the whole
// outline around it.
double EdgeAngle(Point m, Point p, Point q) {
  const double ux = p.X - m.X, uy = p.Y - m.Y, vx = q.X - m.X, vy = q.Y - m.Y;
  const double lu = std::trunc(std::sqrt(ux * ux + uy * uy));
  const double lv = std::trunc(std::sqrt(vx * vx + vy * vy));
  // A corner less than one pixel away has a truncated length of 0. The full turn returned avoids
  // the division by zero and by itself lifts the sum over kInsideAngleSum, so the point counts as
  // inside.
  if (lu == 0 || lv == 0) return 2 * kPi;
  // Truncated lengths can push the quotient out of acos's range: for two edges of (1, 1) the
  // product is 2 and both lengths truncate to 1, giving 2, which without the clamp would yield
  // NaN.
  return std::acos(std::clamp((ux * vx + uy * vy) / (lu * lv), -1.0, 1.0));
}

// Adds the angles of all edges, the last corner joining back to the first, so the corners must be
// given in order around the outline. From outside, the sum for a convex outline stays below a full
// turn.
double OutlineAngle(Point m, const Point* corners, int count) {
  double sum = 0;
  for (int i = 0; i < count; ++i) sum += EdgeAngle(m, corners[i], corners[(i + 1) % count]);
  return sum;
}

}  // namespace

int32_t Picture::GetValue(int32_t code) {
  // Update subtracts FrameUnit, which can take Remaining below 0, and Total may be 0; the bounds
  // keep the interpolation within its change and its divisor above zero.
  const int32_t rem = std::max(Remaining, 0), tot = std::max(Total, 1);
  // An erasing picture fades where it stands: its place, zoom and angle are its destinations,
  // whatever the count of the erase.
  const int32_t placeRem = Erasing ? 0 : rem;
  // The scroll as the draw takes it, so that the place reported is the place drawn.
  const int32_t shiftX = FollowsMap ? TheMap.ViewScrollPixelX() : 0;
  const int32_t shiftY = FollowsMap ? TheMap.ViewScrollPixelY() : 0;
  auto cornerX = [&](int k) { return Current(CornerX[k], CornerXOrigin[k], placeRem, tot); };
  auto cornerY = [&](int k) { return Current(CornerY[k], CornerYOrigin[k], placeRem, tot); };
  // The sum is truncated after each corner, not once at the end: 1.5, 1.5, 1.5 and 3.5 run 1, 2,
  // 3, 6 and give 6 / 4 = 1, where the exact mean is 2.
  auto meanCorner = [&](auto corner) {
    int64_t sum = 0;
    for (int k = 0; k < 4; ++k) sum = static_cast<int64_t>(std::trunc(sum + corner(k)));
    return static_cast<int32_t>(sum / 4);
  };
  const double zoomX = Current(ZoomX, ZoomXOrigin, placeRem, tot);
  const double zoomY = Current(ZoomY, ZoomYOrigin, placeRem, tot);
  switch (code) {
    case 0:
      if (FourCorners) return meanCorner(cornerX) + LoopShiftX - shiftX;
      return static_cast<int32_t>(
          std::trunc(Current(X, XOrigin, placeRem, tot) - shiftX + LoopShiftX));
    case 1:
      if (FourCorners) return meanCorner(cornerY) + LoopShiftY - shiftY;
      return static_cast<int32_t>(
          std::trunc(Current(Y, YOrigin, placeRem, tot) - shiftY + LoopShiftY));
    // A shape's size comes from the destination zoom, not the running one: SplitX 300 with ZoomX
    // 50 reports 150 from the first frame of the change.
    case 2: return IsShape ? static_cast<int32_t>(std::trunc(SplitX * ZoomX / 100)) : FrameWidth;
    case 3: return IsShape ? static_cast<int32_t>(std::trunc(SplitY * ZoomY / 100)) : FrameHeight;
    case 4: return Pattern;
    case 5:
      // The fade needs the real remaining count, so rem is used here and not placeRem, which is 0
      // during an erase.
      return Erasing ? picture_math::FadingOpacity(Opacity, rem, tot)
                     : CurrentInt(Opacity, OpacityOrigin, rem, tot);
    case 6: return CurrentInt(Angle, AngleOrigin, placeRem, tot);
    // One number stands for both zooms: the horizontal one unless it is exactly 100, then the
    // vertical. 80 and 150 give 80; 100 and 150 give 150.
    case 7: return static_cast<int32_t>(std::trunc(zoomX == 100.0 ? zoomY : zoomX));
    case 8: return IsUnderMouse() ? 1 : 0;
    case 9: return !Freed && (!Erasing || Remaining > 0) ? 1 : 0;
    case 10:
      if (!IsText) return -1;
      return TextPart.IsFullyShownBeforeStep() ? 1 : 0;
    case 11: return static_cast<int32_t>(std::trunc(zoomX));
    case 12: return static_cast<int32_t>(std::trunc(zoomY));
    // Odd codes are x and even codes y, two codes to a corner: 17 gives (17 - 13) / 2, corner 2.
    case 13: case 15: case 17: case 19:
      if (!FourCorners) return -1;
      return static_cast<int32_t>(std::trunc(cornerX((code - 13) / 2) - shiftX));
    case 14: case 16: case 18: case 20:
      if (!FourCorners) return -1;
      return static_cast<int32_t>(std::trunc(cornerY((code - 14) / 2) - shiftY));
    case 21: case 22: {
      const int64_t frameTime = std::max<int64_t>(kit::GetImageMovieFrameTime(ImageHandle), 1);
      // The division by 1000 brings the length to the unit of the position: 300 frames of 33333
      // give 9999.
      const int64_t length = kit::GetImageMovieValue(ImageHandle) * frameTime / 1000;
      if (code == 22) return static_cast<int32_t>(length);
      const int64_t position = kit::GetImageMoviePosition(ImageHandle);
      // With a length of 5000, a stopped movie at 4976 reports 5000, but one at 4975 reports 4975.
      if (MoviePlaying == 0 && length > 0 && length - position <= kMovieEndSlack) {
        return static_cast<int32_t>(length);
      }
      return static_cast<int32_t>(position);
    }
    default: return -1;
  }
}

bool Picture::IsUnderMouse() {
  if (Freed) return false;
  // The tests below read the Drawn corners and edges, so the draw has to come before them.
  Draw(false);
  const Point m{static_cast<double>(TheInputState.MouseX),
                static_cast<double>(TheInputState.MouseY)};
  const int32_t rem = std::max(Remaining, 0), tot = std::max(Total, 1);
  // The extra angle runs on its own count, apart from the picture's move: from 0 to 900 with 5 of
  // 10 frames left it is 900 - 900 * 5 / 10 = 450. The product is taken in 64 bits so that it
  // cannot overflow.
  const int64_t extra = ExtraAngle - static_cast<int64_t>(ExtraAngle - ExtraAngleOrigin) *
                                         ExtraAngleRemaining / std::max(ExtraAngleTotal, 1);
  // Angles are in tenths of a degree, so 1800 is half a turn.
  const double a = CurrentInt(Angle, AngleOrigin, rem, tot) * kPi / 1800 + extra * kPi / 1800;
  // DrawnCornerX holds corners 0, 2, 1, 3; DrawnCornerY corners 0, 1, 2, 3.
  const std::array<Point, 4> corner{Point{DrawnCornerX[0], DrawnCornerY[0]},
                                    Point{DrawnCornerX[2], DrawnCornerY[1]},
                                    Point{DrawnCornerX[1], DrawnCornerY[2]},
                                    Point{DrawnCornerX[3], DrawnCornerY[3]}};
  if (GameDataVersion() >= kRotationTestVersion && !IsShape && (FourCorners || a != 0)) {
    if (FourCorners) {
      // The first two triangles split the quadrilateral along the diagonal 0-3, the last two along
      // 1-2; a hit in any one is enough.
      static constexpr int kTriangles[4][3] = {{0, 3, 2}, {0, 1, 3}, {1, 3, 2}, {2, 0, 1}};
      for (const auto& t : kTriangles) {
        const Point triangle[3] = {corner[t[0]], corner[t[1]], corner[t[2]]};
        if (OutlineAngle(m, triangle, 3) > kInsideAngleSum) return true;
      }
      return false;
    }
    const double cx = std::trunc((DrawnLeft + DrawnRight) * 0.5);
    const double cy = std::trunc((DrawnTop + DrawnBottom) * 0.5);
    const double c = std::cos(a), s = std::sin(a);
    // Turns a point of the upright drawn box about the box's truncated centre.
    auto turned = [&](double x, double y) {
      const double dx = x - cx, dy = y - cy;
      return Point{cx + dx * c - dy * s, cy + dx * s + dy * c};
    };
    const Point box[4] = {turned(DrawnLeft, DrawnTop), turned(DrawnRight, DrawnTop),
                          turned(DrawnRight, DrawnBottom), turned(DrawnLeft, DrawnBottom)};
    return OutlineAngle(m, box, 4) > kInsideAngleSum;
  }
  if (FourCorners) {
    double left = std::trunc(corner[0].X), right = left, top = std::trunc(corner[0].Y),
           bottom = top;
    for (const Point& p : corner) {
      left = std::min(left, std::trunc(p.X));
      right = std::max(right, std::trunc(p.X));
      top = std::min(top, std::trunc(p.Y));
      bottom = std::max(bottom, std::trunc(p.Y));
    }
    return m.X >= left && m.X <= right && m.Y >= top && m.Y <= bottom;
  }
  // Left may lie to the right of Right, and Top below Bottom, so each pair is ordered first; the
  // edges count as inside.
  return m.X >= std::min(DrawnLeft, DrawnRight) && m.X <= std::max(DrawnLeft, DrawnRight) &&
         m.Y >= std::min(DrawnTop, DrawnBottom) && m.Y <= std::max(DrawnTop, DrawnBottom);
}

std::string Picture::WatchText(int kind) const {
  if (DebugWindowOpen < 1 || !PictureWatchSet.count(Number)) return "";
  static constexpr std::string_view kKinds[] = {"New", "Move", "Delete"};
  // A kind outside 0 to 2 leaves the word empty, so only the slash and the suffix remain.
  std::string word =
      kind >= 0 && kind <= 2 ? GetLocalizedText(kKinds[kind]) : std::string();
  word += "/";
  word += GetLocalizedText(std::string_view("D"));
  return FormatText(GetLocalizedText(std::string_view("# PictureWatch=> %d <%s>")), Number,
                    word.c_str()) +
         "\r\n    " + DebugLocationSuffix();
}

int32_t PictureTable::GetValue(int32_t number, int32_t code) {
  const std::size_t position = FindStart(number);
  // FindStart may return the count or the next higher number, so both are checked. Of several
  // records with one number the first answers, which after CopyToRange is the copy, as it is
  // inserted before the erased record.
  if (position >= pictures_.size() || pictures_[position].Number != number) {
    return code == kShownCode ? 0 : -1;
  }
  return pictures_[position].GetValue(code);
}
