/*
 * Checks how the shared load buffer reads numbers and texts from a block of bytes, and how it
 * reacts when a read runs past the end. Most tests build a block with ByteWriter, hand it over
 * through the fixture's Load and read the items back in the order written. The buffer and the text
 * settings are globals, so each test that reads texts first sets the encoding it needs.
 */
#include "base/load_buffer.h"

#include <gtest/gtest.h>

#include "base/text_conversions.h"
#include "tests/data/data_test_support.h"
#include "tests/support/byte_writer.h"

namespace {

using testsupport::ByteWriter;

class LoadBufferTest : public datatest::DataFileTest {
 protected:
  void Load(const ByteWriter& writer) { TheLoadBuffer.LoadBytes(writer.Data()); }
};

TEST_F(LoadBufferTest, ReadsLittleEndianItemsAndAdvances) {
  ByteWriter writer;
  writer.Byte(0xFE);
  writer.Int16(-2);
  writer.Int32(-123456789);
  writer.Int32(0x7FFFFFFF);
  Load(writer);
  EXPECT_EQ(TheLoadBuffer.ReadByte(), 0xFE);
  EXPECT_EQ(TheLoadBuffer.ReadInt16(), -2);
  EXPECT_EQ(TheLoadBuffer.ReadInt32(), -123456789);
  // One, two and four bytes make 7 of the block's 11; the skip takes the rest.
  EXPECT_EQ(TheLoadBuffer.Position(), 7);
  TheLoadBuffer.SkipBytes(4);
  EXPECT_EQ(TheLoadBuffer.Remaining(), 0);
}

TEST_F(LoadBufferTest, StringLengthsZeroAndOneGiveTheEmptyText) {
  ByteWriter writer;
  writer.Int32(1);
  writer.Byte(0);
  writer.Int32(0);
  writer.Int32(6);
  writer.Bytes("ab\0cd\0", 6);
  Load(writer);
  StringsAreUtf8 = true;
  EXPECT_EQ(TheLoadBuffer.ReadString(), "");
  EXPECT_EQ(TheLoadBuffer.Position(), 5);
  EXPECT_EQ(TheLoadBuffer.ReadString(), "");
  EXPECT_EQ(TheLoadBuffer.ReadString(), "ab");  // the text ends at the first zero
  // The second text moved the position from 5 to 9, and the third adds 4 + 6. All six stated bytes
  // are consumed, though the text stops after two.
  EXPECT_EQ(TheLoadBuffer.Position(), 19);
}

TEST_F(LoadBufferTest, ReadsThatLeaveTheBlockRaiseTheReadError) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int item;  // 0 byte, 1 int16, 2 int32, 3 string, 4 skip 5
  };
  // Each block is just too short for its item, except the negative length, whose four 0xFF bytes
  // read as -1.
  const std::vector<Case> cases = {
      {"byte at the end", {}, 0},
      {"int16 with one byte", {1}, 1},
      {"int32 with three bytes", {1, 2, 3}, 2},
      {"negative string length", {0xFF, 0xFF, 0xFF, 0xFF}, 3},
      {"string past the end", {9, 0, 0, 0, 'a', 'b'}, 3},
      {"skip past the end", {1, 2, 3, 4}, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TheLoadBuffer.LoadBytes(c.bytes);
    StringsAreUtf8 = true;
    try {
      switch (c.item) {
        case 0: TheLoadBuffer.ReadByte(); break;
        case 1: TheLoadBuffer.ReadInt16(); break;
        case 2: TheLoadBuffer.ReadInt32(); break;
        case 3: TheLoadBuffer.ReadString(); break;
        default: TheLoadBuffer.SkipBytes(5); break;
      }
      ADD_FAILURE() << "no read error";
    } catch (const DataReadError& error) {
      EXPECT_EQ(error.code, -1);
    }
  }
}

TEST_F(LoadBufferTest, LegacyStringsAreConvertedAndEscapesKept) {
  const std::string japanese = "日本語テキスト";
  // The byte after 0x01 counts itself and what follows, here four bytes. 0xAA is a half-width
  // katakana letter in code page 932, so converting the escape along with the text would change
  // it.
  const std::string escaped = std::string("色") + "\x01\x04\x02\xAA\x1E" + "付き";
  ByteWriter legacy(1);
  legacy.String(japanese);
  legacy.String(escaped);
  // The right side is the size unconverted UTF-8 would give: a four-byte length, the text and a
  // zero for each string.
  ASSERT_NE(legacy.Data().size(), 2 * 4 + japanese.size() + 1 + escaped.size() + 1)
      << "the fixture should really be in code page 932";
  Load(legacy);
  StringsAreUtf8 = false;
  CharacterSetIndex = 1;
  EXPECT_EQ(TheLoadBuffer.ReadString(), japanese);
  EXPECT_EQ(TheLoadBuffer.ReadString(), escaped);

  ByteWriter utf8;
  utf8.String(escaped);
  Load(utf8);
  StringsAreUtf8 = true;
  EXPECT_EQ(TheLoadBuffer.ReadString(), escaped);
}

TEST_F(LoadBufferTest, FixedBufferCutsBeforeACharacterThatDoesNotFit) {
  ByteWriter writer;
  writer.String("abcあい");  // 3 + 3 + 3 bytes
  writer.String(std::string("ab") + "\x01\x03\x05\x20" + "c");
  Load(writer);
  StringsAreUtf8 = true;
  EXPECT_EQ(TheLoadBuffer.ReadString(8), "abcあ");  // 7 bytes fit, the next character not
  // Four bytes fit, but "ab" and the four-byte escape need six. Starting at the second text also
  // shows that the first one's cut part was consumed.
  EXPECT_EQ(TheLoadBuffer.ReadString(5), "ab");     // never half an escape sequence
}

TEST_F(LoadBufferTest, LoadFileWholeReadsTheFileAndFailsWhenMissing) {
  std::string path = Put("whole.bin", {1, 2, 3, 4, 5});
  ASSERT_TRUE(TheLoadBuffer.LoadFileWhole(path));
  EXPECT_EQ(TheLoadBuffer.Size(), 5);
  EXPECT_EQ(TheLoadBuffer.Position(), 0);
  EXPECT_EQ(TheLoadBuffer.ReadInt32(), 0x04030201);
  EXPECT_FALSE(TheLoadBuffer.LoadFileWhole(folder_ + "missing.bin"));
  // A failed load also drops the block read before it.
  EXPECT_EQ(TheLoadBuffer.Size(), 0);
}

}  // namespace
