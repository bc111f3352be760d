// Picture effects: the timed effects the frame update counts down, the movie controls, the
// filters applied to a picture's own copy of its image (its own screen), and copies.
#include <algorithm>
#include <cstdlib>

#include "base/process_globals.h"
#include "interpreter/event_interpreter.h"
#include "map/current_map.h"
#include "platform/draw.h"
#include "platform/filter.h"
#include "platform/image.h"
#include "platform/movie.h"
#include "screen/picture.h"
#include "screen/picture_math.h"
#include "screen/picture_table.h"
#include "state/system_state.h"

namespace {

constexpr int32_t kNeutralTone = 0x646464;
constexpr int32_t kFirstFilterEffect = 21;
constexpr int32_t kCopyEffect = 15;
constexpr int32_t kCopyAndMoveEffect = 16;
constexpr int32_t kMaskOnEffect = 1001;
constexpr int32_t kMaskOffEffect = 1002;

// An effect strength (0 neutral, -200 to 200) as a channel percentage.
int32_t Strength(int32_t p) { return std::clamp(p / 2 + 100, 0, 200); }
int32_t EffectColour(int32_t red, int32_t green, int32_t blue) {
  return Strength(red) * 65536 + Strength(green) * 256 + Strength(blue);
}

// d - (d - o) x r / max(t, 1) in integers: the value an effect shows now. A count below 0 (a
// save of one started with negative frames) has ended.
int32_t ShownNow(int32_t destination, int32_t origin, int32_t remaining, int32_t total) {
  return static_cast<int32_t>(destination - (static_cast<int64_t>(destination) - origin) *
                                                std::max(remaining, 0) / std::max(total, 1));
}

// A change of one value that starts from what is shown now.
void StartChange(int32_t& value, int32_t& origin, int32_t& total, int32_t& remaining,
                 int32_t to, int32_t frames) {
  origin = ShownNow(value, origin, remaining, total);
  value = to;
  total = remaining = frames;
}

// A change of a pair of values (a shift or a zoom) that starts from what is shown now.
void StartPairChange(int32_t& x, int32_t& xOrigin, int32_t& y, int32_t& yOrigin, int32_t& total,
                     int32_t& remaining, int32_t toX, int32_t toY, int32_t frames) {
  yOrigin = ShownNow(y, yOrigin, remaining, total);
  y = toY;
  StartChange(x, xOrigin, total, remaining, toX, frames);
}

int32_t Channel(int32_t colour, int shift) { return (colour >> shift) & 0xFF; }

int32_t Clamp255(int32_t value) { return std::clamp(value, 0, 255); }

}  // namespace

