/*
 * Builds a picture with recognisable field values and turns pictures into the bytes of a saved
 * picture section. DistinctSavedPicture numbers most fields in sequence, so a reader that swaps or
 * skips fields gets visibly wrong values. SavedPictureRecord lays out one picture as a given
 * format number stores it, and PictureSection joins such records behind a count. The order of the
 * writes is the file layout, so fields must not be regrouped for tidiness.
 */
#include "tests/support/picture_save_writer.h"

#include "tests/support/byte_writer.h"

namespace testsupport {

namespace {

void Ints(ByteWriter& w, std::initializer_list<int32_t> values) {
  for (int32_t value : values) w.Int32(value);
}

// Drops the fraction towards zero; the values DistinctSavedPicture gives are whole and lose
// nothing.
int32_t Whole(double value) { return static_cast<int32_t>(value); }

}  // namespace

Picture DistinctSavedPicture(const std::string& source, bool text) {
  Picture p;
  // Counting from 11 keeps the numbered fields apart from the small constants given to flags,
  // anchor and split. Number gets 11, X 12, Y 13, Pattern 14 and so on.
  int32_t next = 11;
  auto n = [&next]() { return next++; };
  p.Number = n();
  p.Erasing = 0;
  p.Freed = 0;
  p.Anchor = 4;
  p.IsText = text ? 1 : 0;
  p.IsShape = 0;
  // The source goes where the shorter SavedPictureRecord looks for it, which also chooses by
  // IsText.
  if (text) {
    p.TextPart.SourceText = source;
  } else {
    p.SourceName = source;
  }
  p.X = n();
  p.Y = n();
  p.SplitX = 1;
  p.SplitY = 1;
  for (int32_t* f : {&p.Pattern, &p.Opacity, &p.Blend, &p.Remaining, &p.Total}) *f = n();
  p.ZoomX = n();
  p.ZoomY = n();
  for (int32_t* f : {&p.Angle, &p.ColourR, &p.ColourG, &p.ColourB, &p.ColourOriginR,
                     &p.ColourOriginG, &p.ColourOriginB, &p.ToneColour, &p.ToneColourOrigin,
                     &p.ToneRemaining, &p.ToneTotal, &p.ShiftX, &p.ShiftY, &p.ShiftXOrigin,
                     &p.ShiftYOrigin, &p.ShiftRemaining, &p.ShiftTotal, &p.ZoomPointX,
                     &p.ZoomPointXOrigin, &p.ZoomPointY, &p.ZoomPointYOrigin,
                     &p.PointZoomRemaining, &p.PointZoomTotal, &p.PointZoom,
                     &p.PointZoomOrigin}) {
    *f = n();
  }
  p.FollowsMap = 1;
  p.TileFrameEdges = 1;
  p.FourCorners = 1;
  for (double& x : p.CornerX) x = n();
  for (double& y : p.CornerY) y = n();
  for (int32_t* f : {&p.BlinkColour, &p.BlinkFrames, &p.BlinkCounter, &p.BlinkMode,
                     &p.PulseZoomX, &p.PulseZoomY, &p.PulseZoomCounter, &p.PulseZoomHalf,
                     &p.PulseZoomPause, &p.AnimationFirst, &p.AnimationLast,
                     &p.AnimationCountdown, &p.AnimationInterval, &p.AnimationMode,
                     &p.AnimationPattern, &p.ShowMapEvent, &p.ShowCommonEvent, &p.ShowLine,
                     &p.MoveMapEvent, &p.MoveCommonEvent, &p.MoveLine, &p.ShapeKind,
                     &p.ShapeParameter, &p.ShapeFilled, &p.LocalShiftX, &p.LocalShiftXOrigin,
                     &p.LocalShiftY, &p.LocalShiftYOrigin, &p.LocalShiftTotal,
                     &p.LocalShiftRemaining, &p.ExtraZoomX, &p.ExtraZoomXOrigin, &p.ExtraZoomY,
                     &p.ExtraZoomYOrigin, &p.ExtraZoomTotal, &p.ExtraZoomRemaining,
                     &p.ExtraAngle, &p.ExtraAngleOrigin, &p.ExtraAngleTotal,
                     &p.ExtraAngleRemaining, &p.NearestSampling, &p.ExtraOpacity,
                     &p.ExtraOpacityOrigin, &p.ExtraOpacityTotal, &p.ExtraOpacityRemaining,
                     &p.MoviePosition, &p.MoviePlaying, &p.MovieLoop, &p.MovieVolume,
                     &p.MovieSpeed}) {
    *f = n();
  }
  // A shape kind of 0 or more would make a file picture a shape for the draw; it only has to
  // differ from the default.
  p.ShapeKind = -2;
  // Two operations of five values each. Braced lists are evaluated left to right, so the numbers
  // rise in stored order.
  p.OwnScreenOps = {{2, n(), n(), n(), n()}, {3, n(), n(), n(), n()}};
  for (int32_t* f : {&p.MaskUse, &p.Cut, &p.CutX, &p.CutWidth, &p.CutY, &p.CutHeight}) *f = n();
  p.SourceKind = -1;
  return p;
}

// Takes the string bytes apart from the picture, so a caller can store other bytes than the ones p
// holds. The head and the first block of integers are written for every format; each later block
// depends on the format number.
std::vector<uint8_t> SavedPictureRecord(const Picture& p, int format,
                                        const std::string& textBytes) {
  ByteWriter w;
  w.Int32(p.Number);
  w.Byte(p.Erasing);
  w.Byte(p.Freed);
  w.Int16(p.Anchor);
  w.Byte(p.IsText);
  w.Byte(p.IsShape);
  // The length counts the closing zero byte: "abc" is stored as 4, then three letters and a zero.
  // As it has 16 bits, the string can have at most 32766 bytes.
  w.Int16(static_cast<int16_t>(textBytes.size() + 1));
  w.Bytes(textBytes.data(), textBytes.size());
  w.Byte(0);
  Ints(w, {Whole(p.X), Whole(p.Y), p.SplitX, p.SplitY, p.Pattern, p.Opacity, p.Blend,
           p.Remaining, p.Total, Whole(p.ZoomX), Whole(p.ZoomY), p.Angle, p.ColourR, p.ColourG,
           p.ColourB, p.ColourOriginR, p.ColourOriginG, p.ColourOriginB});
  // The checks add up: format 114 gets the blocks for 105, 107 and 114, and none of the later
  // ones.
  if (format >= 105) {
    Ints(w, {p.ToneColour, p.ToneColourOrigin, p.ToneRemaining, p.ToneTotal, p.ShiftX, p.ShiftY,
             p.ShiftXOrigin, p.ShiftYOrigin, p.ShiftRemaining, p.ShiftTotal, p.ZoomPointX,
             p.ZoomPointXOrigin, p.ZoomPointY, p.ZoomPointYOrigin, p.PointZoomRemaining,
             p.PointZoomTotal, p.PointZoom, p.PointZoomOrigin});
  }
  if (format >= 107) w.Byte(p.FollowsMap);
  if (format >= 114) {
    w.Byte(p.TileFrameEdges);
    w.Byte(p.FourCorners);
    // All four-corner x values come before the y values, stored as whole numbers.
    for (double x : p.CornerX) w.Int32(Whole(x));
    for (double y : p.CornerY) w.Int32(Whole(y));
  }
  if (format >= 115) Ints(w, {p.BlinkColour, p.BlinkFrames, p.BlinkCounter, p.BlinkMode});
  if (format >= 116) {
    Ints(w, {p.PulseZoomX, p.PulseZoomY, p.PulseZoomCounter, p.PulseZoomHalf, p.PulseZoomPause});
  }
  if (format >= 117) {
    Ints(w, {p.AnimationFirst, p.AnimationLast, p.AnimationCountdown, p.AnimationInterval,
             p.AnimationMode, p.AnimationPattern});
  }
  // Blocks do not stand in order of format number. This one belongs to 115 but follows those of
  // 116 and 117, so in format 115 it comes directly after the blink values, and in 117 after the
  // animation values.
  if (format >= 115) {
    Ints(w, {p.ShowMapEvent, p.ShowCommonEvent, p.ShowLine, p.MoveMapEvent, p.MoveCommonEvent,
             p.MoveLine});
  }
  if (format >= 118) Ints(w, {p.ShapeKind, p.ShapeParameter, p.ShapeFilled});
  if (format >= 129) {
    Ints(w, {p.LocalShiftX, p.LocalShiftXOrigin, p.LocalShiftY, p.LocalShiftYOrigin,
             p.LocalShiftTotal, p.LocalShiftRemaining, p.ExtraZoomX, p.ExtraZoomXOrigin,
             p.ExtraZoomY, p.ExtraZoomYOrigin, p.ExtraZoomTotal, p.ExtraZoomRemaining,
             p.ExtraAngle, p.ExtraAngleOrigin, p.ExtraAngleTotal, p.ExtraAngleRemaining,
             p.NearestSampling, p.ExtraOpacity, p.ExtraOpacityOrigin, p.ExtraOpacityTotal,
             p.ExtraOpacityRemaining});
  }
  if (format >= 135) {
    Ints(w, {p.MoviePosition, p.MoviePlaying, p.MovieLoop, p.MovieVolume, p.MovieSpeed});
  }
  if (format >= 137) {
    // A list with its count, each operation led by its own length. The two operations of
    // DistinctSavedPicture take 1 + 2 * (1 + 5) = 13 integers.
    w.Int32(static_cast<int32_t>(p.OwnScreenOps.size()));
    for (const auto& operation : p.OwnScreenOps) {
      w.Int32(static_cast<int32_t>(operation.size()));
      for (int32_t value : operation) w.Int32(value);
    }
    // SourceKind stands between MaskUse and Cut here, unlike the order in which
    // DistinctSavedPicture sets them.
    Ints(w, {p.MaskUse, p.SourceKind, p.Cut, p.CutX, p.CutWidth, p.CutY, p.CutHeight});
  }
  return w.Data();
}

std::vector<uint8_t> SavedPictureRecord(const Picture& p, int format) {
  return SavedPictureRecord(p, format, p.IsText ? p.TextPart.SourceText : p.SourceName);
}

// Records follow each other with no length or format number between them, so a reader must know
// the format to find the next one, and all records should be made for the same format. An empty
// list gives just a count of 0; the 16-bit count holds up to 32767.
std::vector<uint8_t> PictureSection(const std::vector<std::vector<uint8_t>>& records) {
  ByteWriter w;
  w.Int16(static_cast<int16_t>(records.size()));
  for (const auto& record : records) w.Bytes(record.data(), record.size());
  return w.Data();
}

}  // namespace testsupport
