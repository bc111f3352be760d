// The system state's section of a save file. One walk over the fields serves the writer and the
// reader, so their order cannot drift apart; the reader skips every field newer than the file.
#include <cstring>
#include <string>
#include <vector>

#include "base/save_buffer.h"
#include "catalogue/message_catalog.h"
#include "data/database.h"
#include "state/engine_state.h"
#include "state/system_state.h"

namespace {

// Saves up to this format carry four spare bytes before ScrollLocked.
constexpr uint16_t kLastFormatWithSpareBytes = 96;
// The last ten entries of the BGM and BGS types stand for sounds played by file name.
constexpr int32_t kSoundsByFileName = 10;
// Stands in the save for a sound number that falls among those last entries.
constexpr int32_t kSoundByFileNumber = -3;

// The walk's saving side. Its methods share their names and parameters with the Reader's, so
// WalkFields compiles against either. The format argument is ignored, because a new save holds
// every field. Values come in as non-const references only to match the Reader.
class Writer {
 public:
  explicit Writer(SaveBuffer& buffer) : buffer_(buffer) {}
  static constexpr bool kSaving = true;
  bool Failed() const { return false; }
  void Byte(uint8_t& value, int = 0) { buffer_.WriteByte(value); }
  void Short(int16_t& value, int = 0) { buffer_.WriteInt16(value); }
  void Int(int32_t& value, int = 0) { buffer_.WriteInt32(value); }
  // Nothing is written, so the section must go out under a format above 96. Under an older number
  // the reader would skip four bytes of real fields here.
  void SpareBytes() {}
  // The reader takes a short text's length as signed, so a longer text is cut to what it reads.
  void ShortText(std::string& text, int = 0) {
    buffer_.WriteString16(text, kMaxSignedString16Bytes);
  }
  void LongText(std::string& text, int = 0) { buffer_.WriteString32(text); }
  void TextList(std::vector<std::string>& list, int = 0) {
    buffer_.WriteInt32(static_cast<int32_t>(list.size()));
    for (const std::string& text : list) buffer_.WriteString32(text);
  }
  void IntList(std::vector<int32_t>& list, int = 0) {
    buffer_.WriteInt32(static_cast<int32_t>(list.size()));
    for (int32_t value : list) buffer_.WriteInt32(value);
  }
  bool Has(int) const { return true; }

 private:
  SaveBuffer& buffer_;
};

// The walk's loading side. A failure sticks: once failed_ is set, Has answers false, and every
// later call leaves both its field and the buffer position alone. Fields read before the failure
// keep their new values.
class Reader {
 public:
  explicit Reader(SaveBuffer& buffer) : buffer_(buffer) {}
  static constexpr bool kSaving = false;
  bool Failed() const { return failed_; }
  // Decides whether a field is in this file. With a format 100 save, Has(100) is true and Has(101)
  // is false, so DecideKey keeps the value it had before the load.
  bool Has(int format) const { return !failed_ && buffer_.SaveFormatNumber >= format; }
  void Byte(uint8_t& value, int format = 0) {
    // Plain assignment cannot wipe out an earlier failure, since Has lets the read happen only
    // while failed_ is false.
    if (Has(format)) failed_ = !buffer_.ReadByte(value);
  }
  void Short(int16_t& value, int format = 0) {
    if (Has(format)) failed_ = !buffer_.ReadInt16(value);
  }
  void Int(int32_t& value, int format = 0) {
    if (Has(format)) failed_ = !buffer_.ReadInt32(value);
  }
  void SpareBytes() {
    // The test runs the other way from Has, because here the older files hold more: format 96
    // skips four bytes, format 97 goes straight on to ScrollLocked.
    if (!failed_ && buffer_.SaveFormatNumber <= kLastFormatWithSpareBytes) {
      failed_ = !buffer_.Skip(4);
    }
  }
  // A signed 16-bit length; a negative one is a broken section.
  void ShortText(std::string& text, int format = 0) {
    if (!Has(format)) return;
    int16_t length = 0;
    int32_t start = buffer_.Position();
    if (!buffer_.ReadInt16(length)) {
      failed_ = true;
      return;
    }
    if (length < 0) {
      buffer_.SaveBroken = 1;
      failed_ = true;
      return;
    }
    // The length was only peeked at; ReadString16 expects to read it again itself.
    buffer_.SetPosition(start);
    failed_ = !buffer_.ReadString16(text);
  }
  void LongText(std::string& text, int format = 0) {
    if (Has(format)) failed_ = !ReadLongText(text);
  }
  void TextList(std::vector<std::string>& list, int format = 0) {
    int32_t count = 0;
    if (!ReadListCount(count, format)) return;
    // The list grows but never shrinks. If it holds five texts and the file three, entries 3 and 4
    // keep their old contents.
    if (list.size() < static_cast<std::size_t>(count)) list.resize(static_cast<std::size_t>(count));
    for (int32_t i = 0; i < count && !failed_; ++i) {
      failed_ = !ReadLongText(list[static_cast<std::size_t>(i)]);
    }
  }
  void IntList(std::vector<int32_t>& list, int format = 0) {
    int32_t count = 0;
    if (!ReadListCount(count, format)) return;
    if (list.size() < static_cast<std::size_t>(count)) list.resize(static_cast<std::size_t>(count));
    for (int32_t i = 0; i < count && !failed_; ++i) {
      failed_ = !buffer_.ReadInt32(list[static_cast<std::size_t>(i)]);
    }
  }