void Picture::SetEffect(int32_t type, int32_t p1, int32_t p2, int32_t p3, int32_t n) {
  if (n >= 2) n /= std::max(FrameUnit, 1);
  // A timed change given fewer than 1 frame ends at once, as a picture's own change does: a
  // negative count would run past its target and never end.
  const int32_t frames = std::max(n, 0);
  switch (type) {
    case 0:
      FlashColour = EffectColour(p1, p2, p3);
      FlashTotal = FlashRemaining = frames;
      return;
    case 1: {
      int32_t shown = 0;
      for (int shift : {16, 8, 0}) {
        const int32_t c = std::clamp(ShownNow(Channel(ToneColour, shift),
                                              Channel(ToneColourOrigin, shift), ToneRemaining,
                                              ToneTotal),
                                     0, 200);
        shown |= c << shift;
      }
      ToneColourOrigin = shown;
      ToneColour = EffectColour(p1, p2, p3);
      ToneTotal = ToneRemaining = frames;
      return;
    }
    case 2:
      StartPairChange(ShiftX, ShiftXOrigin, ShiftY, ShiftYOrigin, ShiftTotal, ShiftRemaining, p1,
                      p2, frames);
      return;
    case 3:
      ShakeAmplitudeX = p1;
      ShakeAmplitudeY = p2;
      ShakeCount = p3;
      ShakeHalfPeriod = std::max(n, 1);
      ShakeCounter = 2 * ShakeHalfPeriod;
      return;
    case 4:
      PointZoomOrigin = ShownNow(PointZoom, PointZoomOrigin, PointZoomRemaining, PointZoomTotal);
      if (PointZoomOrigin == 100) {
        ZoomPointXOrigin = p1;
        ZoomPointYOrigin = p2;
      } else {
        ZoomPointXOrigin =
            ShownNow(ZoomPointX, ZoomPointXOrigin, PointZoomRemaining, PointZoomTotal);
        ZoomPointYOrigin =
            ShownNow(ZoomPointY, ZoomPointYOrigin, PointZoomRemaining, PointZoomTotal);
      }
      ZoomPointX = p1;
      ZoomPointY = p2;
      PointZoom = p3;
      PointZoomTotal = PointZoomRemaining = frames;
      return;
    case 5:
    case 6:
      BlinkColour = EffectColour(p1, p2, p3);
      BlinkFrames = n;
      BlinkCounter = 0;
      BlinkMode = type - 5;
      return;
    case 7:
      PulseZoomX = p1;
      PulseZoomY = p2;
      PulseZoomPause = p3;
      PulseZoomHalf = n;
      PulseZoomCounter = 2 * n;
      return;
    case 8:
    case 9:
    case 10:
      AnimationFirst = p1;
      AnimationLast = p2;
      AnimationPattern = p1;
      AnimationInterval = AnimationCountdown = n;
      AnimationMode = type - 8;
      return;
    case 11:
      StartPairChange(LocalShiftX, LocalShiftXOrigin, LocalShiftY, LocalShiftYOrigin,
                      LocalShiftTotal, LocalShiftRemaining, p1, p2, frames);
      return;
    case 12:
      StartPairChange(ExtraZoomX, ExtraZoomXOrigin, ExtraZoomY, ExtraZoomYOrigin, ExtraZoomTotal,
                      ExtraZoomRemaining, p1, p2, frames);
      return;
    case 13:
      StartChange(ExtraAngle, ExtraAngleOrigin, ExtraAngleTotal, ExtraAngleRemaining, p1,
                  frames);
      return;
    case 14:
      StartChange(ExtraOpacity, ExtraOpacityOrigin, ExtraOpacityTotal, ExtraOpacityRemaining, p1,
                  frames);
      return;
    case 17:
      PulseFlashColour = EffectColour(p1, p2, p3);
      PulseFlashTotal = PulseFlashRemaining = frames;
      return;
    case 18:
      if (p1 < 1) {
        kit::PauseImageMovie(ImageHandle, 0);
        MovieSpeed = 0;
        MoviePlaying = 0;
      } else {
        kit::SetImageMovieSpeed(ImageHandle, p1 * 0.01);
        kit::PlayImageMovie(ImageHandle, 1, 0);
        MovieSpeed = p1;
        MoviePlaying = 1;
      }
      return;
    case 19:
      kit::SeekImageMovie(ImageHandle, p1);
      MoviePosition = p1;
      return;
    case 20:
      kit::SetImageMovieVolume(picture_math::MovieVolume(p1, TheSystemState.BgmVolumeCorrection),
                               ImageHandle);
      MovieVolume = p1;
      return;
    case 21:
    case 22:
    case 23:
    case 24:
    case 26:
      if (IsText || ShapeKind >= 0 || IsMovie == 1) return;
      OwnScreenOps.push_back({type - kFirstFilterEffect, p1, p2, p3, n});
      RedrawOwnScreen(OwnScreenOps.back());
      return;
    case 25:
      ResetEffects();
      return;
    case 27:
      if (OwnScreenHandle == -1) return;
      ReleaseImages();
      if (FrameHandles.empty()) FrameHandles = SplitOf(ImageHandle, SplitX, SplitY);
      return;
    default: return;
  }
}

