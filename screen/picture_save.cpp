// The pictures in save files: one record's fields in a fixed order, the later groups read only
// from the save formats that hold them, and the table as a signed 16-bit count of records.
#include <algorithm>
#include <cmath>
#include <limits>

#include "base/save_buffer.h"
#include "base/text_escapes.h"
#include "platform/image.h"
#include "screen/picture.h"
#include "screen/picture_table.h"
#include "state/system_state.h"

namespace {

// The formats from which each later group of fields is saved.
constexpr int kEffectsFormat = 105;
constexpr int kFollowMapFormat = 107;
constexpr int kCornersFormat = 114;
constexpr int kBlinkFormat = 115;
constexpr int kPulseZoomFormat = 116;
constexpr int kAnimationFormat = 117;
constexpr int kShapeFormat = 118;
constexpr int kExtraGroupsFormat = 129;
constexpr int kMovieFormat = 135;
constexpr int kOwnScreenFormat = 137;

// The longest text the signed 16-bit length holds with its zero.
constexpr std::size_t kMaxSavedText = 32766;
// The count is signed 16-bit.
constexpr std::size_t kMaxSavedRecords = 32767;
// Every record holds at least its first fifteen items.
constexpr int64_t kMinRecordBytes = 80;
// A saved split of this many frames or more is dropped, as the show refuses it.
constexpr int64_t kMaxFrames = 10000;

// A double field as its saved whole number.
int32_t Whole(double value) {
  if (!(value > std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  if (value >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(value);
}

// The bytes of the text that fit the length, cut at a whole character and never inside an
// escape sequence.
std::size_t SavedTextLength(const std::string& text) {
  if (text.size() <= kMaxSavedText) return text.size();
  std::size_t fits = 0;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t step = 1;
    if (c == static_cast<unsigned char>(kEscapeByte)) {
      step = EscapeSpan(text, i);
    } else if (c >= 0xF0) {
      step = 4;
    } else if (c >= 0xE0) {
      step = 3;
    } else if (c >= 0xC0) {
      step = 2;
    }
    if (i + step > kMaxSavedText) break;
    i += step;
    fits = i;
  }
  return fits;
}

class Writer {
 public:
  explicit Writer(SaveBuffer& buffer) : b_(buffer) {}
  void Int(int32_t value) { b_.WriteInt32(value); }
  void Ints(std::initializer_list<int32_t> values) {
    for (int32_t value : values) b_.WriteInt32(value);
  }
  void Byte(uint8_t value) { b_.WriteByte(value); }

 private:
  SaveBuffer& b_;
};

// Reads fields in order; after the first item that does not fit every further read fails.
class Reader {
 public:
  explicit Reader(SaveBuffer& buffer) : b_(buffer) {}
  bool Ok() const { return ok_; }
  void Int(int32_t& value) {
    if (ok_) ok_ = b_.ReadInt32(value);
  }
  template <typename... T>
  void Ints(T&... values) {
    (Int(values), ...);
  }
  void Double(double& value) {
    int32_t whole = 0;
    Int(whole);
    if (ok_) value = whole;
  }
  void Byte(uint8_t& value) {
    if (ok_) ok_ = b_.ReadByte(value);
  }
  void Short(int16_t& value) {
    if (ok_) ok_ = b_.ReadInt16(value);
  }
  void Fail() {
    b_.SaveBroken = 1;
    ok_ = false;
  }

 private:
  SaveBuffer& b_;
  bool ok_ = true;
};

}  // namespace

bool Picture::Save(SaveBuffer& buffer) const {
  Writer w(buffer);
  w.Int(Number);
  w.Byte(Erasing);
  w.Byte(Freed);
  buffer.WriteInt16(Anchor);
  w.Byte(IsText);
  w.Byte(IsShape);
  const std::string& text = IsText ? TextPart.SourceText : SourceName;
  const std::size_t length = SavedTextLength(text);
  buffer.WriteInt16(static_cast<int16_t>(length + 1));
  buffer.WriteBytes(text.data(), static_cast<int32_t>(length));
  w.Byte(0);
  w.Ints({Whole(X), Whole(Y), SplitX, SplitY, Pattern, Opacity, Blend, Remaining, Total,
          Whole(ZoomX), Whole(ZoomY), Angle, ColourR, ColourG, ColourB, ColourOriginR,
          ColourOriginG, ColourOriginB});
  w.Ints({ToneColour, ToneColourOrigin, ToneRemaining, ToneTotal, ShiftX, ShiftY, ShiftXOrigin,
          ShiftYOrigin, ShiftRemaining, ShiftTotal, ZoomPointX, ZoomPointXOrigin, ZoomPointY,
          ZoomPointYOrigin, PointZoomRemaining, PointZoomTotal, PointZoom, PointZoomOrigin});
  w.Byte(FollowsMap);
  w.Byte(TileFrameEdges);
  w.Byte(FourCorners);
  for (double x : CornerX) w.Int(Whole(x));
  for (double y : CornerY) w.Int(Whole(y));
  w.Ints({BlinkColour, BlinkFrames, BlinkCounter, BlinkMode});
  w.Ints({PulseZoomX, PulseZoomY, PulseZoomCounter, PulseZoomHalf, PulseZoomPause});
  w.Ints({AnimationFirst, AnimationLast, AnimationCountdown, AnimationInterval, AnimationMode,
          AnimationPattern});
  w.Ints({ShowMapEvent, ShowCommonEvent, ShowLine, MoveMapEvent, MoveCommonEvent, MoveLine});
  w.Ints({ShapeKind, ShapeParameter, ShapeFilled});
  w.Ints({LocalShiftX, LocalShiftXOrigin, LocalShiftY, LocalShiftYOrigin, LocalShiftTotal,
          LocalShiftRemaining, ExtraZoomX, ExtraZoomXOrigin, ExtraZoomY, ExtraZoomYOrigin,
          ExtraZoomTotal, ExtraZoomRemaining, ExtraAngle, ExtraAngleOrigin, ExtraAngleTotal,
          ExtraAngleRemaining});
  w.Int(NearestSampling);
  w.Ints({ExtraOpacity, ExtraOpacityOrigin, ExtraOpacityTotal, ExtraOpacityRemaining});
  w.Ints({MoviePosition, MoviePlaying, MovieLoop, MovieVolume, MovieSpeed});
  w.Int(static_cast<int32_t>(OwnScreenOps.size()));
  for (const std::vector<int32_t>& operation : OwnScreenOps) {
    w.Int(static_cast<int32_t>(operation.size()));
    for (int32_t value : operation) w.Int(value);
  }
  w.Ints({MaskUse, SourceKind, Cut, CutX, CutWidth, CutY, CutHeight});
  return true;
}

bool Picture::Load(SaveBuffer& buffer, bool restore) {
  const int format = buffer.SaveFormatNumber;
  Reader r(buffer);
  r.Int(Number);
  r.Byte(Erasing);
  r.Byte(Freed);
  r.Short(Anchor);
  r.Byte(IsText);
  r.Byte(IsShape);
  int16_t length = 0;
  r.Short(length);
  if (!r.Ok()) return false;
  if (length < 0 || !buffer.Require(length)) {
    r.Fail();
    return false;
  }
  std::string text(reinterpret_cast<const char*>(buffer.Data() + buffer.Position()),
                   static_cast<std::size_t>(length));
  buffer.SetPosition(buffer.Position() + length);
  text.resize(std::min(text.size(), text.find('\0')));
  const bool utf8 = buffer.SaveIsUtf8 != 0;
  // A file name of an older save holds the older escapes too, where a text gave it one.
  (IsText ? TextPart.SourceText : SourceName) = UpgradeSavedText(std::move(text), format, utf8);

  r.Double(X);
  r.Double(Y);
  r.Ints(SplitX, SplitY);
  if (!r.Ok()) return false;
  // A damaged image split: below 1 reads as 1, one that the show would refuse drops the
  // picture. A shape's split is its size, which may be 0 or negative, and stays as saved.
  if (!IsShape) {
    SplitX = std::max(SplitX, 1);
    SplitY = std::max(SplitY, 1);
  }
  const bool refusedSplit = !IsShape && static_cast<int64_t>(SplitX) * SplitY >= kMaxFrames;
  // A freed record (saved in the frame of its erase) shows nothing and the table drops it.
  if (restore && !refusedSplit && !Freed) RestoreImage();

  r.Ints(Pattern, Opacity, Blend, Remaining, Total);
  r.Double(ZoomX);
  r.Double(ZoomY);
  r.Ints(Angle, ColourR, ColourG, ColourB, ColourOriginR, ColourOriginG, ColourOriginB);
  if (format >= kEffectsFormat) {
    r.Ints(ToneColour, ToneColourOrigin, ToneRemaining, ToneTotal, ShiftX, ShiftY, ShiftXOrigin,
           ShiftYOrigin, ShiftRemaining, ShiftTotal, ZoomPointX, ZoomPointXOrigin, ZoomPointY,
           ZoomPointYOrigin, PointZoomRemaining, PointZoomTotal, PointZoom, PointZoomOrigin);
  }
  if (format >= kFollowMapFormat) r.Byte(FollowsMap);
  if (format >= kCornersFormat) {
    r.Byte(TileFrameEdges);
    r.Byte(FourCorners);
    for (double& x : CornerX) r.Double(x);
    for (double& y : CornerY) r.Double(y);
  }
  if (format >= kBlinkFormat) r.Ints(BlinkColour, BlinkFrames, BlinkCounter, BlinkMode);
  if (format >= kPulseZoomFormat) {
    r.Ints(PulseZoomX, PulseZoomY, PulseZoomCounter, PulseZoomHalf, PulseZoomPause);
  }
  if (format >= kAnimationFormat) {
    r.Ints(AnimationFirst, AnimationLast, AnimationCountdown, AnimationInterval, AnimationMode,
           AnimationPattern);
  }
  if (format >= kBlinkFormat) {
    r.Ints(ShowMapEvent, ShowCommonEvent, ShowLine, MoveMapEvent, MoveCommonEvent, MoveLine);
  }
  if (format >= kShapeFormat) r.Ints(ShapeKind, ShapeParameter, ShapeFilled);
  if (format >= kExtraGroupsFormat) {
    r.Ints(LocalShiftX, LocalShiftXOrigin, LocalShiftY, LocalShiftYOrigin, LocalShiftTotal,
           LocalShiftRemaining, ExtraZoomX, ExtraZoomXOrigin, ExtraZoomY, ExtraZoomYOrigin,
           ExtraZoomTotal, ExtraZoomRemaining, ExtraAngle, ExtraAngleOrigin, ExtraAngleTotal,
           ExtraAngleRemaining);
    r.Int(NearestSampling);
    r.Ints(ExtraOpacity, ExtraOpacityOrigin, ExtraOpacityTotal, ExtraOpacityRemaining);
  }
  if (format >= kMovieFormat) {
    r.Ints(MoviePosition, MoviePlaying, MovieLoop, MovieVolume, MovieSpeed);
    MovieRestorePending = 1;
  }
  if (format >= kOwnScreenFormat) {
    if (!r.Ok() || !LoadOwnScreenOps(buffer, restore)) return false;
    r.Ints(MaskUse, SourceKind, Cut, CutX, CutWidth, CutY, CutHeight);
    if (r.Ok() && Cut == 1) {
      FrameWidth = PreviousFrameWidth = std::min(FrameWidth, CutWidth);
      FrameHeight = PreviousFrameHeight = std::min(FrameHeight, CutHeight);
    }
  }
  if (!r.Ok()) return false;
  AnchorOrigin = Anchor;

  // A picture without a source, a screenshot (not kept over a save) and a refused split end
  // here; only the live table's pictures leave their names to the image cache.
  if ((!IsText && SourceName.empty()) || SourceKind == 1 || SourceKind == 2 || refusedSplit) {
    if (restore) {
      Erase();
    } else {
      Freed = Blank = 1;
      ImageHandle = PreviousImageHandle = 0;
    }
  }
  return true;
}

bool Picture::LoadOwnScreenOps(SaveBuffer& buffer, bool restore) {
  int32_t count = 0;
  if (!buffer.ReadInt32(count)) return false;
  // Every entry holds at least its value count.
  if (count < 0 || static_cast<int64_t>(count) * 4 > buffer.Remaining()) {
    buffer.SaveBroken = 1;
    return false;
  }
  OwnScreenOps.clear();
  for (int32_t i = 0; i < count; ++i) {
    int32_t values = 0;
    if (!buffer.ReadInt32(values)) return false;
    if (values < 0 || static_cast<int64_t>(values) * 4 > buffer.Remaining()) {
      buffer.SaveBroken = 1;
      return false;
    }
    // Kept and replayed as stored, whatever its size: a missing value reads as 0.
    std::vector<int32_t> operation(static_cast<std::size_t>(values));
    for (int32_t& value : operation) buffer.ReadInt32(value);
    OwnScreenOps.push_back(operation);
    // A snapshot's picture makes no own screen: nothing would free it.
    if (restore) RedrawOwnScreen(operation);
  }
  return true;
}

void Picture::RestoreImage() {
  if (IsText) {
    Blank = 0;
    TextPart.Speed = TheSystemState.StringPictureSpeed();
    int width = 0, height = 0;
    TextPart.Measure(width, height);
    FrameWidth = PreviousFrameWidth = width;
    FrameHeight = PreviousFrameHeight = height;
    return;
  }
  if (SourceName.empty()) return;
  if (IsShape) {
    const int32_t splitX = SplitX, splitY = SplitY;
    if (SourceName[0] != '<') LoadImage(3, 3, SourceName);
    if (SourceName[0] == '<' || ImageHandle != 0) Blank = 0;
    SplitX = splitX;
    SplitY = splitY;
    return;
  }
  LoadImage(SplitX, SplitY, SourceName);
  if (ImageHandle != 0) {
    Blank = 0;
    int width = 0, height = 0;
    kit::GetImageSize(ImageHandle, &width, &height);
    PreviousFrameWidth = width / SplitX;
    PreviousFrameHeight = height / SplitY;
  }
}

namespace {

// "PcOr": the first value of a record of change origins, then the record count, then per
// picture its number and kOriginValues values.
constexpr int32_t kChangeOriginTag = 0x724F6350;
constexpr std::size_t kOriginValues = 16;

}  // namespace

std::vector<int32_t> PictureTable::ChangeOriginRecord() const {
  std::vector<int32_t> values;
  for (const Picture& p : pictures_) {
    if (p.Freed || p.Remaining <= 0) continue;
    if (values.empty()) values = {kChangeOriginTag, 0};
    ++values[1];
    values.push_back(p.Number);
    for (int32_t value : {Whole(p.XOrigin), Whole(p.YOrigin), p.OpacityOrigin, p.AngleOrigin,
                          Whole(p.ZoomXOrigin), Whole(p.ZoomYOrigin), p.PatternOrigin,
                          p.BlendOrigin})
      values.push_back(value);
    for (double x : p.CornerXOrigin) values.push_back(Whole(x));
    for (double y : p.CornerYOrigin) values.push_back(Whole(y));
  }
  return values;
}

std::size_t PictureTable::ChangeOriginRecordLength(const std::vector<int32_t>& values,
                                                   std::size_t at) {
  if (at + 2 > values.size() || values[at] != kChangeOriginTag || values[at + 1] < 0) return 0;
  const std::size_t length = 2 + static_cast<std::size_t>(values[at + 1]) * (1 + kOriginValues);
  return length <= values.size() - at ? length : 0;
}

bool PictureTable::IsChangeOriginRecord(const std::vector<int32_t>& values) {
  const std::size_t length = ChangeOriginRecordLength(values, 0);
  return length != 0 && length == values.size();
}

bool PictureTable::TakeChangeOriginRecord(const std::vector<int32_t>& values) {
  if (!IsChangeOriginRecord(values)) return false;
  for (std::size_t at = 2; at < values.size(); at += 1 + kOriginValues) {
    for (Picture& p : pictures_) {
      if (p.Number != values[at] || p.Freed || p.Remaining <= 0) continue;
      const int32_t* v = &values[at + 1];
      p.XOrigin = v[0];
      p.YOrigin = v[1];
      p.OpacityOrigin = v[2];
      p.AngleOrigin = v[3];
      p.ZoomXOrigin = v[4];
      p.ZoomYOrigin = v[5];
      p.PatternOrigin = v[6];
      p.BlendOrigin = v[7];
      for (std::size_t k = 0; k < 4; ++k) {
        p.CornerXOrigin[k] = v[8 + k];
        p.CornerYOrigin[k] = v[12 + k];
      }
      break;
    }
  }
  return true;
}

bool PictureTable::Save(SaveBuffer& buffer) const {
  const std::size_t count = std::min(pictures_.size(), kMaxSavedRecords);
  buffer.WriteInt16(static_cast<int16_t>(count));
  for (std::size_t i = 0; i < count; ++i) pictures_[i].Save(buffer);
  return true;
}

bool PictureTable::Load(SaveBuffer& buffer, bool restore) {
  if (buffer.Remaining() < 2) {
    buffer.SaveBroken = 1;
    return false;
  }
  int16_t count = 0;
  buffer.ReadInt16(count);
  if (count < 0) return false;
  // The records are made as they are read: a count larger than the bytes allows costs nothing.
  pictures_.clear();
  pictures_.reserve(static_cast<std::size_t>(
      std::min<int64_t>(count, buffer.Remaining() / kMinRecordBytes)));
  bool ok = true;
  for (int16_t i = 0; i < count && ok; ++i) {
    pictures_.emplace_back();
    ok = pictures_.back().Load(buffer, restore);
  }
  pictures_.erase(std::remove_if(pictures_.begin(), pictures_.end(),
                                 [](const Picture& picture) { return picture.Freed != 0; }),
                  pictures_.end());
  RebuildIndex();
  return ok;
}

namespace {

// "PcQu": the first value of a record of the operations the pictures hold back for a delay,
// then the picture count, then per picture its number, the places of its last show and move
// (kContextValues: for a record the load dropped, one that shows nothing yet), and its entry
// count, and per entry its int count and ints, then its string count and per string its byte
// count and its bytes, four to a value, the first in the low byte.
constexpr int32_t kQueuedOperationTag = 0x75516350;
constexpr std::size_t kContextValues = 6;

// A count at values[at] that the values left can hold at least once each (every item takes a
// value or more); false otherwise.
bool TakeCount(const std::vector<int32_t>& values, std::size_t& at, std::size_t& count) {
  if (at >= values.size() || values[at] < 0) return false;
  count = static_cast<std::size_t>(values[at++]);
  return count <= values.size() - at;
}

// One picture's queue at values[at] (its number already read); into the picture when given.
bool TakeQueue(const std::vector<int32_t>& values, std::size_t& at, Picture* picture) {
  std::size_t entries = 0;
  if (!TakeCount(values, at, entries)) return false;
  std::vector<std::vector<int32_t>> ints;
  std::vector<std::vector<std::string>> strings;
  for (std::size_t e = 0; e < entries; ++e) {
    std::size_t count = 0;
    if (!TakeCount(values, at, count)) return false;
    std::vector<int32_t> entry(values.begin() + static_cast<std::ptrdiff_t>(at),
                               values.begin() + static_cast<std::ptrdiff_t>(at + count));
    at += count;
    std::size_t stringCount = 0;
    if (!TakeCount(values, at, stringCount)) return false;
    std::vector<std::string> texts(stringCount);
    for (std::string& text : texts) {
      if (!ReadPackedText(values.data(), values.size(), at, text)) return false;
    }
    if (picture != nullptr) {
      ints.push_back(std::move(entry));
      strings.push_back(std::move(texts));
    }
  }
  if (picture != nullptr) {
    picture->QueuedInts = std::move(ints);
    picture->QueuedStrings = std::move(strings);
  }
  return true;
}

}  // namespace

std::vector<int32_t> PictureTable::QueuedOperationRecord() const {
  std::vector<int32_t> values;
  for (const Picture& p : pictures_) {
    if (p.QueuedInts.empty()) continue;
    if (values.empty()) values = {kQueuedOperationTag, 0};
    ++values[1];
    values.push_back(p.Number);
    values.insert(values.end(), {p.ShowMapEvent, p.ShowCommonEvent, p.ShowLine, p.MoveMapEvent,
                                 p.MoveCommonEvent, p.MoveLine});
    values.push_back(static_cast<int32_t>(p.QueuedInts.size()));
    for (std::size_t e = 0; e < p.QueuedInts.size(); ++e) {
      values.push_back(static_cast<int32_t>(p.QueuedInts[e].size()));
      values.insert(values.end(), p.QueuedInts[e].begin(), p.QueuedInts[e].end());
      values.push_back(static_cast<int32_t>(p.QueuedStrings[e].size()));
      for (const std::string& text : p.QueuedStrings[e]) AppendPackedText(values, text);
    }
  }
  return values;
}

bool PictureTable::IsQueuedOperationRecord(const std::vector<int32_t>& values) {
  if (values.size() < 2 || values[0] != kQueuedOperationTag) return false;
  std::size_t at = 1, pictures = 0;
  if (!TakeCount(values, at, pictures)) return false;
  for (std::size_t i = 0; i < pictures; ++i) {
    if (1 + kContextValues > values.size() - at) return false;
    at += 1 + kContextValues;
    if (!TakeQueue(values, at, nullptr)) return false;
  }
  return at == values.size();
}

bool PictureTable::TakeQueuedOperationRecord(const std::vector<int32_t>& values) {
  if (!IsQueuedOperationRecord(values)) return false;
  std::size_t at = 1, pictures = 0;
  TakeCount(values, at, pictures);
  bool inserted = false;
  MatchNumbers();
  for (std::size_t i = 0; i < pictures; ++i) {
    const int32_t number = values[at++];
    const int32_t* context = &values[at];
    at += kContextValues;
    // A number whose record the load dropped (one that shows nothing yet) gets a new one, as
    // the show that queued the operation made it.
    std::size_t place = FindStart(number);
    if (place == pictures_.size() || pictures_[place].Number != number) {
      pictures_.insert(pictures_.begin() + static_cast<std::ptrdiff_t>(place), Picture());
      Picture& made = pictures_[place];
      made.Number = number;
      made.ShowMapEvent = context[0];
      made.ShowCommonEvent = context[1];
      made.ShowLine = context[2];
      made.MoveMapEvent = context[3];
      made.MoveCommonEvent = context[4];
      made.MoveLine = context[5];
      numbers_.insert(numbers_.begin() + static_cast<std::ptrdiff_t>(place), number);
      inserted = true;
    }
    TakeQueue(values, at, &pictures_[place]);
  }
  // The index only speeds up the search, which stays right across the inserts above: it is
  // built again once.
  if (inserted) RebuildBuckets();
  return true;
}