 private:
  bool ReadLongText(std::string& text) {
    int32_t start = buffer_.Position();
    int32_t length = 0;
    if (!buffer_.ReadInt32(length)) return false;
    if (length < 0) {
      buffer_.SaveBroken = 1;
      return false;
    }
    buffer_.SetPosition(start);
    return buffer_.ReadString32(text);
  }
  // The count of a list whose items (each at least 4 bytes) fit the data.
  bool ReadListCount(int32_t& count, int format) {
    // False here means the file predates the list, which is no failure: failed_ stays as it was
    // and the list is left untouched.
    if (!Has(format)) return false;
    if (!buffer_.ReadInt32(count)) {
      failed_ = true;
      return false;
    }
    // This comes before the caller's resize, so a broken count cannot ask for a huge allocation.
    // The product is taken in 64 bits: a count of 1073741824 needs 4294967296 bytes, which would
    // not fit in an int32_t.
    if (count < 0 || !buffer_.Require(static_cast<int64_t>(count) * 4)) {
      buffer_.SaveBroken = 1;
      failed_ = true;
      return false;
    }
    return true;
  }

  SaveBuffer& buffer_;
  bool failed_ = false;
};

// With 50 entries in the type, numbers 40 and up are saved as -3, while 39 is saved as it is.
int32_t SavedSoundNumber(int32_t number, int32_t type) {
  return number >= SystemDb.GetDataCount(type) - kSoundsByFileName ? kSoundByFileNumber : number;
}

// Targets and starts are separate functions because the file interleaves the two filters: the
// targets of both come first, then the starts of both.
void FilterTargets(auto& io, ScreenFilterSet& set) {
  for (int32_t& value : set.ColourTarget) io.Int(value, 137);
  io.Int(set.BlurTarget, 137);
  io.Int(set.ColourCountdown, 137);
  io.Int(set.BlurCountdown, 137);
}

void FilterStarts(auto& io, ScreenFilterSet& set) {
  for (int32_t& value : set.ColourStart) io.Int(value, 137);
  io.Int(set.BlurStart, 137);
  io.Int(set.ColourDuration, 137);
  io.Int(set.BlurDuration, 137);
}

// The fields in file order. The reader's live effects happen where the field is read.
template <class IO>
void WalkFields(IO& io, SystemState& s, bool live) {
  io.Byte(s.ReservedBytes[0]);
  io.Byte(s.ReservedBytes[1]);
  io.Int(s.PlayTimeSeconds);
  io.Int(s.ReservedInt);
  // Locals carry the replaced numbers, so saving does not alter the sounds in the running state.
  int32_t bgm = IO::kSaving ? SavedSoundNumber(s.CurrentBgm, 1) : 0;
  int32_t bgs = IO::kSaving ? SavedSoundNumber(s.CurrentBgs, 2) : 0;
  io.Int(bgm);
  io.Int(bgs);
  // After a failed read the locals may still be 0, so neither number is stored unless both
  // arrived.
  if (!IO::kSaving && !io.Failed()) {
    s.CurrentBgm = bgm;
    s.CurrentBgs = bgs;
  }
  // The speed factor and the frame-skip level come from the player's setting, not the save.
  int32_t speedBits = 0;
  // The factor's four bytes travel unconverted in an int. On a load, both locals take the file's
  // values and are then dropped, but they must still be read to reach FaceGraphic at the right
  // position.
  std::memcpy(&speedBits, &s.SpeedFactor, sizeof speedBits);
  int32_t frameSkip = s.FrameSkipLevel;
  io.Int(speedBits);
  io.Int(frameSkip);
  io.Int(s.FaceGraphic);
  io.Int(s.MessageWindowX);
  io.Int(s.MessageWindowY);
  io.Int(s.ChoiceWindowX);
  io.Int(s.ChoiceWindowY);
  io.Int(s.ChoiceDecideSe);
  io.Int(s.ChoiceSelectSe);
  io.Int(s.ChoiceCancelSe);
  io.Int(s.ChoiceStartRow);
  // The length of each array walked here is part of the file layout; changing one would shift
  // every field after it.
  for (int16_t& value : s.ToneNow) io.Short(value);
  for (int16_t& value : s.ToneTarget) io.Short(value);
  for (int16_t& value : s.ToneStart) io.Short(value);
  io.Short(s.ToneCountdown);
  io.Short(s.ToneDuration);
  for (int16_t& value : s.FlashColour) io.Short(value);
  io.Short(s.FlashCountdown);
  io.Short(s.FlashDuration);
  io.Int(s.MessageTextSize);
  io.Int(s.PanoramaNumber);
  io.Int(s.PanoramaScrollX);
  io.Int(s.PanoramaScrollY);
  io.Int(s.FogNumber);
  io.Int(s.FogScrollX);
  io.Int(s.FogScrollY);
  io.Int(s.FogBlend);
  io.Int(s.FogOpacity);
  io.Byte(s.AutonomousMovesAllowed);
  io.Short(s.HeroShadow);
  io.Int(s.KeyRepeatFirstWait);
  io.Int(s.KeyRepeatNextWait);
  io.Short(s.WaitCursorX);
  io.Short(s.WaitCursorOffsetY);
  io.Short(s.TextEntryX);
  io.Short(s.TextEntryY);
  io.Int(s.MessageSpeed);
  io.Int(s.PictureTextSpeed);
  io.Int(s.MessageWait);
  io.Byte(s.ChoiceWindowShown);
  io.SpareBytes();
  io.Int(s.ScrollLocked);
  // From here on each field names the first format that holds it. These numbers never fall along
  // the walk, so an older file simply ends early: one of format 102 stops after FollowerDistance.
  // A new field therefore belongs at the end, with a higher number.
  io.Int(s.TextShadow, 98);
  io.Int(s.MouseInputForWindows, 98);
  io.Int(s.TransitionNumber, 100);
  io.Int(s.TransitionFrames, 100);
  io.Byte(s.TransitionHoldFlag, 100);
  io.TextList(s.CharacterTexts, 100);
  io.IntList(s.FollowerShadows, 100);
  io.Int(s.ChoiceCursorMode, 100);
  io.Int(s.PanoramaScrollDivisor, 100);
  io.Int(s.FogScrollDivisor, 100);
  io.Int(s.DecideKeyRepeat, 100);
  io.Int(s.CancelKeyRepeat, 100);
  io.Int(s.DecideKey, 101);
  io.Int(s.DecidePadButton, 101);
  io.Int(s.CancelKey, 101);
  io.Int(s.CancelPadButton, 101);
  io.Int(s.SubKey, 101);
  io.Int(s.SubPadButton, 101);
  io.Short(s.FollowerDistance, 102);
  io.ShortText(s.MessagePrefix, 103);
  io.ShortText(s.MessageSuffix, 103);
  io.Int(s.FrameCounter, 104);
  io.Int(s.BgmVolumeCorrection, 106);
  io.Int(s.BgsVolumeCorrection, 106);
  io.Int(s.SeVolumeCorrection, 106);
  io.ShortText(s.PlayingBgmFile, 108);
  for (int32_t& value : s.BgmPlayValues) io.Int(value, 108);
  io.ShortText(s.PlayingBgsFile, 108);
  for (int32_t& value : s.BgsPlayValues) io.Int(value, 108);
  io.ShortText(s.PanoramaFile, 109);
  io.ShortText(s.FogFile, 109);
  io.Byte(s.MouseCursorShown, 109);
  io.Byte(s.CharacterFlag, 110);
  // The order 0, 2, 1 is the file's. Sorting it would swap two texts in existing saves.
  io.ShortText(s.ReservedTexts[0], 119);
  io.ShortText(s.ReservedTexts[2], 119);
  io.ShortText(s.ReservedTexts[1], 119);
  io.Int(s.SpriteDrawValue, 121);
  io.Int(s.TextEntryTextMode, 122);
  io.Int(s.MoveRouteOption, 124);
  io.Int(s.RubyTextSize, 126);
  io.Int(s.TileViewMode, 128);
  io.Int(s.PictureNearestSampling, 129);
  io.Int(s.FontThickness, 129);
  io.Int(s.MapViewOption, 130);
  io.Int(s.MapLayersNotSaved, 131);
  io.Int(s.MapMovePercentX, 132);
  io.Int(s.MapMovePercentY, 132);
  io.Int(s.HeroCentreOffsetX, 132);
  io.Int(s.HeroCentreOffsetY, 132);
  io.Byte(s.InputOptions[0], 134);
  // The two options arrived separately: a format 135 save sets the first and leaves the second.
  io.Byte(s.InputOptions[1], 136);
  io.Int(s.TileViewRowMode, 137);
  io.Int(s.FiltersActive, 137);
  io.Int(s.MapFilter.HueMode, 137);
  io.Int(s.ScreenFilter.HueMode, 137);
  FilterTargets(io, s.MapFilter);
  FilterTargets(io, s.ScreenFilter);
  FilterStarts(io, s.MapFilter);
  FilterStarts(io, s.ScreenFilter);
  // The screen's handle is not part of the walk, so a load that finds filters active has to make
  // the screen if there is none. Has(137) is also false after a failure, so a half-read section
  // creates nothing.
  if (!IO::kSaving && live && io.Has(137) && s.FiltersActive != 0 && s.EffectScreen == kNoKitHandle) {
    s.CreateEffectScreen();
  }
  io.Int(s.MapMaskUse, 138);
  io.Int(s.ChoiceMarginX, 138);
  io.Int(s.ChoiceMarginY, 138);
  io.Int(s.GameLanguage, 138);
  // A save whose game chose no language (-1) leaves the running one.
  if (!IO::kSaving && live && io.Has(138) && s.GameLanguage != -1) ApplyGameLanguage(s.GameLanguage);
  // The title and font faces are read after the language is applied, so what the file holds for
  // them is set last.
  io.LongText(s.TitleOverride, 138);
  io.TextList(s.FontFaceOverrides, 138);
}

}  // namespace

// The section does not record its own format. Load depends on the buffer's SaveFormatNumber being
// set before it is called.
bool SystemState::Save(SaveBuffer& buffer) const {
  Writer writer(buffer);
  // The walk takes its fields by reference; the writer only reads them.
  WalkFields(writer, const_cast<SystemState&>(*this), false);
  return true;
}

// Only a load into the running state itself, recognised by its address, may create the effect
// screen or switch the language; loading any other record just fills its fields. On false the
// record is partly overwritten, as nothing is rolled back.
bool SystemState::Load(SaveBuffer& buffer) {
  Reader reader(buffer);
  WalkFields(reader, *this, this == &TheSystemState);
  return !reader.Failed();
}
