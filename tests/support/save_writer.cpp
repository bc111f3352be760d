#include "tests/support/save_writer.h"

#include <gtest/gtest.h>

#include "base/save_buffer.h"
#include "data/database.h"
#include "interpreter/variable_store.h"
#include "data/scrambler.h"
#include "map/save_file.h"
#include "map/save_file_cache.h"
#include "platform/file.h"
#include "tests/support/byte_writer.h"

namespace testsupport {

namespace {

constexpr int kKeyOffsets[3] = {0, 3, 9};
constexpr std::size_t kBodyStart = 20;

void ApplyKeys(std::vector<uint8_t>& bytes) {
  if (bytes.size() <= kBodyStart) return;
  uint8_t keys[3] = {bytes[kKeyOffsets[0]], bytes[kKeyOffsets[1]], bytes[kKeyOffsets[2]]};
  if (keys[0] == 0 && keys[1] == 0 && keys[2] == 0) return;
  for (uint8_t key : keys) ApplyScramblePass(bytes.data() + kBodyStart, bytes.size() - kBodyStart, key);
}

}  // namespace

std::vector<uint8_t> WriteSave(const GameStateSnapshot& snapshot, const std::string& path,
                               std::array<uint8_t, 3> keys) {
  SaveCache.Snapshots[path] = snapshot;
  SetSaveKeyBytes([keys] { return keys; });
  bool written = WriteSaveFile(false, path);
  SetSaveKeyBytes(nullptr);
  std::vector<uint8_t> bytes;
  if (!written || !kit::ReadWholeFile(path, bytes)) bytes.clear();
  return bytes;
}

std::vector<uint8_t> Unscrambled(std::vector<uint8_t> bytes) {
  ApplyKeys(bytes);
  return bytes;
}

std::vector<uint8_t> Rescrambled(std::vector<uint8_t> plain, int64_t endByte) {
  if (plain.size() <= kBodyStart) return plain;
  std::size_t end = endByte < 0 ? plain.size() : static_cast<std::size_t>(endByte) + 1;
  bool keyed = plain[0] != 0 || plain[3] != 0 || plain[9] != 0;
  if (keyed) plain[2] = ComputeCheckValue(plain.data() + kBodyStart, end - kBodyStart);
  ApplyKeys(plain);
  return plain;
}

std::vector<uint8_t> WithTitle(const std::vector<uint8_t>& plain, const std::string& title) {
  std::size_t lengthAt = kBodyStart + 1;
  std::size_t oldLength = plain[lengthAt] | (plain[lengthAt + 1] << 8);
  std::vector<uint8_t> out(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(lengthAt));
  std::size_t length = title.size() + 1;
  out.push_back(static_cast<uint8_t>(length));
  out.push_back(static_cast<uint8_t>(length >> 8));
  out.insert(out.end(), title.begin(), title.end());
  out.push_back(0);
  out.insert(out.end(), plain.begin() + static_cast<std::ptrdiff_t>(lengthAt + 2 + oldLength), plain.end());
  return out;
}

std::vector<uint8_t> WithFormat(std::vector<uint8_t> plain, uint16_t format) {
  std::size_t lengthAt = kBodyStart + 1;
  std::size_t at = lengthAt + 2 + (plain[lengthAt] | (plain[lengthAt + 1] << 8));
  plain[at] = static_cast<uint8_t>(format);
  plain[at + 1] = static_cast<uint8_t>(format >> 8);
  return plain;
}

std::vector<uint8_t> WithoutUtf8Mark(std::vector<uint8_t> bytes) {
  constexpr std::size_t kUtf8MarkAt = 6;
  if (bytes.size() > kUtf8MarkAt) bytes[kUtf8MarkAt] = 0;
  return bytes;
}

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

void SizeFreshVariableStores(int32_t count) {
  SystemDb = Database();
  SystemDb.Types.resize(kVariableNameTypeFirst + 2);
  SystemDb.Types[kVariableNameTypeFirst].DataEntries.resize(static_cast<std::size_t>(count));
}

void SavedString(ByteWriter& out, int format, const std::string& bytes) {
  if (format < 111) {
    out.Int16(static_cast<int16_t>(bytes.size() + 1));
    out.Bytes(bytes.data(), bytes.size());
    out.Byte(0);
  } else {
    out.RawString(bytes);
  }
}

std::vector<uint8_t> OldVariableStoreSection(int format, const std::vector<int32_t>& bank,
                                             const std::vector<std::string>& strings) {
  ByteWriter out;
  out.Int32(12345);  // seed
  out.Int32(0);      // map self variables
  out.Int32(1);
  out.Int32(static_cast<int32_t>(bank.size()));
  for (int32_t value : bank) out.Int32(value);
  out.Int32(static_cast<int32_t>(strings.size()));
  for (const std::string& text : strings) SavedString(out, format, text);
  out.Int32(0);  // common self numbers
  out.Int32(0);  // common self strings
  return out.Data();
}

std::vector<uint8_t> OldSystemStateSection(int format, const std::string& panoramaFile,
                                           const std::string& otherTexts) {
  ByteWriter out;
  int32_t counter = 0;
  auto has = [&](int first) { return format >= first; };
  auto bytes = [&](int count, int first = 0) {
    for (int i = 0; i < count && has(first); ++i) out.Byte(static_cast<uint8_t>(++counter));
  };
  auto shorts = [&](int count, int first = 0) {
    for (int i = 0; i < count && has(first); ++i) out.Int16(static_cast<int16_t>(++counter));
  };
  auto ints = [&](int count, int first = 0) {
    for (int i = 0; i < count && has(first); ++i) out.Int32(++counter);
  };
  auto shortText = [&](int first, const std::string* text = nullptr) {
    if (!has(first)) return;
    std::string value = text                ? *text
                        : otherTexts.empty() ? "T" + std::to_string(++counter)
                                             : otherTexts;
    out.Int16(static_cast<int16_t>(value.size() + 1));
    out.Bytes(value.data(), value.size());
    out.Byte(0);
  };
  auto textList = [&](int first) {
    if (!has(first)) return;
    out.Int32(1);
    out.RawString("T" + std::to_string(++counter));
  };
  auto intList = [&](int first) {
    if (!has(first)) return;
    out.Int32(1);
    out.Int32(++counter);
  };
  bytes(2);
  ints(2 + 2 + 2 + 1 + 4 + 3 + 1);
  shorts(3 * 3 + 2 + 3 + 2);
  ints(1 + 3 + 5);
  bytes(1);
  shorts(1);
  ints(2);
  shorts(4);
  ints(3);
  bytes(1);
  if (format <= 96) out.Zeros(4);
  ints(1);
  ints(2, 98);
  ints(2, 100);
  bytes(1, 100);
  textList(100);
  intList(100);
  ints(5, 100);
  ints(6, 101);
  shorts(1, 102);
  shortText(103);
  shortText(103);
  ints(1, 104);
  ints(3, 106);
  shortText(108);
  ints(3, 108);
  shortText(108);
  ints(3, 108);
  shortText(109, &panoramaFile);
  shortText(109);
  bytes(1, 109);
  bytes(1, 110);
  for (int i = 0; i < 3; ++i) shortText(119);
  ints(1, 121);
  ints(1, 122);
  ints(1, 124);
  ints(1, 126);
  ints(1, 128);
  ints(2, 129);
  ints(1, 130);
  ints(1, 131);
  ints(4, 132);
  bytes(1, 134);
  bytes(1, 136);
  ints(4 + 12 + 12, 137);
  ints(4, 138);
  if (has(138)) out.RawString("T" + std::to_string(++counter));
  textList(138);
  return out.Data();
}

int OldMapAutotileCount(int format) { return format >= 138 ? 31 : format >= 115 ? 15 : 7; }

std::vector<uint8_t> OldMapSection(const OldMapSectionSpec& spec) {
  ByteWriter out;
  out.Int32(3);
  out.Int32(40);
  out.Int32(80);
  if (spec.format >= 105) {
    out.Int32(spec.width);
    out.Int32(spec.height);
    if (spec.layersSaved) {
      for (int32_t i = 0; i < 3 * spec.width * spec.height; ++i) out.Int32(i + 1);
    } else {
      out.Int32(-1);
    }
  }
  out.RawString(spec.baseChipImage);
  for (int i = 0; i < OldMapAutotileCount(spec.format); ++i) out.String("Auto" + std::to_string(i) + ".png");
  out.Int32(spec.flagCount);
  for (int32_t i = 0; i < spec.flagCount; ++i) {
    if (spec.format >= 100) {
      out.Int32(1000 + i);
    } else {
      out.Byte(static_cast<uint8_t>(i + 1));
    }
  }
  out.Int32(0);  // events
  if (spec.format >= 114)
    for (int i = 0; i < 11; ++i) out.Int32(200 + i);
  out.Int32(2);
  out.Int32(7);
  out.Int32(8);
  return out.Data();
}

}  // namespace testsupport
