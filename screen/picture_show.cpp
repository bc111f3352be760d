// Showing a file, a screenshot, a shape, a gradient or a window frame on a picture.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "base/error_report.h"
#include "base/process_globals.h"
#include "catalogue/format_text.h"
#include "catalogue/message_catalog.h"
#include "data/game_data_version.h"
#include "map/current_map.h"
#include "platform/image.h"
#include "platform/movie.h"
#include "screen/image_cache.h"
#include "screen/picture.h"
#include "screen/picture_image_list.h"
#include "screen/picture_math.h"
#include "screen/screen_filters.h"
#include "state/system_state.h"

namespace {

constexpr char kSplitBelowOneText[] =
    "[ﾃｽﾄ時専用ｴﾗｰ] ﾋﾟｸﾁｬ %d が分割数(ｻｲｽﾞ)0以下です！ > 横%d 縦%d";
constexpr char kSplitBelowOneNote[] = "ディレイを使用していた場合は↓と位置が変わることがあります";
constexpr char kTooManyFramesText[] = "【エラー】ﾋﾟｸﾁｬ %d の分割数が10000個以上です！ > 横%d 縦%d";
constexpr char kTooManyFramesNote[] =
    "このピクチャは表示されません。分割数は1万個以内にしてください！";
constexpr char kSpriteLimitText[] =
    "総スプライト数が32000を超えました！　これ以上は正常に表示されません。表示中のピクチャや、ピクチャの分割数を減らしてください";
constexpr char kTriangleText[] =
    "[ピクチャ表示] <TRI-???>で入力可能な???は DOWN,LEFT,RIGHT,UP のみです";
constexpr char kNoShapeText[] = "[ピクチャ表示]対応する図形モードがありません　＞　";
constexpr char kNoShapeWord[] = "FileName";
constexpr char kShapeListText[] =
    "選択例一覧=>[<SQUARE><LINE><TRI-??>(??=UP/DOWN/LEFT/RIGHT) <CIRCLE><GRADX-999-000><GRADY-911-119>]";

// A split of this many frames or more is refused.
constexpr int64_t kMaxFrames = 10000;
// Image handles in use plus the new frames may not reach this.
constexpr int64_t kSpriteLimit = 32000;
constexpr std::size_t kGradientNameLength = 15;
constexpr int32_t kFollowMapBit = 256;
constexpr int32_t kTileEdgesBit = 512;
// Data versions from which a four-corner show stands upright at 100 %.
constexpr int kUprightQuadVersion = 312;

const char* Localized(const char* text) { return GetLocalizedText(std::string_view(text)); }

bool StartsWith(const std::string& text, std::string_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// An optional sign and decimal digits from position; 0 without digits.
int32_t ReadNumber(const std::string& text, std::size_t position) {
  if (position >= text.size()) return 0;
  return static_cast<int32_t>(std::strtol(text.c_str() + position, nullptr, 10));
}

// The point of an anchor within a w x h frame.
void AnchorOffset(int anchor, int32_t w, int32_t h, int32_t& x, int32_t& y) {
  switch (anchor) {
    case 1: x = w / 2; y = h / 2; return;
    case 2: x = 0; y = h; return;
    case 3: x = w; y = 0; return;
    case 4: x = w; y = h; return;
    case 5: x = w / 2; y = 0; return;
    case 6: x = w / 2; y = h; return;
    default: x = 0; y = 0; return;
  }
}

// A show that fails frees its record: the image the picture showed goes at the end of the frame,
// as after an erase, unless another picture still shows it.
void DropFailedShow(const Picture& picture) {
  ImageCache::MarkUsed(picture.SourceName, 0, picture.Number);
}

}  // namespace

using picture_math::ColourOffsets;
using picture_math::Current;
using picture_math::CurrentInt;
using picture_math::kKeepColourBit;

void Picture::TakeChangeOrigins(int32_t r, int32_t t) {
  if (r > 0) {
    ZoomXOrigin = Current(ZoomX, ZoomXOrigin, r, t);
    ZoomYOrigin = Current(ZoomY, ZoomYOrigin, r, t);
    AngleOrigin = CurrentInt(Angle, AngleOrigin, r, t);
    ColourOriginR = CurrentInt(ColourR, ColourOriginR, r, t);
    ColourOriginG = CurrentInt(ColourG, ColourOriginG, r, t);
    ColourOriginB = CurrentInt(ColourB, ColourOriginB, r, t);
  } else {
    PatternOrigin = Pattern;
    OpacityOrigin = Opacity;
    BlendOrigin = Blend;
    ZoomXOrigin = ZoomX;
    ZoomYOrigin = ZoomY;
    AngleOrigin = Angle;
    ColourOriginR = ColourR;
    ColourOriginG = ColourG;
    ColourOriginB = ColourB;
  }
  AnchorOrigin = Anchor;
}

bool Picture::TakeShowDestinations(int32_t pattern, int32_t opacity, int32_t zoomX, int32_t zoomY,
                                   int32_t angle, int32_t blend, int32_t anchor, int32_t colour) {
  if (pattern != kKeepValue) Pattern = pattern;
  if (opacity != kKeepValue) Opacity = opacity;
  if (zoomX != kKeepValue) ZoomX = zoomX;
  if (zoomY != kKeepValue) ZoomY = zoomY;
  if (angle != kKeepValue) Angle = angle;
  if (blend != kKeepBlend) Blend = blend;
  Anchor = static_cast<int16_t>(anchor);
  const bool keepColour = (colour & kKeepColourBit) != 0;
  if (!keepColour) ColourOffsets(colour, ColourR, ColourG, ColourB);
  return keepColour;
}

void Picture::PlaceCornersFromOrigins(double x, double y, bool relative) {
  double dx = x, dy = y;
  if (!relative) {
    double sumX = 0, sumY = 0;
    for (int k = 0; k < 4; ++k) {
      sumX += CornerXOrigin[k];
      sumY += CornerYOrigin[k];
    }
    dx = x - std::trunc(sumX * 0.25);
    dy = y - std::trunc(sumY * 0.25);
  }
  for (int k = 0; k < 4; ++k) {
    CornerX[k] = CornerXOrigin[k] + dx;
    CornerY[k] = CornerYOrigin[k] + dy;
  }
}

void Picture::LeaveFourCorners() {
  if (!FourCorners) return;
  // The picture stands where its corners are: a change from here starts at their centre.
  const int32_t r = std::max(Remaining, 0), t = Total;
  double sumX = 0, sumY = 0;
  for (int k = 0; k < 4; ++k) {
    CornerXOrigin[k] =
        r > 0 ? std::trunc(Current(CornerX[k], CornerXOrigin[k], r, t)) : CornerX[k];
    CornerYOrigin[k] =
        r > 0 ? std::trunc(Current(CornerY[k], CornerYOrigin[k], r, t)) : CornerY[k];
    sumX += CornerXOrigin[k];
    sumY += CornerYOrigin[k];
  }
  X = XOrigin = sumX / 4;
  Y = YOrigin = sumY / 4;
  FourCorners = 0;
}

bool Picture::TakeShapeSource(const std::string& name) {
  // A shape or a window frame is never drawn by four corners, whatever its source.
  LeaveFourCorners();
  if (name.empty() || name[0] != '<') {
    // A window frame: the image split into its nine pieces.
    if (!LoadImage(3, 3, name)) {
      Freed = 1;
      return false;
    }
    return true;
  }
  if (StartsWith(name, "<SQUARE>")) {
    ShapeKind = 0;
  } else if (StartsWith(name, "<LINE>")) {
    ShapeKind = 1;
  } else if (StartsWith(name, "<CIRCLE>")) {
    ShapeKind = 2;
  } else if (StartsWith(name, "<TRI-")) {
    ShapeKind = 3;
    const std::string direction = name.substr(5);
    if (StartsWith(direction, "DOWN>")) {
      ShapeParameter = 1;
    } else if (StartsWith(direction, "LEFT>")) {
      ShapeParameter = 2;
    } else if (StartsWith(direction, "RIGHT>")) {
      ShapeParameter = 3;
    } else if (StartsWith(direction, "UP>")) {
      ShapeParameter = 4;
    } else {
      TestPlayError(true, Localized(kTriangleText), name, RunningEventPosition());
    }
  } else if ((StartsWith(name, "<GRADX-") || StartsWith(name, "<GRADY-")) &&
             name.size() == kGradientNameLength) {
    ShapeKind = name[5] == 'X' ? 4 : 5;
    ShapeParameter = ReadNumber(name.substr(7, 3) + name.substr(11, 3), 0);
  } else {
    TestPlayError(true, std::string(Localized(kNoShapeText)) + kNoShapeWord,
                  Localized(kShapeListText),
                  RunningEventPosition());
    Freed = 1;
    return false;
  }
  if ((ShapeKind == 0 || ShapeKind == 2 || ShapeKind == 3) &&
      name.find("FRAME") != std::string::npos) {
    ShapeFilled = 0;
  }
  return true;
}

bool Picture::TakeImageSource(int32_t splitX, int32_t splitY, std::string& name) {
  if (StartsWith(name, "<CUT/X") && name.size() >= 14) {
    const std::size_t firstDash = name.find('-', 7);
    const std::size_t yMark = name.find("/Y", firstDash == std::string::npos ? 7 : firstDash);
    const std::size_t secondDash =
        yMark == std::string::npos ? std::string::npos : name.find('-', yMark + 3);
    const std::size_t close =
        name.find('>', secondDash == std::string::npos ? 6 : secondDash);
    const int32_t a = ReadNumber(name, 6);
    const int32_t b = firstDash == std::string::npos ? 0 : ReadNumber(name, firstDash + 1);
    const int32_t c = yMark == std::string::npos ? 0 : ReadNumber(name, yMark + 2);
    const int32_t d = secondDash == std::string::npos ? 0 : ReadNumber(name, secondDash + 1);
    CutX = a;
    CutWidth = b - a;
    CutY = c;
    CutHeight = d - c;
    Cut = 1;
    name = close == std::string::npos ? std::string() : name.substr(close + 1);
    if (name.empty() || name[0] != '<') {
      if (!LoadImage(splitX, splitY, name)) {
        Freed = 1;
        return false;
      }
      FrameWidth = std::min(FrameWidth, CutWidth);
      FrameHeight = std::min(FrameHeight, CutHeight);
    }
  }
  if (StartsWith(name, kScreenshotSource)) {
    SourceKind = 2;
    TheSystemState.ShotRequest = 1;
    if (CaptureScreenshot(TheSystemState, 2) == 1) ImageCache::DropFile(name);
    LoadImage(splitX, splitY, name);
  } else if (!LoadImage(splitX, splitY, name)) {
    Freed = 1;
    return false;
  }
  if (Cut == 1) {
    CutX = std::min(CutX, FrameWidth - 1);
    CutY = std::min(CutY, FrameHeight - 1);
    CutWidth = std::min(CutWidth, std::max(FrameWidth - CutX, 1));
    CutHeight = std::min(CutHeight, std::max(FrameHeight - CutY, 1));
    FrameWidth = std::min(FrameWidth, CutWidth);
    FrameHeight = std::min(FrameHeight, CutHeight);
  }
  return true;
}

bool Picture::CheckSplit(int32_t& splitX, int32_t& splitY) {
  if (splitX <= 0 || splitY <= 0) {
    if (TestPlayFlag) {
      TestPlayError(true, FormatText(Localized(kSplitBelowOneText), Number, splitX, splitY),
                    Localized(kSplitBelowOneNote), RunningEventPosition());
    }
    splitX = std::max(splitX, 1);
    splitY = std::max(splitY, 1);
  }
  const int64_t frames = static_cast<int64_t>(splitX) * splitY;
  if (frames >= kMaxFrames) {
    TestPlayError(true, FormatText(Localized(kTooManyFramesText), Number, splitX, splitY),
                  Localized(kTooManyFramesNote), RunningEventPosition());
    Freed = 1;
    return false;
  }
  if (kit::GetImageSystemValue() + frames >= kSpriteLimit) {
    TestPlayError(true, Localized(kSpriteLimitText), RunningEventPosition(), "");
    Freed = 1;
    return false;
  }
  return true;
}

void Picture::FollowMapShift(int32_t blendAndFlags, int32_t relative, int32_t& dx,
                             int32_t& dy) {
  // The scroll as the draw takes it: a map-following picture is placed on the map's first lap.
  const int32_t scrollX = TheMap.ViewScrollPixelX(), scrollY = TheMap.ViewScrollPixelY();
  dx = dy = 0;
  if (blendAndFlags & kFollowMapBit) {
    if (relative == 0 || !FollowsMap) {
      dx = scrollX;
      dy = scrollY;
    }
    FollowsMap = 1;
  } else if (FollowsMap) {
    FollowsMap = 0;
    if (relative) {
      dx = -scrollX;
      dy = -scrollY;
    }
  }
}

void Picture::ShiftOriginToAnchor(int32_t anchor) {
  // The origin moves with the anchor, so that the change starts where the picture is.
  int32_t oldX = 0, oldY = 0, newX = 0, newY = 0;
  AnchorOffset(Anchor, FrameWidth, FrameHeight, oldX, oldY);
  AnchorOffset(anchor, FrameWidth, FrameHeight, newX, newY);
  XOrigin -= std::trunc((oldX - newX) * ZoomXOrigin / 100);
  YOrigin -= std::trunc((oldY - newY) * ZoomYOrigin / 100);
}

void Picture::ShowFile(int32_t splitX, int32_t splitY, int32_t x, int32_t y, int32_t pattern,
                       int32_t opacity, int32_t blendAndFlags, int32_t time, int32_t zoomX,
                       int32_t zoomY, int32_t angle, int32_t anchor, int32_t colour,
                       int32_t delay, int32_t relative, int32_t mode,
                       const std::string& sourceName) {
  if (delay >= 1) {
    AppendQueued({delay, mode, splitX, splitY, x, y, pattern, opacity, blendAndFlags, time, zoomX,
                  zoomY, angle, anchor, colour, relative ? 1 : 0},
                 QueuedStringsFor(sourceName, kWatchNew));
    return;
  }
  std::string name = sourceName;

  // An erased record shown again starts afresh in plain form: its corners went with the erase.
  if (Freed) FourCorners = 0;
  // A show over a fade starts where the fade holds the picture, drawn since the erase or not.
  if (Erasing) HoldOriginsWhileErasing();
  Erasing = 0;
  Freed = 0;
  Blank = 0;
  IsText = 0;
  IsShape = mode == kQueuedShowShape ? 1 : 0;
  ShapeFilled = 1;
  SourceKind = -1;
  Cut = 0;
  ReloadPending = 0;
  ReleaseImages();
  NearestSampling = TheSystemState.PictureNearestSampling;

  if (!IsShape && !CheckSplit(splitX, splitY)) {
    DropFailedShow(*this);
    return;
  }

  // A picture that follows the map keeps its position in map pixels.
  int32_t shiftX = 0, shiftY = 0;
  FollowMapShift(blendAndFlags, relative, shiftX, shiftY);
  x += shiftX;
  y += shiftY;

  TileFrameEdges = (blendAndFlags & kTileEdgesBit) ? 1 : 0;
  const int32_t blend = blendAndFlags & 15;
  PreviousImageHandle = ImageHandle;

  if (IsShape ? !TakeShapeSource(name) : !TakeImageSource(splitX, splitY, name)) {
    DropFailedShow(*this);
    return;
  }
  if (IsShape) {
    SplitX = splitX;
    SplitY = splitY;
  }

  // Every show of a movie starts it from its beginning. A shape loads no image: the handle
  // still names the former source's, which another number may be showing.
  const bool loadedImage = !IsShape || name.empty() || name[0] != '<';
  if (loadedImage && kit::PlayImageMovie(ImageHandle, 1, 0) != -1) {
    kit::SeekImageMovie(ImageHandle, 0);
    kit::PlayImageMovie(ImageHandle, 1, 0);
  }

  if (SourceName != name) {
    ImageCache::MarkUsed(PreviousSourceName, 0, Number);
    // Another source ends the four-corner form.
    LeaveFourCorners();
  }
  SourceName = name;
  PreviousSourceName = SourceName;
  ImageCache::MarkUsed(SourceName, -1, Number);
  CountDownMove();

  const int32_t r = Remaining, t = Total;
  if (FourCorners) {
    if (r > 0) {
      for (int k = 0; k < 4; ++k) {
        CornerXOrigin[k] = std::trunc(Current(CornerX[k], CornerXOrigin[k], r, t));
        CornerYOrigin[k] = std::trunc(Current(CornerY[k], CornerYOrigin[k], r, t));
      }
    } else {
      CornerXOrigin = CornerX;
      CornerYOrigin = CornerY;
    }
    TakeChangeOrigins(r, t);
    PlaceCornersFromOrigins(x, y, relative);
  } else {
    if (r > 0) {
      XOrigin = std::trunc(Current(X, XOrigin, r, t));
      YOrigin = std::trunc(Current(Y, YOrigin, r, t));
    } else {
      XOrigin = X;
      YOrigin = Y;
    }
    TakeChangeOrigins(r, t);
    X = x + (relative ? XOrigin : 0);
    Y = y + (relative ? YOrigin : 0);
    if (PreviousImageHandle != 0) ShiftOriginToAnchor(anchor);
  }

  const bool keepColour =
      TakeShowDestinations(pattern, opacity, zoomX, zoomY, angle, blend, anchor, colour);

  if (PreviousImageHandle == 0) {
    AngleOrigin = angle;
    PatternOrigin = pattern;
    BlendOrigin = blend;
    XOrigin = x;
    YOrigin = y;
    OpacityOrigin = 0;
    ZoomXOrigin = ZoomX;
    ZoomYOrigin = ZoomY;
    if (!keepColour) {
      ColourOriginR = ColourR;
      ColourOriginG = ColourG;
      ColourOriginB = ColourB;
    }
  }
  AnchorOrigin = static_cast<int16_t>(anchor);
  PreviousFrameWidth = FrameWidth;
  PreviousFrameHeight = FrameHeight;

  if (!CheckMovePattern()) return;
  LoopShiftX = LoopShiftY = 0;
  Remaining = Total = time;
}

void Picture::ShowFourCorners(int32_t splitX, int32_t splitY, int32_t x1, int32_t y1, int32_t x2,
                              int32_t y2, int32_t x3, int32_t y3, int32_t x4, int32_t y4,
                              int32_t pattern, int32_t opacity, int32_t blendAndFlags,
                              int32_t time, int32_t zoomX, int32_t zoomY, int32_t angle,
                              int32_t anchor, int32_t colour, int32_t delay, int32_t relative,
                              int32_t kind, const std::string& sourceName) {
  if (delay >= 1) {
    AppendQueued({delay, kind, splitX, splitY, x1, y1, x2, y2, x3, y3, x4, y4, pattern, opacity,
                  blendAndFlags, time, zoomX, zoomY, angle, anchor, colour, relative ? 1 : 0},
                 QueuedStringsFor(sourceName, kWatchNew));
    return;
  }
  std::string name = sourceName;
  if (Erasing) HoldOriginsWhileErasing();
  Erasing = 0;
  Freed = 0;
  Blank = 0;
  IsText = 0;
  IsShape = 0;
  ShapeKind = -1;
  SourceKind = -1;
  Cut = 0;
  ReloadPending = 0;
  NearestSampling = TheSystemState.PictureNearestSampling;
  // Released before the checks: a show they refuse drops the record, and its own screen with it.
  ReleaseImages();
  // The corners start from the box the picture stands in now, as a four-corner move's do: a
  // change still running on it starts where it is.
  if (!FourCorners) TakeBoxAsCorners();
  if (!CheckSplit(splitX, splitY)) {
    DropFailedShow(*this);
    return;
  }

  std::array<int32_t, 4> xs{x1, x2, x3, x4}, ys{y1, y2, y3, y4};
  int32_t shiftX = 0, shiftY = 0;
  FollowMapShift(blendAndFlags, relative, shiftX, shiftY);
  for (int k = 0; k < 4; ++k) {
    xs[k] += shiftX;
    ys[k] += shiftY;
  }
  const int32_t blend = blendAndFlags & 15;
  PreviousImageHandle = ImageHandle;
  if (!TakeImageSource(splitX, splitY, name)) {
    DropFailedShow(*this);
    return;
  }

  if (SourceName != name) ImageCache::MarkUsed(PreviousSourceName, 0, Number);
  SourceName = name;
  PreviousSourceName = SourceName;
  ImageCache::MarkUsed(SourceName, -1, Number);
  CountDownMove();

  const int32_t r = Remaining, t = Total;
  for (int k = 0; k < 4; ++k) {
    CornerXOrigin[k] = r > 0 ? std::trunc(Current(CornerX[k], CornerXOrigin[k], r, t)) : CornerX[k];
    CornerYOrigin[k] = r > 0 ? std::trunc(Current(CornerY[k], CornerYOrigin[k], r, t)) : CornerY[k];
  }
  TakeChangeOrigins(r, t);
  for (int k = 0; k < 4; ++k) {
    CornerX[k] = xs[k] + (relative ? CornerXOrigin[k] : 0);
    CornerY[k] = ys[k] + (relative ? CornerYOrigin[k] : 0);
  }
  if (PreviousImageHandle != 0) ShiftOriginToAnchor(anchor);

  if (pattern != kKeepValue) Pattern = pattern;
  if (opacity != kKeepValue) Opacity = opacity;
  if (blend != kKeepBlend) Blend = blend;
  if (GameDataVersion() >= kUprightQuadVersion) {
    Angle = 0;
    ZoomX = ZoomY = 100.0;
  } else {
    if (angle != kKeepValue) Angle = angle;
    if (zoomX != kKeepValue) ZoomX = zoomX;
    if (zoomY != kKeepValue) ZoomY = zoomY;
  }
  Anchor = static_cast<int16_t>(anchor);
  const bool keepColour = (colour & kKeepColourBit) != 0;
  if (!keepColour) ColourOffsets(colour, ColourR, ColourG, ColourB);

  if (PreviousImageHandle == 0) {
    for (int k = 0; k < 4; ++k) {
      CornerX[k] = CornerXOrigin[k] = xs[k];
      CornerY[k] = CornerYOrigin[k] = ys[k];
    }
    PatternOrigin = pattern;
    BlendOrigin = blend;
    AngleOrigin = angle == kKeepValue ? 0 : angle;
    OpacityOrigin = 0;
    ZoomXOrigin = ZoomX;
    ZoomYOrigin = ZoomY;
    AnchorOrigin = Anchor;
    if (!keepColour) {
      ColourOriginR = ColourR;
      ColourOriginG = ColourG;
      ColourOriginB = ColourB;
    }
  } else {
    AnchorOrigin = static_cast<int16_t>(anchor);
  }
  PreviousFrameWidth = FrameWidth;
  PreviousFrameHeight = FrameHeight;
  if (!CheckMovePattern()) return;
  FourCorners = 1;
  LoopShiftX = LoopShiftY = 0;
  Remaining = Total = time;
}

void Picture::ShowText(int32_t x, int32_t y, int32_t pattern, int32_t opacity,
                       int32_t blendAndFlags, int32_t time, int32_t zoomX, int32_t zoomY,
                       int32_t angle, int32_t anchor, int32_t colour, int32_t delay,
                       int32_t relative, const std::string& text) {
  if (delay >= 1) {
    AppendQueued({delay, kQueuedShowText, x, y, pattern, opacity, blendAndFlags, time, zoomX,
                  zoomY, angle, anchor, colour, relative ? 1 : 0},
                 QueuedStringsFor(text, kWatchNew));
    return;
  }
  if (Erasing) HoldOriginsWhileErasing();
  Freed = 0;
  Blank = 0;
  Erasing = 0;
  IsText = 1;
  IsShape = 0;
  // A text is never a four-corner picture, whatever the number held before.
  FourCorners = 0;
  ShapeKind = -1;
  ShapeFilled = 1;
  ReleaseImages();
  SourceKind = -1;
  Cut = 0;
  ReloadPending = 0;
  NearestSampling = TheSystemState.PictureNearestSampling;
  int32_t shiftX = 0, shiftY = 0;
  FollowMapShift(blendAndFlags, relative, shiftX, shiftY);
  x += shiftX;
  y += shiftY;

  TextPart.ShowAtOnce = 0;
  const int32_t blend = blendAndFlags & 15;
  TextPart.SourceText = text;
  TextPart.ShownSource.clear();
  TextPart.NearestFilter = NearestSampling;
  if (!PreviousSourceName.empty()) ImageCache::MarkUsed(PreviousSourceName, 1, -1);
  PreviousSourceName.clear();
  SourceName.clear();
  PreviousImageHandle = 0;
  ImageHandle = 0;

  CountDownMove();
  // Every text show is a first show: only the colour origins of a kept colour survive the
  // re-base.
  const int32_t r = Remaining, t = Total;
  TakeChangeOrigins(r, t);
  // A relative show starts from where the text stands now.
  const double baseX = r > 0 ? std::trunc(Current(X, XOrigin, r, t)) : X;
  const double baseY = r > 0 ? std::trunc(Current(Y, YOrigin, r, t)) : Y;
  X = x + (relative ? baseX : 0);
  Y = y + (relative ? baseY : 0);
  const bool keepColour =
      TakeShowDestinations(pattern, opacity, zoomX, zoomY, angle, blend, anchor, colour);
  if (!keepColour) {
    ColourOriginR = ColourR;
    ColourOriginG = ColourG;
    ColourOriginB = ColourB;
  }
  PatternOrigin = pattern;
  BlendOrigin = blend;
  AngleOrigin = Angle;
  OpacityOrigin = 0;
  XOrigin = x;
  YOrigin = y;
  ZoomXOrigin = ZoomX;
  ZoomYOrigin = ZoomY;
  AnchorOrigin = static_cast<int16_t>(anchor);
  Remaining = Total = time;

  TextPart.OriginX = static_cast<float>(XOrigin);
  TextPart.OriginY = static_cast<float>(YOrigin);
  TextPart.Speed = TheSystemState.StringPictureSpeed();
  int width = 0, height = 0;
  TextPart.Measure(width, height);
  FrameWidth = PreviousFrameWidth = width;
  FrameHeight = PreviousFrameHeight = height;
  LoopShiftX = LoopShiftY = 0;
}