void Picture::ResetEffects() {
  FlashColour = FlashTotal = FlashRemaining = 0;
  PulseFlashColour = PulseFlashTotal = PulseFlashRemaining = 0;
  ToneColour = ToneColourOrigin = kNeutralTone;
  ToneTotal = ToneRemaining = 0;
  ShiftX = ShiftXOrigin = ShiftY = ShiftYOrigin = ShiftTotal = ShiftRemaining = 0;
  ShakeAmplitudeX = ShakeAmplitudeY = ShakeCount = ShakeHalfPeriod = ShakeCounter = 0;
  ZoomPointX = ZoomPointXOrigin = ZoomPointY = ZoomPointYOrigin = 0;
  PointZoom = PointZoomOrigin = 100;
  PointZoomTotal = PointZoomRemaining = 0;
  LocalShiftX = LocalShiftXOrigin = LocalShiftY = LocalShiftYOrigin = 0;
  LocalShiftTotal = LocalShiftRemaining = 0;
  ExtraZoomX = ExtraZoomXOrigin = ExtraZoomY = ExtraZoomYOrigin = 100;
  ExtraZoomTotal = ExtraZoomRemaining = 0;
  ExtraAngle = ExtraAngleOrigin = ExtraAngleTotal = ExtraAngleRemaining = 0;
  ExtraOpacity = ExtraOpacityOrigin = ExtraOpacityTotal = ExtraOpacityRemaining = 0;
  BlinkColour = BlinkFrames = BlinkCounter = BlinkMode = 0;
  PulseZoomX = PulseZoomY = PulseZoomCounter = PulseZoomHalf = PulseZoomPause = 0;
  AnimationFirst = AnimationLast = AnimationCountdown = AnimationInterval = AnimationMode =
      AnimationPattern = 0;
  ExtraZoomActive = ExtraAngleActive = LocalShiftActive = 0;
}

std::vector<int32_t> Picture::SplitOf(int32_t image, int32_t splitX, int32_t splitY) const {
  return picture_math::SubImageGrid(image, splitX, splitY, FrameWidth, FrameHeight);
}

void Picture::CreateOwnScreen() {
  if (OwnScreenHandle != -1) return;
  // Our render targets keep their alpha in every drawing mode, so every picture takes the
  // same copy.
  const int screen = kit::CreateRenderTarget(ImageWidth, ImageHeight, 1);
  // Without an image there is nothing to copy: the picture stays as it is.
  if (screen == -1) return;
  const int previousTarget = kit::GetDrawTarget();
  OwnScreenHandle = screen;
  kit::SetDrawTargetImage(OwnScreenHandle);
  kit::SetBlendMode(0, 255);
  kit::SetDrawColourScale(255, 255, 255);
  kit::DrawImage(0, 0, ImageHandle, 1);
  kit::SetDrawTargetImage(previousTarget);
  SavedImageHandle = ImageHandle;
  SavedFrameHandles = FrameHandles;
  ImageHandle = OwnScreenHandle;
  if (Cut) {
    // The frame grid of the unfiltered image (a cut shrinks FrameWidth and FrameHeight to the
    // cut, not the frames it is cut from), so every pattern still finds its frame.
    const int32_t columns = std::max(IsShape ? 3 : SplitX, 1);
    const int32_t rows = std::max(IsShape ? 3 : SplitY, 1);
    FrameHandles = picture_math::SubImageGrid(ImageHandle, columns, rows, ImageWidth / columns,
                                              ImageHeight / rows);
  } else {
    FrameHandles = SplitOf(ImageHandle, IsShape ? 3 : SplitX, IsShape ? 3 : SplitY);
  }
}

