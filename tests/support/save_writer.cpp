/*
 * Makes save bytes for tests in three ways: by running the engine's own writer and reading the
 * file back, by editing the bytes of a save, and by laying out sections field by field as a given
 * format holds them. The title and format edits need plain bytes, so a scrambled save goes through
 * Unscrambled, then the edits, then Rescrambled, which also renews the check value. The old-format
 * writers share one set of helpers, in which comparisons with the format number decide which
 * fields are written. Their values are made up for single sections and taken from the live game
 * objects for a whole save.
 */
#include "tests/support/save_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "base/save_buffer.h"
#include "data/basic_data.h"
#include "data/database.h"
#include "data/scrambler.h"
#include "interpreter/variable_store.h"
#include "map/current_map.h"
#include "map/game_player.h"
#include "map/save_file.h"
#include "map/save_file_cache.h"
#include "platform/file.h"
#include "state/engine_random.h"
#include "state/system_state.h"
#include "tests/support/byte_writer.h"

namespace testsupport {

namespace {

// Where the three key bytes stand in the header. The header itself, up to kBodyStart, is never
// scrambled, so the keys can be read from a scrambled save too.
constexpr int kKeyOffsets[3] = {0, 3, 9};
constexpr std::size_t kBodyStart = 20;

// Serves both directions, Unscrambled and Rescrambled, and so relies on the three passes, run
// again in the same order, undoing themselves.
void ApplyKeys(std::vector<uint8_t>& bytes) {
  if (bytes.size() <= kBodyStart) return;
  uint8_t keys[3] = {bytes[kKeyOffsets[0]], bytes[kKeyOffsets[1]], bytes[kKeyOffsets[2]]};
  // Three zero keys mark a plain body, which is left as it is; a single nonzero key is enough for
  // all three passes to run.
  if (keys[0] == 0 && keys[1] == 0 && keys[2] == 0) return;
  for (uint8_t key : keys) ApplyScramblePass(bytes.data() + kBodyStart, bytes.size() - kBodyStart, key);
}

}  // namespace

// Gives the bytes of the file written, or none when writing or reading back fails. The writer is
// told only the path, so the snapshot has to be in SaveCache under that path first; it stays there
// afterwards.
std::vector<uint8_t> WriteSave(const GameStateSnapshot& snapshot, const std::string& path,
                               std::array<uint8_t, 3> keys) {
  SaveCache.Snapshots[path] = snapshot;
  SetSaveKeyBytes([keys] { return keys; });
  bool written = WriteSaveFile(false, path);
  // Taken off before the result is looked at, so the fixed keys do not outlast this call even when
  // the write failed.
  SetSaveKeyBytes(nullptr);
  std::vector<uint8_t> bytes;
  if (!written || !kit::ReadWholeFile(path, bytes)) bytes.clear();
  return bytes;
}

// The header comes through unchanged with its keys, which is what lets Rescrambled scramble the
// edited bytes again.
std::vector<uint8_t> Unscrambled(std::vector<uint8_t> bytes) {
  ApplyKeys(bytes);
  return bytes;
}

// Sets the check value over the body up to and including endByte, or over all of it when endByte
// is negative, and then scrambles the whole body in either case. An endByte of 99 makes the value
// cover the 80 bytes from 20 to 99. A given endByte must lie within the body.
std::vector<uint8_t> Rescrambled(std::vector<uint8_t> plain, int64_t endByte) {
  if (plain.size() <= kBodyStart) return plain;
  std::size_t end = endByte < 0 ? plain.size() : static_cast<std::size_t>(endByte) + 1;
  bool keyed = plain[0] != 0 || plain[3] != 0 || plain[9] != 0;
  // Has to come before ApplyKeys, since the value is computed over the plain bytes. It is stored
  // in the header, which the scrambling does not touch; without keys the byte there is kept.
  if (keyed) plain[2] = ComputeCheckValue(plain.data() + kBodyStart, end - kBodyStart);
  ApplyKeys(plain);
  return plain;
}

// Takes plain bytes and puts in a title of any length that 16 bits can count, moving everything
// behind it. The length includes the closing zero: "Ab" is stored as 3, 0, the two letters and 0.
std::vector<uint8_t> WithTitle(const std::vector<uint8_t>& plain, const std::string& title) {
  std::size_t lengthAt = kBodyStart + 1;
  std::size_t oldLength = plain[lengthAt] | (plain[lengthAt + 1] << 8);
  std::vector<uint8_t> out(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(lengthAt));
  std::size_t length = title.size() + 1;
  out.push_back(static_cast<uint8_t>(length));
  out.push_back(static_cast<uint8_t>(length >> 8));
  out.insert(out.end(), title.begin(), title.end());
  out.push_back(0);
  // Copying resumes behind the old title: with an old length of 3 that is offset 21 + 2 + 3 = 26,
  // where the format number stands.
  out.insert(out.end(), plain.begin() + static_cast<std::ptrdiff_t>(lengthAt + 2 + oldLength), plain.end());
  return out;
}

// Overwrites just the number behind the title, low byte first, in plain bytes; the sections after
// it keep the layout they had. A title length of 3 puts the number at offsets 26 and 27.
std::vector<uint8_t> WithFormat(std::vector<uint8_t> plain, uint16_t format) {
  std::size_t lengthAt = kBodyStart + 1;
  std::size_t at = lengthAt + 2 + (plain[lengthAt] | (plain[lengthAt + 1] << 8));
  plain[at] = static_cast<uint8_t>(format);
  plain[at + 1] = static_cast<uint8_t>(format >> 8);
  return plain;
}

// The mark lies in the header, so this works on scrambled and plain saves alike and leaves the
// check value as it was. Input too short to hold it is returned as it came.
std::vector<uint8_t> WithoutUtf8Mark(std::vector<uint8_t> bytes) {
  constexpr std::size_t kUtf8MarkAt = 6;
  if (bytes.size() > kUtf8MarkAt) bytes[kUtf8MarkAt] = 0;
  return bytes;
}

// Calls the writer twice, so it must not change what it writes. If the two passes differ in length
// the test is marked as failed, but the bytes are still returned.
std::vector<uint8_t> SectionBytes(const std::function<void(SaveBuffer&)>& write) {
  SaveBuffer buffer;
  buffer.BeginMeasuring();
  write(buffer);
  int32_t measured = buffer.Position();
  buffer.BeginWriting(measured);
  write(buffer);
  EXPECT_EQ(buffer.Position(), measured);
  std::vector<uint8_t> bytes = buffer.Bytes();
  bytes.resize(static_cast<std::size_t>(measured));
  return bytes;
}

// Replaces the whole system database, so whatever an earlier test put there is gone. The first
// variable name type gets count entries, and one more type after it exists but is empty.
void SizeFreshVariableStores(int32_t count) {
  SystemDb = Database();
  SystemDb.Types.resize(kVariableNameTypeFirst + 2);
  SystemDb.Types[kVariableNameTypeFirst].DataEntries.resize(static_cast<std::size_t>(count));
}

// Below format 111 a text has a 16-bit length that counts the closing zero, so "Hi" is stored with
// length 3. Callers that pass a fixed 100 want this short form whatever the save's format is.
void SavedString(ByteWriter& out, int format, const std::string& bytes) {
  if (format < 111) {
    out.Int16(static_cast<int16_t>(bytes.size() + 1));
    out.Bytes(bytes.data(), bytes.size());
    out.Byte(0);
  } else {
    out.RawString(bytes);
  }
}

namespace {

// A variable-store section as a save of format holds it.
void WriteOldVariableStore(ByteWriter& out, int format, int32_t seed,
                           const std::vector<std::vector<std::vector<int32_t>>>& mapSelf,
                           const std::vector<std::vector<int32_t>>& banks,
                           const std::vector<std::string>& strings,
                           const std::vector<std::vector<int32_t>>& commonNumbers,
                           const std::vector<std::vector<std::string>>& commonStrings) {
  // The outer lists have 32-bit counts, but the values of one event or one common entry are
  // counted in a single byte, so there can be at most 255 of them. Of all the fields only the
  // texts depend on the format.
  out.Int32(seed);
  out.Int32(static_cast<int32_t>(mapSelf.size()));
  for (const auto& events : mapSelf) {
    out.Int32(static_cast<int32_t>(events.size()));
    for (const auto& values : events) {
      out.Byte(static_cast<uint8_t>(values.size()));
      for (int32_t value : values) out.Int32(value);
    }
  }
  out.Int32(static_cast<int32_t>(banks.size()));
  for (const auto& bank : banks) {
    out.Int32(static_cast<int32_t>(bank.size()));
    for (int32_t value : bank) out.Int32(value);
  }
  out.Int32(static_cast<int32_t>(strings.size()));
  for (const std::string& text : strings) SavedString(out, format, text);
  out.Int32(static_cast<int32_t>(commonNumbers.size()));
  for (const auto& values : commonNumbers) {
    out.Byte(static_cast<uint8_t>(values.size()));
    for (int32_t value : values) out.Int32(value);
  }
  out.Int32(static_cast<int32_t>(commonStrings.size()));
  for (const auto& values : commonStrings) {
    out.Byte(static_cast<uint8_t>(values.size()));
    for (const std::string& text : values) SavedString(out, format, text);
  }
}

}  // namespace

// The seed is fixed and there is a single bank; the map and common lists are empty but still
// written as zero counts, because the section has no optional fields.
std::vector<uint8_t> OldVariableStoreSection(int format, const std::vector<int32_t>& bank,
                                             const std::vector<std::string>& strings) {
  ByteWriter out;
  WriteOldVariableStore(out, format, 12345, {}, {bank}, strings, {}, {});
  return out.Data();
}

namespace {

// The system-state section's fields in file order, in groups by the format that brought them
// (0: every format); every format holds a prefix of the list, but for the four spare bytes the
// formats up to 96 hold where kSpare stands.
enum class SystemField {
  kByte,
  kShort,
  kInt,
  kShortText,
  // Stored just like kShortText; a kind of its own so that OldSystemStateSection can put the
  // caller's file name there.
  kPanoramaFile,
  // A 32-bit count, then that many texts with 32-bit lengths.
  kTextList,
  kIntList,
  kLongText,
  kSpare
};
// A run of count fields of one kind, held from format first on. For kSpare first is not looked at.
struct SystemFieldGroup {
  SystemField kind;
  int count;
  int first;
};
constexpr int kLastFormatWithSpareBytes = 96;

// SystemStateSectionOfFormat steps through a current section by this table, so its order and
// counts must match what TheSystemState.Save writes: one field too many or too few shifts
// everything after it.
const std::vector<SystemFieldGroup>& SystemStateLayout() {
  using F = SystemField;
  static const std::vector<SystemFieldGroup> layout = {
      // Every format: up to ScrollLocked.
      {F::kByte, 2, 0},
      {F::kInt, 2 + 2 + 2 + 1 + 4 + 3 + 1, 0},
      {F::kShort, 3 * 3 + 2 + 3 + 2, 0},
      {F::kInt, 1 + 3 + 5, 0},
      {F::kByte, 1, 0},
      {F::kShort, 1, 0},
      {F::kInt, 2, 0},
      {F::kShort, 4, 0},
      {F::kInt, 3, 0},
      {F::kByte, 1, 0},
      {F::kSpare, 1, 0},
      {F::kInt, 1, 0},
      // Formats 98 to 110.
      {F::kInt, 2, 98},
      {F::kInt, 2, 100},
      {F::kByte, 1, 100},
      {F::kTextList, 1, 100},
      {F::kIntList, 1, 100},
      {F::kInt, 5, 100},
      {F::kInt, 6, 101},
      {F::kShort, 1, 102},
      {F::kShortText, 2, 103},
      {F::kInt, 1, 104},
      {F::kInt, 3, 106},
      {F::kShortText, 1, 108},
      {F::kInt, 3, 108},
      {F::kShortText, 1, 108},
      {F::kInt, 3, 108},
      {F::kPanoramaFile, 1, 109},
      {F::kShortText, 1, 109},
      {F::kByte, 1, 109},
      {F::kByte, 1, 110},
      // Formats 119 to 138.
      {F::kShortText, 3, 119},
      {F::kInt, 1, 121},
      {F::kInt, 1, 122},
      {F::kInt, 1, 124},
      {F::kInt, 1, 126},
      {F::kInt, 1, 128},
      {F::kInt, 2, 129},
      {F::kInt, 1, 130},
      {F::kInt, 1, 131},
      {F::kInt, 4, 132},
      {F::kByte, 1, 134},
      {F::kByte, 1, 136},
      {F::kInt, 4 + 12 + 12, 137},
      {F::kInt, 4, 138},
      {F::kLongText, 1, 138},
      {F::kTextList, 1, 138},
  };
  return layout;
}

// Format 96 thus gets the groups marked 0 and the spare bytes, while format 100 gets the groups
// marked 0, 98 and 100 and no spare bytes.
bool GroupInFormat(const SystemFieldGroup& group, int format) {
  return group.kind == SystemField::kSpare ? format <= kLastFormatWithSpareBytes
                                           : format >= group.first;
}

// Bytes past the end count as zero, so a cut-off length reads as a smaller number instead of
// reaching outside the vector. The bytes 3, 1 give 3 + 256 = 259.
uint32_t LittleEndianAt(const std::vector<uint8_t>& bytes, std::size_t at, int size) {
  uint32_t value = 0;
  for (int i = 0; i < size && at + static_cast<std::size_t>(i) < bytes.size(); ++i)
    value |= static_cast<uint32_t>(bytes[at + static_cast<std::size_t>(i)]) << (8 * i);
  return value;
}

// The bytes one field of the group takes at at in a section of the current format.
std::size_t CurrentFieldSize(SystemField kind, const std::vector<uint8_t>& bytes, std::size_t at) {
  switch (kind) {
    case SystemField::kByte:
      return 1;
    case SystemField::kShort:
      return 2;
    case SystemField::kInt:
      return 4;
    case SystemField::kShortText:
    case SystemField::kPanoramaFile:
      // The stored length already counts the closing zero: "Ab" takes 2 + 3 = 5 bytes.
      return 2 + LittleEndianAt(bytes, at, 2);
    case SystemField::kLongText:
      return 4 + LittleEndianAt(bytes, at, 4);
    case SystemField::kIntList:
      return 4 + 4 * std::size_t{LittleEndianAt(bytes, at, 4)};
    case SystemField::kTextList: {
      std::size_t size = 4;
      // The texts differ in length, so the list has to be walked; at + size is where the next
      // text's length stands. One text of length 3 makes 4 + 4 + 3 = 11 bytes.
      for (uint32_t i = 0, count = LittleEndianAt(bytes, at, 4); i < count; ++i)
        size += 4 + LittleEndianAt(bytes, at + size, 4);
      return size;
    }
    case SystemField::kSpare:
      // A current section has no spare bytes, so there is nothing to step over.
      return 0;
  }
  return 0;
}

// The system-state section of the current format as a save of format holds it.
std::vector<uint8_t> SystemStateSectionOfFormat(const std::vector<uint8_t>& current, int format) {
  // Fields are copied byte for byte, since formats differ here in which fields they hold and not
  // in how a field is stored. The current section must hold every field of the layout.
  std::vector<uint8_t> out;
  std::size_t at = 0;
  for (const SystemFieldGroup& group : SystemStateLayout()) {
    const bool held = GroupInFormat(group, format);
    if (group.kind == SystemField::kSpare) {
      if (held) out.insert(out.end(), 4, 0);
      continue;
    }
    for (int i = 0; i < group.count; ++i) {
      const std::size_t size = CurrentFieldSize(group.kind, current, at);
      if (held)
        out.insert(out.end(), current.begin() + static_cast<std::ptrdiff_t>(at),
                   current.begin() + static_cast<std::ptrdiff_t>(at + size));
      // Moves on for fields the format lacks as well, otherwise the next field would be read from
      // the wrong place.
      at += size;
    }
  }
  return out;
}

}  // namespace

// Numbers the fields from one running counter, so that a reader that takes a field from the wrong
// place gets a wrong value. The first two bytes are 1 and 2, the first int is 3 and the first
// short 18. With the full layout the counter ends at 143, so it still fits a byte field.
std::vector<uint8_t> OldSystemStateSection(int format, const std::string& panoramaFile,
                                           const std::string& otherTexts) {
  ByteWriter out;
  int32_t counter = 0;
  auto shortText = [&](const std::string& value) {
    out.Int16(static_cast<int16_t>(value.size() + 1));
    out.Bytes(value.data(), value.size());
    out.Byte(0);
  };
  for (const SystemFieldGroup& group : SystemStateLayout()) {
    if (!GroupInFormat(group, format)) continue;
    for (int i = 0; i < group.count; ++i) {
      switch (group.kind) {
        case SystemField::kByte:
          out.Byte(static_cast<uint8_t>(++counter));
          break;
        case SystemField::kShort:
          out.Int16(static_cast<int16_t>(++counter));
          break;
        case SystemField::kInt:
          out.Int32(++counter);
          break;
        case SystemField::kShortText:
          // A given text goes into every short text and leaves the counter alone, which changes
          // the numbers after it. Without one the two texts of format 103 are T75 and T76 and the
          // next int is 77; with one that int is 75.
          shortText(otherTexts.empty() ? "T" + std::to_string(++counter) : otherTexts);
          break;
        case SystemField::kPanoramaFile:
          shortText(panoramaFile);
          break;
        case SystemField::kLongText:
          out.RawString("T" + std::to_string(++counter));
          break;
        case SystemField::kTextList:
          out.Int32(1);
          out.RawString("T" + std::to_string(++counter));
          break;
        case SystemField::kIntList:
          out.Int32(1);
          out.Int32(++counter);
          break;
        case SystemField::kSpare:
          // The counter stays put here, so the fields after the spare bytes have the same numbers
          // in formats with and without them.
          out.Zeros(4);
          break;
      }
    }
  }
  return out.Data();
}

// The section holds no count of its own for these names, so writer and reader must both derive it
// from the format: 114 gives 7, 115 gives 15 and 138 gives 31.
int OldMapAutotileCount(int format) { return format >= 138 ? 31 : format >= 115 ? 15 : 7; }

namespace {

// A map section's values as a format lays them out.
struct OldMapParts {
  int format = 0;
  int32_t mapId = 0, scrollX = 0, scrollY = 0, width = 0, height = 0;
  std::function<void(ByteWriter&)> layers;  // empty: the layers not saved
  std::string baseChipImage;
  // Called with 0 up to the format's autotile count less one, so it must have an answer for each
  // of those.
  std::function<std::string(int)> autotileImage;
  std::vector<int32_t> flags;
  std::function<void(ByteWriter&)> events;  // the count and the events
  // Written from format 114 on, in the order given.
  std::array<int32_t, 11> zoom{};
  std::vector<int32_t> reserved;
};

// Writes the parts in file order. Before format 105 the section has neither size nor tiles, so
// width, height and layers are then ignored.
void WriteOldMapSection(ByteWriter& out, const OldMapParts& parts) {
  out.Int32(parts.mapId);
  out.Int32(parts.scrollX);
  out.Int32(parts.scrollY);
  if (parts.format >= 105) {
    out.Int32(parts.width);
    out.Int32(parts.height);
    if (parts.layers) {
      parts.layers(out);
    } else {
      // Stands where the first tile would be and says that no tiles follow.
      out.Int32(-1);
    }
  }
  out.RawString(parts.baseChipImage);
  for (int i = 0; i < OldMapAutotileCount(parts.format); ++i) out.String(parts.autotileImage(i));
  out.Int32(static_cast<int32_t>(parts.flags.size()));
  for (int32_t flag : parts.flags) {
    if (parts.format >= 100) {
      out.Int32(flag);
    } else {
      // Before format 100 a flag is one byte, so only its low eight bits are kept.
      out.Byte(static_cast<uint8_t>(flag));
    }
  }
  parts.events(out);
  if (parts.format >= 114)
    for (int32_t value : parts.zoom) out.Int32(value);
  out.Int32(static_cast<int32_t>(parts.reserved.size()));
  for (int32_t value : parts.reserved) out.Int32(value);
}

// A character (an event, the hero, a follower) as a save of format holds it.
void WriteOldCharacter(ByteWriter& out, int format, const Game_Character& c) {
  out.Int32(c.Id);
  out.Int32(c.X);
  out.Int32(c.Y);
  out.Int32(c.HeightOffset);
  out.Byte(c.Erased);
  out.Int32(c.GraphicNumber);
  // Asks for format 100 and so always gets the 16-bit length form, for a save of any format; the
  // sub-graphic names further down do the same.
  SavedString(out, 100, c.GraphicName);
  for (int16_t value : {c.Opacity, c.BlendMode, c.Direction, c.StopPattern}) out.Int16(value);
  out.Byte(c.RouteRunning);
  out.Byte(c.PassThrough);
  // Routes are written by their own current SaveTo for every format, as a block of bytes put in at
  // this place.
  for (const MoveRoute* route : {&c.Route, &c.OwnRoute}) {
    const std::vector<uint8_t> bytes =
        SectionBytes([route](SaveBuffer& buffer) { route->SaveTo(buffer); });
    out.Bytes(bytes.data(), bytes.size());
  }
  for (int16_t value : {c.MoveType, c.MoveSpeed, c.MoveFrequency, c.AnimationSpeed})
    out.Int16(value);
  out.Int16(static_cast<int16_t>(c.RouteIndex));
  out.Int16(static_cast<int16_t>(c.OwnRouteIndex));
  out.Byte(c.DirectionFixed);
  out.Byte(c.DrawOnTop);
  // A byte that no field of the character supplies; it has to be there for the list after it to
  // start at the right place.
  out.Byte(0);
  out.Int32(static_cast<int32_t>(c.ReservedList.size()));
  for (int32_t value : c.ReservedList) out.Int32(value);
  // The additions from here on build on each other: format 120 has those of 112, 115 and 120 but
  // none from 133 on.
  if (format >= 112) {
    out.Byte(c.WalkAnimation);
    out.Byte(c.SteppingAnimation);
  }
  if (format >= 115)
    for (int32_t value : {c.FlashColor, c.FlashCycle, c.FlashPhase, c.FlashMode}) out.Int32(value);
  if (format >= 120) out.Int32(c.StepSize);
  if (format >= 133)
    for (int32_t value : {c.OpacityTarget, c.OpacityFrames, c.OpacityFramesLeft}) out.Int32(value);
  if (format >= 138) {
    // This count has 16 bits, unlike the 32 of the reserved list above.
    out.Int16(static_cast<int16_t>(c.SubGraphics.size()));
    for (const std::string& name : c.SubGraphics) SavedString(out, 100, name);
    out.Int32(c.DrawModeValue);
    out.Byte(c.MaskFlag);
    out.Int32(c.PixelShiftX);
    out.Int32(c.PixelShiftY);
  }
  if (format >= 139) out.Int32(c.AnimateAsWalking);
}

// A section the writer puts into the shared save buffer, through both passes.
std::vector<uint8_t> SharedBufferSection(const std::function<void()>& write) {
  // For writers that take no buffer and use the process-wide one. That buffer is started anew
  // here, so this must not run while a save is being written into it.
  SaveBuffer& buffer = TheSaveBuffer;
  buffer.BeginMeasuring();
  write();
  const int32_t measured = buffer.Position();
  buffer.BeginWriting(measured);
  write();
  std::vector<uint8_t> bytes = buffer.Bytes();
  bytes.resize(static_cast<std::size_t>(measured));
  // Comes after the bytes are copied out, since the shared buffer gives up its contents here.
  buffer.Free();
  return bytes;
}

}  // namespace

// Builds a map section of made-up values without events, with the size, tiles and number of flags
// taken from the spec.
std::vector<uint8_t> OldMapSection(const OldMapSectionSpec& spec) {
  OldMapParts parts;
  parts.format = spec.format;
  parts.mapId = 3;
  parts.scrollX = 40;
  parts.scrollY = 80;
  parts.width = spec.width;
  parts.height = spec.height;
  parts.baseChipImage = spec.baseChipImage;
  parts.autotileImage = [](int i) { return "Auto" + std::to_string(i) + ".png"; };
  parts.events = [](ByteWriter& out) { out.Int32(0); };
  parts.reserved = {7, 8};
  if (spec.layersSaved) {
    parts.layers = [&spec](ByteWriter& out) {
      // Three layers of tiles numbered through from 1, so a 2 by 2 map holds 1 to 12 and a
      // misplaced tile shows.
      for (int32_t i = 0; i < 3 * spec.width * spec.height; ++i) out.Int32(i + 1);
    };
  }
  // From format 100 on the flags start at 1000, more than a byte can hold, so reading them as
  // bytes cannot pass; before that they count from 1 to fit their byte.
  for (int32_t i = 0; i < spec.flagCount; ++i)
    parts.flags.push_back(spec.format >= 100 ? 1000 + i : i + 1);
  for (int i = 0; i < 11; ++i) parts.zoom[static_cast<std::size_t>(i)] = 200 + i;
  ByteWriter out;
  WriteOldMapSection(out, parts);
  return out.Data();
}

// Writes the running game as a whole save of the given format. The header is all zeros, so the key
// bytes are zero too and the body stays plain. The order of the sections is the file's order and
// must be kept: map, system state, variables, hero, pictures, Variable DB.
std::vector<uint8_t> OldFormatSaveOfTheGame(int format) {
  ByteWriter out;
  out.Zeros(kSaveHeaderLength);
  out.Byte(kSaveFrameByte);
  const std::vector<std::string>& texts = TheBasicData.Texts;
  // A game whose basic data has too few texts gets an empty title.
  const bool titled = BasicData::kTextTitle < static_cast<int>(texts.size());
  SavedString(out, 100, titled ? texts[BasicData::kTextTitle] : std::string());
  out.Int16(static_cast<int16_t>(format));

  const CurrentMap& map = TheMap;
  OldMapParts parts;
  parts.format = format;
  parts.mapId = map.MapId;
  parts.scrollX = map.ScrollX;
  parts.scrollY = map.ScrollY;
  parts.width = map.MapData.Header.Width;
  parts.height = map.MapData.Header.Height;
  // Always set here, so from format 105 on the tiles are always written, layer by layer and column
  // by column.
  parts.layers = [&map](ByteWriter& out) {
    for (const auto& layer : map.MapData.Layers)
      for (const auto& column : layer)
        for (int32_t tile : column) out.Int32(tile);
  };
  parts.baseChipImage = map.BaseChipImage;
  // The format decides how many names are asked for: missing ones become empty, and format 110
  // keeps just the first seven of the live map.
  parts.autotileImage = [&map](int i) {
    const std::size_t at = static_cast<std::size_t>(i);
    return at < map.AutotileImages.size() ? map.AutotileImages[at] : std::string();
  };
  parts.flags = map.TileFlags;
  parts.events = [&map, format](ByteWriter& out) {
    out.Int32(static_cast<int32_t>(map.Events.size()));
    for (const Game_Event& event : map.Events) WriteOldCharacter(out, format, event);
  };
  // The order within the array is the order in the file.
  parts.zoom = {map.ZoomTargetX,     map.ZoomStartX,        map.ZoomTargetY,
                map.ZoomStartY,      map.ZoomTargetPercent, map.ZoomStartPercent,
                map.ZoomTotalFrames, map.ZoomFramesLeft,    map.ZoomX,
                map.ZoomY,           map.ZoomPercent};
  WriteOldMapSection(out, parts);

  // The live state is first saved in the current layout and then cut down to the fields the format
  // has.
  const std::vector<uint8_t> system = SystemStateSectionOfFormat(
      SectionBytes([](SaveBuffer& buffer) { TheSystemState.Save(buffer); }), format);
  out.Bytes(system.data(), system.size());

  const VariableStore& store = TheVariableStore;
  WriteOldVariableStore(out, format, static_cast<int32_t>(EngineRandom::Next(EngineRandom::kReadSeed)),
                        store.MapSelfVariables, store.NumericBanks, store.StringVariables,
                        store.CommonSelfNumbers, store.CommonSelfStrings);

  WriteOldCharacter(out, format, TheHero);
  out.Int32(static_cast<int32_t>(TheHero.Followers.size()));
  for (const Game_Character& follower : TheHero.Followers) WriteOldCharacter(out, format, follower);
  out.Byte(TheHero.FollowersMimic);
  out.Byte(TheHero.SteppedThisFrame);
  out.Int32(static_cast<int32_t>(TheHero.HeroTrail.size()));
  for (int32_t direction : TheHero.HeroTrail) out.Int32(direction);
  if (format >= 138) {
    // The count is the shorter of the two lengths, and the loop stops there too: lengths of 5 and
    // 4 give a count of 4 and four pairs.
    out.Int32(static_cast<int32_t>(std::min(TheHero.TrailX.size(), TheHero.TrailY.size())));
    for (std::size_t i = 0; i < TheHero.TrailX.size() && i < TheHero.TrailY.size(); ++i) {
      out.Int32(TheHero.TrailX[i]);
      out.Int32(TheHero.TrailY[i]);
    }
  }

  // A count of zero, so pictures on screen in the running game are not carried over.
  out.Int16(0);  // pictures
  // The Variable DB's Save takes no buffer, hence the shared one; it writes the same layout
  // whatever the format.
  const std::vector<uint8_t> database = SharedBufferSection([] { VariableDb.Save(); });
  out.Bytes(database.data(), database.size());
  out.Byte(0);  // no replay recording
  // The same byte that opens the body closes it.
  out.Byte(kSaveFrameByte);
  return out.Data();
}

}  // namespace testsupport
