// The save buffer that the Variable DB's save section (and every other saved object) writes and
// reads through.
#include <gtest/gtest.h>

#include "base/load_buffer.h"
#include "base/save_buffer.h"
#include "base/text_conversions.h"

namespace {

// Writes one item of each form for the tests below. The bytes carry no tags, so a reader must ask
// for the same forms in the same order. The sizes are 1 + 2 + 4 + 15 + 5 + 8 = 35 bytes, as a
// string's length value counts its closing zero.
void WriteSample(SaveBuffer& buffer) {
  buffer.WriteByte(0xAB);
  buffer.WriteInt16(-2);
  buffer.WriteInt32(0x12345678);
  buffer.WriteString16("タイトル");
  buffer.WriteString32("");
  buffer.WriteString32("abc");
}

TEST(SaveBufferTest, MeasuringAndWritingPassesAgree) {
  SaveBuffer buffer;
  buffer.BeginMeasuring();
  WriteSample(buffer);
  int32_t measured = buffer.Position();
  EXPECT_TRUE(buffer.Bytes().empty()) << "the measuring pass stores nothing";
  // Asks for 100 bytes more than needed. Bytes() keeps that full size, so Position(), not the
  // size, tells how much was written.
  buffer.BeginWriting(measured + 100);
  WriteSample(buffer);
  EXPECT_EQ(buffer.Position(), measured);
  // Numbers are stored low byte first: -2 becomes FE FF, and 0x12345678 becomes 78 56 34 12. "abc"
  // has length 4 because of its zero.
  const std::vector<uint8_t> expected = {
      0xAB, 0xFE, 0xFF, 0x78, 0x56, 0x34, 0x12, 13,   0,  // 12 bytes of text and the zero
      0xE3, 0x82, 0xBF, 0xE3, 0x82, 0xA4, 0xE3, 0x83, 0x88,
      0xE3, 0x83, 0xAB, 0,    1,    0,    0,    0,    0,  // the empty text is its zero alone
      4,    0,    0,    0,    'a',  'b',  'c',  0};
  ASSERT_EQ(measured, static_cast<int32_t>(expected.size()));
  EXPECT_EQ(std::vector<uint8_t>(buffer.Bytes().begin(), buffer.Bytes().begin() + measured),
            expected);
  EXPECT_EQ(buffer.Bytes().size(), static_cast<std::size_t>(measured + 100));
}

TEST(SaveBufferTest, ReadsBackAndStopsAtTheEnd) {
  SaveBuffer buffer;
  // Starts with no room at all, so the writes have to enlarge the buffer themselves.
  buffer.BeginWriting(0);
  WriteSample(buffer);
  std::vector<uint8_t> bytes(buffer.Bytes().begin(), buffer.Bytes().begin() + buffer.Position());
  buffer.BeginReading(bytes);
  uint8_t byte = 0;
  int16_t shortValue = 0;
  int32_t value = 0;
  std::string title, empty, text;
  ASSERT_TRUE(buffer.ReadByte(byte));
  ASSERT_TRUE(buffer.ReadInt16(shortValue));
  ASSERT_TRUE(buffer.ReadInt32(value));
  ASSERT_TRUE(buffer.ReadString16(title));
  ASSERT_TRUE(buffer.ReadString32(empty));
  ASSERT_TRUE(buffer.ReadString32(text));
  EXPECT_EQ(byte, 0xAB);
  EXPECT_EQ(shortValue, -2);
  EXPECT_EQ(value, 0x12345678);
  EXPECT_EQ(title, "タイトル");
  EXPECT_EQ(empty, "");
  EXPECT_EQ(text, "abc");
  EXPECT_EQ(buffer.SaveBroken, 0);
  // All items have been read, so one more byte fails and sets SaveBroken, which was still 0 after
  // the last good read.
  EXPECT_FALSE(buffer.ReadByte(byte));
  EXPECT_EQ(buffer.SaveBroken, 1);

  // Every cut of the bytes fails at the item it cuts, never reading past the end.
  for (std::size_t length = 0; length < bytes.size(); ++length) {
    SCOPED_TRACE(length);
    buffer.BeginReading(std::vector<uint8_t>(bytes.begin(), bytes.begin() + length));
    // The chain stops at the first failed read. With length 0 that is the first byte; with 34 of
    // the 35 bytes it is the last string, which lacks only its zero.
    bool read = buffer.ReadByte(byte) && buffer.ReadInt16(shortValue) && buffer.ReadInt32(value) &&
                buffer.ReadString16(title) && buffer.ReadString32(empty) &&
                buffer.ReadString32(text);
    EXPECT_FALSE(read);
    EXPECT_EQ(buffer.SaveBroken, 1);
    EXPECT_LE(buffer.Position(), buffer.End());
  }
}

TEST(SaveBufferTest, StringFormsAtTheirLimits) {
  SaveBuffer buffer;
  buffer.BeginWriting(0);
  buffer.WriteInt32(-5);  // a negative length
  buffer.WriteInt16(0);   // a length of 0: no bytes at all
  buffer.WriteInt32(6);   // bytes after the first zero are not text
  // The literal's own closing zero is the sixth byte, so the text is a, b, 0, c, d, 0.
  buffer.WriteBytes("ab\0cd", 6);
  // A 16-bit length reaches 65535 including the zero, which leaves 65534 bytes of text. That would
  // keep only the first byte of the character at 65533, so the cut falls back to 65533.
  std::string huge(70000, 'x');
  huge[65533] = '\xE3';  // a character that a 16-bit length would split
  huge[65534] = '\x81';
  huge[65535] = '\x82';
  buffer.WriteString16(huge);
  std::vector<uint8_t> bytes(buffer.Bytes().begin(), buffer.Bytes().begin() + buffer.Position());

  buffer.BeginReading(bytes);
  std::string text = "unchanged";
  EXPECT_FALSE(buffer.ReadString32(text));
  EXPECT_EQ(buffer.Position(), 0) << "a failed string leaves the position";
  // Steps over the four bytes of the bad length by hand and clears the flag that the failed read
  // set.
  buffer.SetPosition(4);
  buffer.SaveBroken = 0;
  ASSERT_TRUE(buffer.ReadRawString16(text));
  EXPECT_EQ(text, "");
  // The text ends at the first zero, but the position moves over all six bytes; otherwise the next
  // length would be read from the wrong place.
  ASSERT_TRUE(buffer.ReadRawString32(text));
  EXPECT_EQ(text, "ab");
  ASSERT_TRUE(buffer.ReadRawString16(text));
  EXPECT_EQ(text, huge.substr(0, 65533)) << "cut before the character, not inside it";
  EXPECT_EQ(buffer.Remaining(), 0);
}

TEST(SaveBufferTest, LegacyTextsAreConvertedUnlessUtf8) {
  std::string legacy = Utf8ToLocale(LocaleNames[0], "セーブ");
  SaveBuffer buffer;
  buffer.BeginWriting(0);
  buffer.WriteString16(legacy);
  buffer.WriteString32(legacy);
  std::vector<uint8_t> bytes(buffer.Bytes().begin(), buffer.Bytes().begin() + buffer.Position());
  int savedCharacterSet = CharacterSetIndex;
  // The global character set must match the one used to build the legacy bytes. It is put back
  // before ASSERT_TRUE, since a failed ASSERT leaves the test at once and would keep the change
  // for later tests.
  CharacterSetIndex = 0;
  buffer.BeginReading(bytes);
  buffer.SaveIsUtf8 = 0;
  std::string a, b;
  bool read = buffer.ReadString16(a) && buffer.ReadString32(b);
  CharacterSetIndex = savedCharacterSet;
  ASSERT_TRUE(read);
  EXPECT_EQ(a, "セーブ");
  EXPECT_EQ(b, "セーブ");
  buffer.BeginReading(bytes);
  // With the flag set, the same bytes come back unconverted, so the flag alone decides and the
  // content is not examined.
  buffer.SaveIsUtf8 = 1;
  ASSERT_TRUE(buffer.ReadString16(a));
  EXPECT_EQ(a, legacy);
}

}  // namespace