void Picture::RedrawOwnScreen(const std::vector<int32_t>& operation) {
  if (ShapeKind >= 0 || IsText) return;
  if (SourceKind == 1 && ReloadPending == 1) {
    PendingOwnScreenOps.push_back(operation);
    return;
  }
  CreateOwnScreen();
  if (OwnScreenHandle == -1) return;
  auto value = [&](std::size_t i) { return i < operation.size() ? operation[i] : 0; };
  const int32_t p1 = value(1), p2 = value(2), p3 = value(3), n = value(4);
  switch (value(0)) {
    case 0:
      kit::ApplyImageFilter(ImageHandle, kit::kFilterHueSaturationBrightness, 0,
                            picture_math::RelativeHue(p1), p2, p3);
      return;
    case 1:
      kit::ApplyImageFilter(ImageHandle, kit::kFilterHueSaturationBrightness, 1, p1, p2, p3);
      return;
    case 2:
      kit::ApplyImageFilter(ImageHandle, kit::kFilterGaussianBlur, picture_math::BlurWidth(p1),
                            picture_math::BlurStrength(p1));
      return;
    case 3: kit::ApplyImageFilter(ImageHandle, kit::kFilterInvert); return;
    case 5:
      kit::ApplyImageFilter(ImageHandle, kit::kFilterLevels, Clamp255(p1), Clamp255(p2), 100,
                            Clamp255(p3), Clamp255(n));
      return;
    default: return;
  }
}

void Picture::ReleaseImages() {
  if (OwnScreenHandle == -1) return;
  for (int32_t frame : FrameHandles) kit::DeleteImage(frame);
  kit::DeleteImage(OwnScreenHandle);
  ImageHandle = SavedImageHandle;
  FrameHandles = SavedFrameHandles;
  OwnScreenHandle = -1;
  SavedImageHandle = -1;
  OwnScreenOps.clear();
}

void PictureTable::ApplyEffect(int32_t first, int32_t last, int32_t type, int32_t p1,
                               int32_t p2, int32_t p3, int32_t n) {
  switch (type) {
    case kCopyEffect: CopyToRange(first, last, p1, false); return;
    case kCopyAndMoveEffect: CopyToRange(first, last, p1, true); return;
    case kMaskOnEffect:
    case kMaskOffEffect:
      ForEachInRange(first, last,
                     [&](Picture& picture) { picture.MaskUse = type == kMaskOnEffect ? 1 : 0; });
      return;
    default:
      ForEachInRange(first, last,
                     [&](Picture& picture) { picture.SetEffect(type, p1, p2, p3, n); });
      return;
  }
}

void PictureTable::CopyToRange(int32_t first, int32_t last, int32_t source, bool move) {
  const std::size_t at = FindStart(source);
  if (at >= pictures_.size() || pictures_[at].Number != source) return;
  const Picture copy = pictures_[at];
  if (move) {
    // What waited on the source goes with the copies: a delayed show would bring it back.
    pictures_[at].BeginErase(0, 0, 0);
    pictures_[at].ClearQueued();
  }
  const int64_t lastCopied = std::min<int64_t>(last, first + kMaxPicturesPerShow - 1);
  if (lastCopied < first) return;

  // Each copy goes before the records of its number, which are erased at once and drop what
  // they had queued (a delayed show would make them live beside the copy).
  MergeRange(first, lastCopied, [&](int32_t n, std::vector<Picture>& merged, auto begin, auto end) {
    Picture& inserted = merged.emplace_back(copy);
    inserted.Number = n;
    if (inserted.OwnScreenHandle != -1) {
      inserted.ImageHandle = inserted.SavedImageHandle;
      inserted.FrameHandles = inserted.SavedFrameHandles;
      inserted.OwnScreenHandle = -1;
      for (const auto& operation : inserted.OwnScreenOps) inserted.RedrawOwnScreen(operation);
    }
    WriteShowContext(inserted);
    for (; begin != end; ++begin) {
      if (!begin->Freed) begin->BeginErase(0, 0, 0);
      begin->ClearQueued();
      merged.push_back(std::move(*begin));
    }
  });
}
